// core/run.h - how the process starts the core library and learns how it
// went.
//
// The process entry (main) chooses the window system, hands it to the core
// with UseWindowSystem before the program runs, and afterwards asks Failure
// whether the core met a fault the program cannot see: the program's own
// code ends as usual then (DialogBoxParamW returned -1), but the process
// must not end as though all went well.  It also hands the core, once, the
// way to ask the reason of the program's latest failed I/O call, which the
// core shows in the status line (and on standard error) as a message box
// comes up: the core itself knows no I/O library.  These facts and the
// dialogs running modally are the core's only process-wide state besides
// the program's resources.
#ifndef CORE_RUN_H
#define CORE_RUN_H

#include <optional>
#include <string>

#include "core/backend.h"

namespace core {

// The window system every dialog and message box from now on is shown on;
// null for none (a dialog then fails, a message box answers IDOK).  The
// window system must outlive its use.
void UseWindowSystem(Backend* backend);

// Returns the reason of the latest failure of the program's I/O, in UTF-8
// ("" when there is none).  Asked as every message box comes up; it must
// return at once.
using FailureReasonSource = std::string (*)();

// Where that reason comes from; null (the default) for nowhere.
void UseFailureReasonSource(FailureReasonSource source);

// The first fault since the start that ended a dialog before it ran: its
// reason in plain words (`dialog 102: no such dialog in the program's
// resources`, `no window system to show dialog 102`); none when there was
// none.
std::optional<std::string> Failure();

// Forgets the fault (tests that provoke one on purpose).
void ClearFailure();

}  // namespace core

#endif  // CORE_RUN_H

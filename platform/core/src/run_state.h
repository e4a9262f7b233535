// run_state.h - the core library's process-wide state of core/run.h, for
// its own entry points: the window system in use, the source of failure
// reasons, the innermost dialog running modally and the noted fault.
#ifndef CORE_RUN_STATE_H
#define CORE_RUN_STATE_H

#include <string>

#include "core/run.h"

namespace core {

// The window system handed to UseWindowSystem; null when none was.
Backend* WindowSystem();

// The reason the program's I/O gives for its latest failure; "" when it
// gives none or no source was handed over.
std::string FailureReason();

class DialogModel;

// The innermost dialog running modally, or null: the one whose view runs
// its modal loop.  RunModal sets it for that loop and puts the former one
// back after.  A message box without an owner goes over it.
DialogModel* InnermostDialog();
void SetInnermostDialog(DialogModel* dialog);

// Notes a fault for Failure(); only the first one is kept.
void NoteFailure(std::string reason);

}  // namespace core

#endif  // CORE_RUN_STATE_H

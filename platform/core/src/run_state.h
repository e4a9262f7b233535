// run_state.h - the core library's process-wide state of core/run.h, for
// its own entry points: the window system in use and the noted fault.
#ifndef CORE_RUN_STATE_H
#define CORE_RUN_STATE_H

#include <string>

#include "core/run.h"

namespace core {

// The window system handed to UseWindowSystem; null when none was.
Backend* WindowSystem();

// Notes a fault for Failure(); only the first one is kept.
void NoteFailure(std::string reason);

}  // namespace core

#endif  // CORE_RUN_STATE_H

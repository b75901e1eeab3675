// Starting a program that outlives this one, with word of an early failure.
#pragma once

#include <functional>

#include "util/DesktopEntry.h"

class QObject;

namespace kivUtil {

// Starts the command detached from this process, in a session of its own,
// so that it outlives the program that started it. False at once when there
// is nothing to start, the program cannot be found or is no executable file,
// or no process can be made. Otherwise true, and onFailure runs later on
// context's thread when the program cannot be executed or ends with a
// failure (an exit status other than 0, or a signal) within graceMs: a
// program that starts and exits at once with an error. It never runs after
// context is destroyed.
bool StartProgramWatched(const TLaunchCommand& command, int graceMs, QObject* context,
                         std::function<void()> onFailure);

}  // namespace kivUtil

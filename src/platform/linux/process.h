// The executable behind a process id, as Linux reports it in /proc (shared by the X11 and KWin backends).
#pragma once

#include <string>

#include "platform/types.h"

namespace krv::platform::linux_os {

// The full path of the process's executable. A program whose file was replaced or removed while it
// runs (every package upgrade does that) keeps the path it was started from, without the
// " (deleted)" that /proc appends. Throws SystemError when it cannot be read (another user's
// process, or one that has ended).
std::string read_image_path(ProcessId pid);

}  // namespace krv::platform::linux_os

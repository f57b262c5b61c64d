// Position restore: puts open windows back where the kept records of the inventory say.
#pragma once

#include "inventory/window_manager.h"
#include "platform/platform.h"

namespace krv::placement {

// Puts open windows back where the kept records of the inventory say, after the caller's optional
// refresh. Automatic: every bound record of every desktop is a target; manual: the records that
// get_windows gives for the current desktop (its own and the pinned ones). Each target is matched
// anew from its live process name and title: the first kept record with that exact title, else the
// first kept record of the process with an empty title. Then the desktop move, un-minimising without
// activation, the move and the size as two separate calls (every move, then every size, the bottom
// of the stacking order first), and the pinned state. A failure on one window ends only the work on
// that window. Never throws.
void restore_windows(platform::WindowApi& api, platform::VirtualDesktopService& vds,
                     inventory::WindowManager& wm, bool is_auto);

}  // namespace krv::placement

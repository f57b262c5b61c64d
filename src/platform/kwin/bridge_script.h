// The KWin script the program loads (bridge.js), as text with its placeholders.
#pragma once

namespace krv::platform::kwin {

// bridge.js, with "%KRV_SERVICE%" and "%KRV_PATH%" where the program's bus name and object path go.
const char* bridge_script_template();

}  // namespace krv::platform::kwin

// Another program with a KWin backend of its own, for the cases about what a program leaves in KWin when
// it ends: it loads its script under a given name, may hold hotkeys, says "ready" and then waits.
//
//   krv_kwin_holder [--no-orphan-check] <bus address> <script name> [<modifiers> <virtual key>...]
//
// Each virtual key is one hotkey with those modifiers, registered in the order given. --no-orphan-check
// keeps its script from noticing for an hour that the program has gone, so that a case sees only what
// the program itself did before it ended.
//
// The line "exit" on its standard input ends it the way the program's quit does: the backend hands back
// what KWin would keep, then the process ends at once. Any other line, or the end of its input, ends it
// at once without that, as a crash would (or the test kills it).
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/kwin/kwin_platform.h"
#include "platform/system_error.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool no_orphan_check = !args.empty() && args.front() == "--no-orphan-check";
    if (no_orphan_check) args.erase(args.begin());
    if (args.size() < 2 || args.size() == 3) {
        std::cerr << "usage: krv_kwin_holder [--no-orphan-check] <bus address> <script name> "
                     "[<modifiers> <virtual key>...]\n";
        return 2;
    }
    int qt_argc = 1;
    QCoreApplication app(qt_argc, argv);
    try {
        krv::platform::kwin::BridgeOptions options;
        options.bus_address = args[0];
        options.script_name = args[1];
        if (no_orphan_check) options.orphan_check = std::chrono::hours(1);
        std::unique_ptr<krv::platform::kwin::KWinPlatform> backend =
            krv::platform::kwin::make_kwin_platform(options);
        krv::platform::TrayHost& tray = backend->platform().tray;
        if (args.size() > 2) {
            // This thread owns the window, so it may register; nobody pumps its messages.
            const krv::platform::Hwnd window =
                tray.create_window("KrvHolder", "KrvHolder",
                                   [](krv::platform::Hwnd, std::uint32_t, std::uint64_t, std::int64_t) {});
            const auto modifiers = static_cast<std::uint32_t>(std::stoul(args[2]));
            for (std::size_t i = 3; i < args.size(); ++i) {
                tray.register_hotkey(window, static_cast<int>(i - 2), modifiers,
                                     static_cast<std::uint32_t>(std::stoul(args[i])));
            }
        }
        std::cout << "ready" << std::endl;
        std::string line;
        if (std::getline(std::cin, line) && line == "exit") backend->release_before_exit();
        std::fflush(stdout);
        std::_Exit(0);
    } catch (const krv::platform::SystemError& e) {
        std::cout << "error " << e.what() << std::endl;
        return 1;
    }
}

// One listing of every window through the X11 backend, as the program's refresh reads it: title,
// class, process name, outer rectangle, desktop and pinned state. Prints one line per window and
// exits; timed as a whole process against wmctrl and xdotool by run.sh.
//
//   krv_bench_x11_list [--per-window] [--round-trips]
//     --per-window   ask window by window (the interface's default path) instead of the batch
//     --round-trips  write the number of waits for the server of the listing, and the time of
//                    connecting and of listing, to stderr
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/x11/x11_platform.h"

namespace {

using krv::platform::Hwnd;

std::string file_name(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void print(const krv::platform::WindowSnapshot& s, const std::optional<krv::platform::WindowDesktop>& where) {
    const std::string process = s.image_path ? file_name(*s.image_path) : "Unknown";
    std::printf("0x%08llx %s %d %d %d %d %d %s %s %s\n", static_cast<unsigned long long>(s.hwnd),
                where ? where->id.c_str() : "-", where && where->pinned ? 1 : 0, s.rect.left, s.rect.top,
                s.rect.width(), s.rect.height(), process.c_str(), s.class_name.c_str(), s.title.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    bool per_window = false;
    bool round_trips = false;
    for (int i = 1; i < argc; ++i) {
        per_window |= std::strcmp(argv[i], "--per-window") == 0;
        round_trips |= std::strcmp(argv[i], "--round-trips") == 0;
    }
    try {
        const auto start = std::chrono::steady_clock::now();
        auto ms_since = [](std::chrono::steady_clock::time_point t) {
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
        };
        auto backend = krv::platform::x11::make_x11_platform();
        const double connected_ms = ms_since(start);
        krv::platform::Platform platform = backend->platform();
        const std::uint64_t before = backend->round_trips();
        std::vector<krv::platform::WindowSnapshot> windows;
        std::vector<std::optional<krv::platform::WindowDesktop>> desktops;
        if (per_window) {
            // What the interface's default implementations do: every query is its own call.
            windows = platform.windows.WindowApi::snapshot_windows();
            for (const auto& s : windows) {
                desktops.push_back(krv::platform::WindowDesktop{platform.desktops.window_desktop_id(s.hwnd),
                                                                platform.desktops.is_window_pinned(s.hwnd)});
            }
        } else {
            windows = platform.windows.snapshot_windows();
            std::vector<Hwnd> handles;
            for (const auto& s : windows)
                handles.push_back(s.hwnd);
            desktops = platform.desktops.window_desktops(handles);
        }
        const double listed_ms = ms_since(start) - connected_ms;
        for (std::size_t i = 0; i < windows.size(); ++i)
            print(windows[i], desktops[i]);
        if (round_trips) {
            std::fprintf(stderr, "windows=%zu round_trips=%llu connect=%.1fms listing=%.1fms\n",
                         windows.size(), static_cast<unsigned long long>(backend->round_trips() - before),
                         connected_ms, listed_ms);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "krv_bench_x11_list: %s\n", e.what());
        return 1;
    }
    return 0;
}

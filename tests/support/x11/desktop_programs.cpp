// Sample xterms and a tray program on the private desktop, seen through the session's own connection.
#include "support/x11/desktop_programs.h"

#include <filesystem>
#include <set>
#include <stdexcept>

namespace krv::test::x11 {

xcb_window_t open_xterm(X11Session& session, const std::string& title, int left, int top) {
    // allowTitleOps off: the shell inside must not rename the window behind the caller's back.
    session.start({"xterm", "-T", title, "-xrm", "XTerm*allowTitleOps: false", "-geometry",
                   "80x24+" + std::to_string(left) + "+" + std::to_string(top), "-e", "sleep", "100000"},
                  {.output = Output::kLog});
    std::optional<xcb_window_t> window;
    if (!session.wait_for([&] { return (window = session.find_window(title)).has_value(); },
                          std::chrono::seconds(30))) {
        throw std::runtime_error("xterm \"" + title + "\" did not show; its output:\n" +
                                 session.log("xterm"));
    }
    session.watch(*window);
    return *window;
}

TrayProgram::TrayProgram(X11Session& session, const std::string& binary, const StartOptions& options,
                         std::chrono::milliseconds patience)
    : TrayProgram(session, std::vector<std::string>{binary}, options, patience) {}

TrayProgram::TrayProgram(X11Session& session, const std::vector<std::string>& argv,
                         const StartOptions& options, std::chrono::milliseconds patience)
    : session_(session),
      child_(session.start(argv, options)),
      pid_(child_.pid()),
      instance_(std::filesystem::path(argv.at(0)).filename().string()) {
    if (!session_.wait_for([&] { return icon().has_value(); }, patience)) {
        throw std::runtime_error(argv.at(0) + ": no tray icon appeared");
    }
}

std::optional<xcb_window_t> TrayProgram::icon() {
    return session_.tray_icon(instance_);
}

void TrayProgram::click_icon(int button) {
    const std::optional<xcb_window_t> docked = icon();
    if (!docked) throw std::runtime_error(instance_ + " has no tray icon to click");
    const std::optional<Rect> area = session_.contents(*docked);
    if (!area) throw std::runtime_error(instance_ + "'s tray icon went away");
    session_.click(*docked, area->width / 2, area->height / 2, button);
}

xcb_window_t TrayProgram::show_main_window(const std::string& title) {
    click_icon(3);
    std::optional<xcb_window_t> window;
    if (!session_.wait_for([&] { return (window = session_.find_window(title)).has_value(); })) {
        throw std::runtime_error("the window \"" + title + "\" did not show");
    }
    session_.watch(*window);
    session_.watch_painting(*window);
    // Before its first paint a window shows its background, one colour.
    auto painted = [&] {
        const Picture picture = session_.capture(*window);
        const std::set<std::uint32_t> colours(picture.pixels.begin(), picture.pixels.end());
        return colours.size() > 16;
    };
    if (!session_.wait_for(painted)) throw std::runtime_error("the window \"" + title + "\" was not painted");
    // A ping goes through the program's event loop: once it is answered, the paint that the first
    // drawing belongs to is complete.
    if (!session_.ping(*window))
        throw std::runtime_error("the window \"" + title + "\" did not answer a ping");
    return *window;
}

std::optional<int> TrayProgram::wait_for_exit(std::chrono::milliseconds patience) {
    return child_.wait_for_exit(patience);
}

}  // namespace krv::test::x11

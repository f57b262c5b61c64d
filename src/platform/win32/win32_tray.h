// The tray host over a Win32 window, its thread's message loop, Shell_NotifyIcon and RegisterHotKey.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/tray_host.h"

namespace krv::platform::win32 {

// The window procedure given to create_window receives the messages of the program's own range
// (WM_USER up to the registered ones) and WM_HOTKEY, on the thread that created the window; the
// system's own messages go to DefWindowProc. When Explorer restarts and broadcasts "TaskbarCreated",
// the icons added through this host are added again, so the user never loses them.
//
// Icons are added with NOTIFYICON_VERSION_4, so that the keyboard selects them too (Space, Enter, the
// menu key), and the procedure still sees the oldest convention: wParam the icon's id, lParam
// WM_LBUTTONUP for a selection by mouse or keyboard and WM_RBUTTONUP for a menu request, once per act
// (NotifyIconEvents); the other mouse messages come as they are.
class Win32TrayHost final : public TrayHost {
  public:
    Win32TrayHost();
    ~Win32TrayHost() override;

    Hwnd create_window(const std::string& class_name, const std::string& window_name,
                       WindowProc proc) override;
    void run_message_loop() override;
    void quit_message_loop(Hwnd hwnd) override;
    void destroy_window(Hwnd hwnd) override;
    void post_message(Hwnd hwnd, std::uint32_t msg, std::uint64_t wp, std::int64_t lp) override;
    IconHandle load_icon(const std::string& path) override;
    void add_notify_icon(Hwnd owner, std::uint32_t id, std::uint32_t callback_msg, IconHandle icon,
                         const std::string& tip) override;
    void delete_notify_icon(Hwnd owner, std::uint32_t id) override;
    void register_hotkey(Hwnd hwnd, int id, std::uint32_t modifiers, std::uint32_t virtual_key) override;
    void unregister_hotkey(Hwnd hwnd, int id) override;

    // Explorer restarted: the icons of `owner` are added to the new notification area. Called by the
    // window procedure on the owner's thread.
    void add_icons_again(Hwnd owner);
    // The window's last message has come. Called by the window procedure.
    void forget_window(Hwnd hwnd);

    // A callback of one of `owner`'s version-4 icons, as the window procedure is to see it; none for any
    // other message. Called by the window procedure.
    struct IconMessage {
        bool deliver;  // false: the twin of the event before it, which it repeats
        std::uint64_t wp;
        std::int64_t lp;
    };
    std::optional<IconMessage> icon_message(Hwnd owner, std::uint32_t msg, std::int64_t lp);

    struct Window;
    struct Icon;

  private:
    std::uint32_t taskbar_created_;
    std::uint32_t quit_loop_;
    std::mutex mutex_;
    std::map<Hwnd, std::unique_ptr<Window>> windows_;
    std::map<std::pair<Hwnd, std::uint32_t>, std::unique_ptr<Icon>> icons_;
};

}  // namespace krv::platform::win32

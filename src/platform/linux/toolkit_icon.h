// The notification icon of the Linux backends, which the UI toolkit draws: icon files by handle and the
// program's sink.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/tray_host.h"

namespace krv::platform::linux_os {

// What TrayHost's icon calls do where the toolkit shows the icon (Qt's tray icon: XEmbed on X11, a
// StatusNotifierItem in a Plasma session). Safe from any thread; the sink must outlive its use.
class ToolkitIcon {
  public:
    void set_sink(NotifyIconSink* sink) { sink_.store(sink); }
    // Checks the file and hands out a handle for it; throws SystemError when it is no icon file.
    IconHandle load(const std::string& path);
    // The file of a handle; empty for an unknown one.
    std::string path(IconHandle icon) const;
    // Without a sink: throws SystemError (no notification area), as the system would.
    void add(Hwnd owner, std::uint32_t id, std::uint32_t callback_msg, IconHandle icon,
             const std::string& tip);
    void remove(Hwnd owner, std::uint32_t id);

  private:
    std::atomic<NotifyIconSink*> sink_{nullptr};
    mutable std::mutex mutex_;
    std::map<IconHandle, std::string> icons_;
    IconHandle next_ = 1;
};

}  // namespace krv::platform::linux_os

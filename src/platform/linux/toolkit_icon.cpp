// Icon files by handle, and the icon calls handed to the program's sink.
#include "platform/linux/toolkit_icon.h"

#include "platform/linux/icon_file.h"
#include "platform/system_error.h"

namespace krv::platform::linux_os {

// Keeps icon paths under handles counted up from 1, guarded by the mutex, while adding and
// removing icons goes straight to the sink held in an atomic pointer. The file is checked before
// the lock is taken, so a rejected file uses up no handle.
IconHandle ToolkitIcon::load(const std::string& path) {
    check_icon_file("load_icon", path);
    std::lock_guard lock(mutex_);
    const IconHandle handle = next_++;
    icons_[handle] = path;
    return handle;
}

std::string ToolkitIcon::path(IconHandle icon) const {
    std::lock_guard lock(mutex_);
    auto it = icons_.find(icon);
    return it == icons_.end() ? std::string() : it->second;
}

void ToolkitIcon::add(Hwnd owner, std::uint32_t id, std::uint32_t callback_msg, IconHandle icon,
                      const std::string& tip) {
    // Loaded once into a local, so the null test and the call use the same sink even when set_sink
    // runs in between.
    NotifyIconSink* sink = sink_.load();
    if (!sink) throw SystemError("add_notify_icon", "no notification area: the program set no icon sink");
    sink->add(owner, id, callback_msg, icon, tip);
}

void ToolkitIcon::remove(Hwnd owner, std::uint32_t id) {
    if (NotifyIconSink* sink = sink_.load()) sink->remove(owner, id);
}

}  // namespace krv::platform::linux_os

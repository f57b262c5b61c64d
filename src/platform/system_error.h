// The one exception type every platform backend throws for a failing system call.
#pragma once

#include <stdexcept>
#include <string>

namespace krv::platform {

// The one exception every backend throws for a failing system call. `call` names the operation
// (for example "get_window_rect"), `reason` carries the OS's own words.
class SystemError : public std::runtime_error {
  public:
    SystemError(std::string call, std::string reason)
        : std::runtime_error(call + ": " + reason), call_(std::move(call)), reason_(std::move(reason)) {}

    const std::string& call() const noexcept { return call_; }
    const std::string& reason() const noexcept { return reason_; }

  private:
    std::string call_;
    std::string reason_;
};

}  // namespace krv::platform

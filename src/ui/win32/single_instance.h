// One running Korrivan per state folder on Windows: a named mutex claims the folder, and a message-only
// window of the running instance takes a later start's request to show its main window.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace krv::ui::win32 {

class InstanceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class SingleInstance {
  public:
    enum class Role {
        kPrimary,  // nobody else runs for this folder: we hold it and go on starting
        kShown,    // another instance runs for it and was asked to show its window: end with status 0
    };

    // Claims the folder's instance on the calling thread (the UI thread, which holds the claim until the
    // process ends). Throws InstanceError when another instance holds the folder but never gets ready.
    explicit SingleInstance(const std::filesystem::path& state_dir);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Role role() const { return role_; }

    // Called on the UI thread for each later start's request (primary only). A request that came before
    // it was set is handed over when it is set.
    void set_on_show(std::function<void()> on_show);

  private:
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void become_primary();
    bool ask_to_show() const;

    std::wstring key_;
    HANDLE mutex_ = nullptr;
    HANDLE ready_ = nullptr;
    HWND window_ = nullptr;
    UINT show_request_ = 0;
    Role role_ = Role::kPrimary;
    std::function<void()> on_show_;
    bool show_pending_ = false;
};

// The names' common stem for a folder: "Korrivan-" and 16 hex digits of a hash of its path, the same
// for every spelling of the path that Windows takes for that folder (its case included), as the file
// system names it.
std::wstring instance_key(const std::filesystem::path& state_dir);

}  // namespace krv::ui::win32

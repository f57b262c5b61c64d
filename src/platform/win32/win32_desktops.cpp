// The virtual-desktop service over the documented interface, Explorer's registry record and the shell's
// internal interfaces.
#include "platform/win32/win32_desktops.h"

#include <windows.h>

#include <objbase.h>
#include <servprov.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <map>

#include "platform/win32/guid_text.h"
#include "platform/win32/shell_connection.h"
#include "platform/win32/win32_support.h"

namespace krv::platform::win32 {
namespace {

using Microsoft::WRL::ComPtr;

// Public facts about the shell's objects (see shell_interfaces.cpp).
constexpr GUID kImmersiveShell = {
    0xC2F03A33, 0x21F5, 0x47FA, {0xB4, 0xBB, 0x15, 0x63, 0x62, 0xA2, 0xF2, 0x39}};
constexpr GUID kManagerInternalService = {
    0xC5E0CDCA, 0x7B6E, 0x41B2, {0x9F, 0xC4, 0xD9, 0x39, 0x75, 0xCC, 0x46, 0x7B}};
constexpr GUID kPinnedAppsService = {
    0xB5A399E7, 0x1C87, 0x46B8, {0x88, 0xE9, 0xFC, 0x57, 0x47, 0xB1, 0x71, 0xBD}};
constexpr GUID kPinnedAppsIid = {
    0x4CE81583, 0x1E4C, 0x4632, {0xA6, 0x21, 0x07, 0xA5, 0x35, 0x43, 0x14, 0x8F}};
// The desktop ids GetWindowDesktopId reports for a pinned window and for a window of a pinned application.
constexpr GUID kWindowOnAllDesktops = {
    0xC2DDEA68, 0x66F2, 0x4CF9, {0x82, 0x64, 0x1B, 0xFD, 0x00, 0xFB, 0xBB, 0xAC}};
constexpr GUID kAppOnAllDesktops = {
    0xBB64D5B7, 0x4DE3, 0x4AB2, {0xA8, 0x7C, 0xDB, 0x76, 0x01, 0xAE, 0xA7, 0xDC}};

// Slots of the interfaces whose layout has not changed across the builds of the table.
constexpr int kDesktopGetId = 4;
constexpr int kViewsGetViewForHwnd = 6;
constexpr int kPinnedIsViewPinned = 6;
constexpr int kPinnedPinView = 7;
constexpr int kPinnedUnpinView = 8;

// A method of an interface known only by its vtable layout.
template <class... Args>
HRESULT call_slot(IUnknown* object, int slot, Args... args) {
    using Method = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, Args...);
    void** vtable = *reinterpret_cast<void***>(object);
    return std::bit_cast<Method>(vtable[slot])(object, args...);
}

GUID iid_of(std::string_view text) {
    // The table writes ids as the sources do, without the braces of the registry form.
    const std::optional<GUID> guid = parse_guid("{" + std::string(text) + "}");
    // The table holds constants; a malformed one is a fault of this program.
    if (!guid) throw std::logic_error("malformed interface id in the shell table: " + std::string(text));
    return *guid;
}

// This thread's COM objects of one service object. The documented manager and the shell's internal
// objects are obtained separately, so that either works without the other.
struct Documented {
    ComPtr<IVirtualDesktopManager> manager;
    explicit operator bool() const { return manager != nullptr; }
};
struct Internal {
    ComPtr<IUnknown> manager;
    ComPtr<IUnknown> views;
    ComPtr<IUnknown> pinned;
    ShellInterfaceLayout layout{};  // of the manager id the shell answered
    explicit operator bool() const { return manager != nullptr; }
};
struct Session {
    Documented documented;
    Internal internal;
};

// COM for the calling thread, and its objects per service object. A thread that already has COM (Qt's
// UI thread, as a single-threaded apartment) keeps its apartment; the objects made here belong to the
// thread that made them, so no object crosses threads.
class ThreadCom {
  public:
    ThreadCom() : init_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ThreadCom() {
        // The objects go before the apartment they live in.
        sessions_.clear();
        if (SUCCEEDED(init_)) CoUninitialize();
    }
    ThreadCom(const ThreadCom&) = delete;
    ThreadCom& operator=(const ThreadCom&) = delete;

    Session& session(std::uint64_t instance, const char* call) {
        if (FAILED(init_) && init_ != RPC_E_CHANGED_MODE) throw_hresult(call, "CoInitializeEx", init_);
        return sessions_[instance];
    }
    void forget(std::uint64_t instance) { sessions_.erase(instance); }

  private:
    HRESULT init_;
    std::map<std::uint64_t, Session> sessions_;
};

ThreadCom& thread_com() {
    static thread_local ThreadCom com;
    return com;
}

std::atomic<std::uint64_t> next_instance{1};

void connect_documented(Documented& documented, const char* call) {
    const HRESULT hr = CoCreateInstance(CLSID_VirtualDesktopManager, nullptr, CLSCTX_ALL,
                                        IID_PPV_ARGS(documented.manager.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) {
        throw SystemError(
            call, "the virtual-desktop service is unavailable: CoCreateInstance(VirtualDesktopManager): " +
                      describe_hresult(hr));
    }
}

void connect_internal(Internal& internal, const ShellAccess& access, const char* call) {
    const WindowsBuild build = access.build;
    ComPtr<IServiceProvider> shell;
    HRESULT hr = access.provider
                     ? access.provider(reinterpret_cast<void**>(shell.GetAddressOf()))
                     : CoCreateInstance(kImmersiveShell, nullptr, CLSCTX_LOCAL_SERVER, IID_PPV_ARGS(&shell));
    if (SUCCEEDED(hr) && !shell) hr = E_POINTER;
    if (FAILED(hr)) {
        throw SystemError(
            call, "the shell's desktop interfaces are unavailable: CoCreateInstance(ImmersiveShell): " +
                      describe_hresult(hr));
    }
    Internal fresh;
    // The shell refuses an id it does not serve, so the id that answers names the layout: a calling
    // convention guessed from the build alone would hand a method the wrong arguments.
    HRESULT refused = E_NOINTERFACE;
    const std::optional<ShellInterfaceLayout> layout =
        choose_shell_interfaces(build, [&](std::string_view iid_text) {
            const GUID iid = iid_of(iid_text);
            refused = shell->QueryService(kManagerInternalService, iid,
                                          reinterpret_cast<void**>(fresh.manager.ReleaseAndGetAddressOf()));
            return SUCCEEDED(refused) && fresh.manager != nullptr;
        });
    if (!layout) {
        throw SystemError(call, "the shell of Windows build " + std::to_string(build.build) + "." +
                                    std::to_string(build.revision) +
                                    " answers none of the known desktop interfaces: "
                                    "QueryService(VirtualDesktopManagerInternal): " +
                                    describe_hresult(refused));
    }
    fresh.layout = *layout;
    for (const std::string_view iid_text : known_view_collection_ids()) {
        const GUID iid = iid_of(iid_text);
        hr = shell->QueryService(iid, iid, reinterpret_cast<void**>(fresh.views.ReleaseAndGetAddressOf()));
        if (SUCCEEDED(hr) && fresh.views) break;
    }
    if (!fresh.views)
        throw_hresult(call, "QueryService(ApplicationViewCollection)", FAILED(hr) ? hr : E_POINTER);
    hr = shell->QueryService(kPinnedAppsService, kPinnedAppsIid,
                             reinterpret_cast<void**>(fresh.pinned.GetAddressOf()));
    if (FAILED(hr)) throw_hresult(call, "QueryService(VirtualDesktopPinnedApps)", hr);
    internal = std::move(fresh);
}

std::string desktop_id_of(IUnknown* desktop, const char* call) {
    GUID id{};
    const HRESULT hr = call_slot(desktop, kDesktopGetId, &id);
    if (FAILED(hr)) throw_hresult(call, "IVirtualDesktop::GetID", hr);
    return guid_text(id);
}

GUID desktop_guid(const Desktop& desktop, const char* call) {
    const std::optional<GUID> guid = parse_guid(desktop.id);
    if (!guid) throw SystemError(call, "no such desktop: " + desktop.id);
    return *guid;
}

}  // namespace

WindowsBuild running_windows_build() {
    WindowsBuild build;
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    // RtlGetVersion tells the truth where GetVersionEx answers what the program's manifest claims.
    if (const FARPROC proc = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")) {
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof info;
        const auto get_version = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void (*)()>(proc));
        if (get_version(&info) == 0) build.build = info.dwBuildNumber;
    }
    DWORD revision = 0;
    DWORD size = sizeof revision;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"UBR",
                     RRF_RT_REG_DWORD, nullptr, &revision, &size) == ERROR_SUCCESS) {
        build.revision = revision;
    }
    return build;
}

namespace {

DesktopRegistryPlace this_session_place() {
    DesktopRegistryPlace place;
    DWORD session = 0;
    if (ProcessIdToSessionId(GetCurrentProcessId(), &session)) place.session_id = session;
    return place;
}

}  // namespace

Win32Desktops::Win32Desktops() : Win32Desktops(this_session_place(), running_windows_build()) {}

Win32Desktops::Win32Desktops(DesktopRegistryPlace place, WindowsBuild build, ShellProvider shell)
    : instance_(next_instance++), place_(std::move(place)), shell_{build, std::move(shell)} {}

Win32Desktops::~Win32Desktops() {
    // Other threads' objects of this instance stay until those threads end; they are never used again.
    thread_com().forget(instance_);
}

DesktopRegistry Win32Desktops::read_registry() const {
    return read_desktop_registry(place_);
}

std::string Win32Desktops::shell_current_desktop_id(const char* call) {
    Internal& internal = thread_com().session(instance_, call).internal;
    std::string id;
    const HRESULT hr = call_reconnecting(
        internal, [&](Internal& fresh) { connect_internal(fresh, shell_, call); },
        [&](Internal& live) {
            ComPtr<IUnknown> desktop;
            const HRESULT got =
                live.layout.monitor_argument
                    ? call_slot(live.manager.Get(), live.layout.get_current_desktop,
                                static_cast<HMONITOR>(nullptr), desktop.GetAddressOf())
                    : call_slot(live.manager.Get(), live.layout.get_current_desktop, desktop.GetAddressOf());
            if (SUCCEEDED(got)) id = desktop_id_of(desktop.Get(), call);
            return got;
        });
    if (FAILED(hr)) throw_hresult(call, "IVirtualDesktopManagerInternal::GetCurrentDesktop", hr);
    return id;
}

std::string Win32Desktops::only_desktop_id(const DesktopRegistry& registry) {
    if (registry.current) return *registry.current;
    try {
        return shell_current_desktop_id("list_desktops");
    } catch (const SystemError&) {
        // No shell to ask (Explorer is not running, Wine, a build the table does not know): the system
        // then shows one desktop, and it is named by the id no desktop ever has.
        return guid_text(GUID_NULL);
    }
}

std::vector<Desktop> Win32Desktops::list_desktops() {
    DesktopRegistry registry = read_registry();
    if (registry.desktops) return *registry.desktops;
    // Explorer writes the list once a second desktop is made; until then there is just the one.
    return {Desktop{only_desktop_id(registry), 1, ""}};
}

Desktop Win32Desktops::current_desktop() {
    const char* call = "current_desktop";
    const DesktopRegistry registry = read_registry();
    if (!registry.desktops) return Desktop{only_desktop_id(registry), 1, ""};
    const std::vector<Desktop>& list = *registry.desktops;
    // Explorer writes the current desktop at the first switch; until then it is the first one.
    if (!registry.current) {
        if (list.empty()) throw SystemError(call, "the registry lists no desktops");
        return list.front();
    }
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const Desktop& d) { return d.id == *registry.current; });
    // A desktop removed a moment ago may still be current in the record: it has no number.
    return it != list.end() ? *it : Desktop{*registry.current, 0, ""};
}

void Win32Desktops::switch_to_desktop(const Desktop& desktop) {
    const char* call = "switch_to_desktop";
    GUID id = desktop_guid(desktop, call);
    Internal& internal = thread_com().session(instance_, call).internal;
    const char* failed = "IVirtualDesktopManagerInternal::FindDesktop";
    const HRESULT hr = call_reconnecting(
        internal, [&](Internal& fresh) { connect_internal(fresh, shell_, call); },
        [&](Internal& live) {
            ComPtr<IUnknown> target;
            HRESULT step =
                call_slot(live.manager.Get(), live.layout.find_desktop, &id, target.GetAddressOf());
            if (FAILED(step)) return step;
            failed = "IVirtualDesktopManagerInternal::SwitchDesktop";
            return live.layout.monitor_argument
                       ? call_slot(live.manager.Get(), live.layout.switch_desktop,
                                   static_cast<HMONITOR>(nullptr), target.Get())
                       : call_slot(live.manager.Get(), live.layout.switch_desktop, target.Get());
        });
    if (FAILED(hr)) throw_hresult(call, failed, hr);
}

std::string Win32Desktops::window_desktop_id(Hwnd hwnd) {
    const char* call = "window_desktop_id";
    const HWND w = live_window(hwnd, call);
    Documented& documented = thread_com().session(instance_, call).documented;
    GUID id{};
    const HRESULT hr = call_reconnecting(
        documented, [&](Documented& fresh) { connect_documented(fresh, call); },
        [&](Documented& live) { return live.manager->GetWindowDesktopId(w, &id); });
    if (FAILED(hr)) throw_hresult(call, "IVirtualDesktopManager::GetWindowDesktopId", hr);
    return guid_text(id);
}

bool Win32Desktops::is_window_pinned(Hwnd hwnd) {
    const std::string id = window_desktop_id(hwnd);
    return id == guid_text(kWindowOnAllDesktops) || id == guid_text(kAppOnAllDesktops);
}

namespace {

// Runs `step` with the shell's view of a window; `failed` names the method for the failure.
template <class Step>
void with_view(Internal& internal, HWND w, const ShellAccess& shell, const char* call, Step&& step) {
    const char* failed = "IApplicationViewCollection::GetViewForHwnd";
    const HRESULT hr = call_reconnecting(
        internal, [&](Internal& fresh) { connect_internal(fresh, shell, call); },
        [&](Internal& live) {
            ComPtr<IUnknown> view;
            const HRESULT got = call_slot(live.views.Get(), kViewsGetViewForHwnd, w, view.GetAddressOf());
            if (FAILED(got)) return got;
            return step(live, view.Get(), failed);
        });
    if (FAILED(hr)) throw_hresult(call, failed, hr);
}

void move_view(Internal& internal, HWND w, GUID id, const ShellAccess& shell, const char* call) {
    with_view(internal, w, shell, call, [&](Internal& live, IUnknown* view, const char*& failed) {
        // A pinned window shows on every desktop; moving it means it belongs to one again.
        BOOL pinned = FALSE;
        failed = "IVirtualDesktopPinnedApps::IsViewPinned";
        HRESULT step = call_slot(live.pinned.Get(), kPinnedIsViewPinned, view, &pinned);
        if (SUCCEEDED(step) && pinned) {
            failed = "IVirtualDesktopPinnedApps::UnpinView";
            step = call_slot(live.pinned.Get(), kPinnedUnpinView, view);
        }
        if (FAILED(step)) return step;
        ComPtr<IUnknown> target;
        failed = "IVirtualDesktopManagerInternal::FindDesktop";
        step = call_slot(live.manager.Get(), live.layout.find_desktop, &id, target.GetAddressOf());
        if (FAILED(step)) return step;
        failed = "IVirtualDesktopManagerInternal::MoveViewToDesktop";
        return call_slot(live.manager.Get(), live.layout.move_view_to_desktop, view, target.Get());
    });
}

}  // namespace

void Win32Desktops::set_pinned(Hwnd hwnd, bool pinned, const char* call) {
    const HWND w = live_window(hwnd, call);
    with_view(thread_com().session(instance_, call).internal, w, shell_, call,
              [&](Internal& live, IUnknown* view, const char*& failed) {
                  failed =
                      pinned ? "IVirtualDesktopPinnedApps::PinView" : "IVirtualDesktopPinnedApps::UnpinView";
                  return call_slot(live.pinned.Get(), pinned ? kPinnedPinView : kPinnedUnpinView, view);
              });
}

void Win32Desktops::pin_window(Hwnd hwnd) {
    set_pinned(hwnd, true, "pin_window");
}

void Win32Desktops::unpin_window(Hwnd hwnd) {
    set_pinned(hwnd, false, "unpin_window");
}

void Win32Desktops::move_window_to_desktop(Hwnd hwnd, const Desktop& desktop) {
    const char* call = "move_window_to_desktop";
    const HWND w = live_window(hwnd, call);
    GUID id = desktop_guid(desktop, call);
    Session& session = thread_com().session(instance_, call);
    try {
        move_view(session.internal, w, id, shell_, call);
    } catch (const SystemError&) {
        // Without the shell's interfaces only the documented call is left, and it moves only windows
        // of this process. A move that failed with the interfaces at hand stays a failure.
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (session.internal || pid != GetCurrentProcessId()) throw;
        const HRESULT hr = call_reconnecting(
            session.documented, [&](Documented& fresh) { connect_documented(fresh, call); },
            [&](Documented& live) { return live.manager->MoveWindowToDesktop(w, id); });
        if (FAILED(hr)) throw_hresult(call, "IVirtualDesktopManager::MoveWindowToDesktop", hr);
    }
}

}  // namespace krv::platform::win32

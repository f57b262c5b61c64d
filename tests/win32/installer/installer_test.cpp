// The Windows installer run silently (/S) under Wine, in a prefix of its own, as a user would run it.
//
// What it puts where (the program, its Start-menu shortcut, the login entry, the uninstaller and its
// registration) and what its uninstaller takes away again, leaving the user's state folder as it was.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The build's paths and names are ASCII.
std::wstring widen(const char* text) {
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

// Under Wine the drive Z: is the Unix root.
fs::path unix_path(const char* path) {
    std::wstring text = L"Z:" + widen(path);
    for (wchar_t& c : text) {
        if (c == L'/') c = L'\\';
    }
    return fs::path(text);
}

const fs::path kSetup = unix_path(KRV_INSTALLER);
const fs::path kSourceIcon = unix_path(KRV_SOURCE_ICON);
const std::wstring kVersion = widen(KRV_VERSION);
const std::wstring kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::wstring kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Korrivan";

class Handle {
  public:
    explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
    ~Handle() { close(); }
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    HANDLE get() const { return handle_; }

  private:
    void close() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }

    HANDLE handle_;
};

fs::path known_folder(REFKNOWNFOLDERID id) {
    wchar_t* folder = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &folder);
    fs::path path = SUCCEEDED(hr) ? fs::path(folder) : fs::path();
    CoTaskMemFree(folder);
    if (path.empty()) throw std::runtime_error("SHGetKnownFolderPath failed");
    return path;
}

// The places a per-user install uses, as the shell names them for the user running the test.
struct Places {
    fs::path program_folder = known_folder(FOLDERID_LocalAppData) / L"Programs" / L"Korrivan";
    fs::path shortcut = known_folder(FOLDERID_Programs) / L"Korrivan.lnk";
    fs::path state_folder = known_folder(FOLDERID_RoamingAppData) / L"Korrivan";
    fs::path user_folder = known_folder(FOLDERID_Profile);
};

// Processes started for a test: every one started in the job, and every one those start, ends when the
// job goes, so that a failing test leaves nothing running (a program left running under Wine would also
// keep CTest's output pipe open); and the job tells when the last of them has ended.
class Job {
  public:
    Job() {
        // Under Wine the desktop's process (explorer.exe) is started by the first program that needs it and
        // lives on: started from a program of the job, it would be in the job, which would never empty.
        // Asking for the desktop window starts it here, outside any job.
        GetDesktopWindow();
        if (job_.get() == nullptr || port_.get() == nullptr) throw std::runtime_error("no job object");
        JOBOBJECT_ASSOCIATE_COMPLETION_PORT link{};
        link.CompletionKey = job_.get();
        link.CompletionPort = port_.get();
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(job_.get(), JobObjectAssociateCompletionPortInformation, &link,
                                     sizeof link) ||
            !SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            throw std::runtime_error("SetInformationJobObject failed: " + std::to_string(GetLastError()));
        }
    }

    // Starts a command line in `directory` (the test's own when empty) and returns its process.
    Handle start(std::wstring command_line, const fs::path& directory = {}) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                            directory.empty() ? nullptr : directory.c_str(), &startup, &started)) {
            throw std::runtime_error("CreateProcess failed: " + std::to_string(GetLastError()));
        }
        Handle process(started.hProcess);
        const Handle thread(started.hThread);
        // In the job before it runs, so that whatever it starts is in the job too.
        adopt(process.get());
        ResumeThread(thread.get());
        return process;
    }

    void adopt(HANDLE process) {
        if (!AssignProcessToJobObject(job_.get(), process)) {
            TerminateProcess(process, 1);
            throw std::runtime_error("AssignProcessToJobObject failed: " + std::to_string(GetLastError()));
        }
    }

    // Waits until none of its processes runs; false if some still run after `patience`.
    bool wait_until_empty(std::chrono::milliseconds patience) {
        const auto until = std::chrono::steady_clock::now() + patience;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            DWORD message = 0;
            ULONG_PTR key = 0;
            OVERLAPPED* detail = nullptr;
            if (left.count() <= 0 || !GetQueuedCompletionStatus(port_.get(), &message, &key, &detail,
                                                                static_cast<DWORD>(left.count()))) {
                return false;
            }
            if (message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) return true;
        }
    }

    // The programs of its processes that still run, for a failure's message.
    std::string running_programs() const {
        struct {
            JOBOBJECT_BASIC_PROCESS_ID_LIST list;
            ULONG_PTR more[63];
        } ids{};
        ids.list.NumberOfAssignedProcesses = 64;
        if (!QueryInformationJobObject(job_.get(), JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr)) {
            return "(unknown)";
        }
        std::string names;
        for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList; ++i) {
            const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                             static_cast<DWORD>(ids.list.ProcessIdList[i])));
            wchar_t image[MAX_PATH] = {};
            DWORD length = MAX_PATH;
            if (process.get() != nullptr) QueryFullProcessImageNameW(process.get(), 0, image, &length);
            names += " " + fs::path(image).filename().string();
        }
        return names;
    }

  private:
    Handle job_{CreateJobObjectW(nullptr, nullptr)};
    Handle port_{CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1)};
};

DWORD exit_status(HANDLE process) {
    DWORD status = 0;
    GetExitCodeProcess(process, &status);
    return status;
}

// Runs a command line to the end of every process it starts, for at most two minutes, and returns the
// first one's exit status. The uninstaller copies itself to the temporary folder and runs from there, so
// that it can delete its own file: its first process ends at once.
DWORD run(const std::wstring& command_line) {
    Job job;
    const Handle process = job.start(command_line);
    if (!job.wait_until_empty(std::chrono::minutes(2))) {
        throw std::runtime_error(fs::path(command_line).string() +
                                 ": still running after two minutes:" + job.running_programs());
    }
    return exit_status(process.get());
}

// A program started apart from the test's waits, ended with its job if it still runs.
class Running {
  public:
    bool is_running() const { return WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }
    // Its exit status once it has ended within `patience`; none if it still runs.
    std::optional<DWORD> end_status(std::chrono::milliseconds patience) const {
        if (WaitForSingleObject(process_.get(), static_cast<DWORD>(patience.count())) != WAIT_OBJECT_0) {
            return std::nullopt;
        }
        return exit_status(process_.get());
    }
    HANDLE get() const { return process_.get(); }

    // Starts a command line in `directory`, as Windows starts a login entry or a shortcut.
    static std::unique_ptr<Running> start(const std::wstring& command_line, const fs::path& directory) {
        auto running = std::make_unique<Running>();
        running->process_ = running->job_.start(command_line, directory);
        return running;
    }

  private:
    Job job_;
    Handle process_;
};

fs::path system_folder() {
    wchar_t folder[MAX_PATH] = {};
    if (GetSystemDirectoryW(folder, MAX_PATH) == 0) throw std::runtime_error("GetSystemDirectory failed");
    return fs::path(folder);
}

std::wstring quoted(const fs::path& path) {
    return L"\"" + path.wstring() + L"\"";
}

std::optional<std::wstring> registry_text(const std::wstring& key, const std::wstring& value) {
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                     &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::wstring text(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr, text.data(),
                     &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    text.resize(bytes / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();
    return text;
}

bool registry_key_exists(const std::wstring& key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
}

struct Shortcut {
    std::wstring target;
    std::wstring arguments;
    std::wstring directory;

    // What Explorer runs when the user clicks it. (Wine's ShellExecuteEx of a shortcut gives no process
    // handle to wait on.)
    std::wstring command_line() const { return quoted(fs::path(target)) + L" " + arguments; }
};

Shortcut read_shortcut(const fs::path& file) {
    struct Com {
        Com() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
        ~Com() { CoUninitialize(); }
    } com;
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link)))) {
        throw std::runtime_error("no shell link object");
    }
    IPersistFile* persisted = nullptr;
    Shortcut shortcut;
    wchar_t text[MAX_PATH * 2] = {};
    const bool loaded =
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persisted))) &&
        SUCCEEDED(persisted->Load(file.c_str(), STGM_READ));
    if (loaded && SUCCEEDED(link->GetPath(text, MAX_PATH * 2, nullptr, SLGP_RAWPATH))) shortcut.target = text;
    if (loaded && SUCCEEDED(link->GetArguments(text, MAX_PATH * 2))) shortcut.arguments = text;
    if (loaded && SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH * 2))) shortcut.directory = text;
    if (persisted != nullptr) persisted->Release();
    link->Release();
    if (!loaded) throw std::runtime_error("cannot load the shortcut");
    return shortcut;
}

std::string file_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// Paths compare as Windows compares them: without regard to case.
bool same_path(const std::wstring& a, const fs::path& b) {
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// A prefix with nothing of Korrivan in it before each test and after it.
class Installer : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(fs::exists(places_.program_folder)) << "an earlier install is still there";
        ASSERT_FALSE(registry_key_exists(kUninstallKey));
        ASSERT_FALSE(registry_text(kRunKey, L"Korrivan").has_value());
    }

    void TearDown() override {
        if (const auto uninstall = registry_text(kUninstallKey, L"QuietUninstallString")) run(*uninstall);
        std::error_code ec;
        fs::remove_all(places_.state_folder, ec);
        fs::remove_all(tools_, ec);
    }

    DWORD install(const std::wstring& options) { return run(quoted(kSetup) + L" /S" + options); }

    // The login entry's command line.
    std::wstring autostart_command(const fs::path& folder) const {
        return quoted(folder / L"korrivan.exe") + L" --user-state";
    }

    Places places_;
    // A folder of the user's own, for installs into a folder the user chose.
    fs::path tools_ = places_.user_folder / L"Tools";
};

TEST_F(Installer, SilentInstallPutsEverythingInPlaceAndTheUninstallerTakesItAllAwayButTheState) {
    ASSERT_EQ(install(L""), 0u);
    const fs::path& folder = places_.program_folder;
    EXPECT_GT(fs::file_size(folder / L"korrivan.exe"), 0u);
    // Beside the program, where it looks for its icon on Windows.
    EXPECT_EQ(file_bytes(folder / L"icon" / L"KRV.ico"), file_bytes(kSourceIcon));
    EXPECT_TRUE(fs::exists(folder / L"Uninstall.exe"));

    const Shortcut shortcut = read_shortcut(places_.shortcut);
    EXPECT_TRUE(same_path(shortcut.target, folder / L"korrivan.exe")) << fs::path(shortcut.target);
    EXPECT_EQ(shortcut.arguments, L"--user-state");
    EXPECT_EQ(registry_text(kRunKey, L"Korrivan"), autostart_command(folder));

    // What Windows' list of installed apps shows and runs.
    EXPECT_EQ(registry_text(kUninstallKey, L"DisplayName"), L"Korrivan");
    EXPECT_EQ(registry_text(kUninstallKey, L"DisplayVersion"), kVersion);
    EXPECT_TRUE(registry_text(kUninstallKey, L"Publisher").has_value());
    EXPECT_EQ(registry_text(kUninstallKey, L"InstallLocation"), folder.wstring());
    EXPECT_EQ(registry_text(kUninstallKey, L"UninstallString"), quoted(folder / L"Uninstall.exe"));
    EXPECT_EQ(registry_text(kUninstallKey, L"QuietUninstallString"),
              quoted(folder / L"Uninstall.exe") + L" /S");
    const auto icon = registry_text(kUninstallKey, L"DisplayIcon");
    ASSERT_TRUE(icon.has_value());
    EXPECT_TRUE(fs::exists(*icon)) << fs::path(*icon);

    // The user's state as the program keeps it, and a file the user put beside it.
    const std::vector<std::pair<fs::path, std::string>> state = {
        {places_.state_folder / L"1920x1080.csv", "\xEF\xBB\xBFprocess,title\r\nnotepad.exe,Notes\r\n"},
        {places_.state_folder / L"hotkeys.json", "[[2, 124, \"notepad\", \"\", 0, \"None\"]]"},
        {places_.state_folder / L"notes.txt", "mine"},
    };
    for (const auto& [file, bytes] : state)
        write_bytes(file, bytes);

    // As Windows' list of installed apps runs it.
    ASSERT_EQ(run(*registry_text(kUninstallKey, L"UninstallString") + L" /S"), 0u);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(places_.shortcut));
    EXPECT_FALSE(registry_text(kRunKey, L"Korrivan").has_value());
    EXPECT_FALSE(registry_key_exists(kUninstallKey));
    for (const auto& [file, bytes] : state)
        EXPECT_EQ(file_bytes(file), bytes) << file;
}

TEST_F(Installer, TheLastInstallsChoiceDecidesTheLoginEntry) {
    const struct {
        const wchar_t* options;
        bool autostart;
    } installs[] = {
        {L" /NOAUTOSTART", false},
        {L"", true},
        // Installing again without it takes the earlier entry away.
        {L" /NOAUTOSTART", false},
    };
    for (const auto& step : installs) {
        SCOPED_TRACE(testing::Message() << "setup /S" << fs::path(step.options));
        ASSERT_EQ(install(step.options), 0u);
        EXPECT_TRUE(fs::exists(places_.shortcut));
        if (step.autostart) {
            EXPECT_EQ(registry_text(kRunKey, L"Korrivan"), autostart_command(places_.program_folder));
        } else {
            EXPECT_FALSE(registry_text(kRunKey, L"Korrivan").has_value());
        }
    }
}

TEST_F(Installer, InAFolderOfTheUsersOwnTheUninstallerRemovesOnlyWhatItPutThere) {
    const std::vector<fs::path> own = {tools_ / L"notes.txt", tools_ / L"icon" / L"other.ico"};
    for (const fs::path& file : own)
        write_bytes(file, "the user's");

    ASSERT_EQ(install(L" /D=" + tools_.wstring()), 0u);
    EXPECT_TRUE(fs::exists(tools_ / L"korrivan.exe"));
    EXPECT_EQ(registry_text(kRunKey, L"Korrivan"), autostart_command(tools_));
    // Installing again, without naming a folder, updates that install instead of making a second one.
    ASSERT_EQ(install(L""), 0u);
    EXPECT_FALSE(fs::exists(places_.program_folder));
    EXPECT_EQ(registry_text(kUninstallKey, L"InstallLocation"), tools_.wstring());

    ASSERT_EQ(run(*registry_text(kUninstallKey, L"QuietUninstallString")), 0u);
    for (const wchar_t* ours : {L"korrivan.exe", L"Uninstall.exe", L"icon\\KRV.ico"}) {
        EXPECT_FALSE(fs::exists(tools_ / ours)) << ours;
    }
    for (const fs::path& file : own)
        EXPECT_EQ(file_bytes(file), "the user's") << file;
    EXPECT_FALSE(registry_key_exists(kUninstallKey));
}

TEST_F(Installer, TheInstalledEntriesStartOneProgramOverTheUsersStateWhichNothingChangesWhileItRuns) {
    ASSERT_EQ(install(L""), 0u);
    ASSERT_FALSE(fs::exists(places_.state_folder));
    const std::wstring login_entry = *registry_text(kRunKey, L"Korrivan");

    // At login Windows runs the entry in a folder of its own, often a system folder.
    const auto program = Running::start(login_entry, system_folder());
    ASSERT_EQ(WaitForInputIdle(program->get(), 60000), 0u) << "the program did not reach its message loop";
    EXPECT_TRUE(program->is_running());
    EXPECT_TRUE(fs::is_directory(places_.state_folder));
    // From the Start menu, in the folder its shortcut names: the same state folder, so the running program
    // answers and the second start ends.
    const Shortcut shortcut = read_shortcut(places_.shortcut);
    const auto again = Running::start(shortcut.command_line(), shortcut.directory);
    EXPECT_EQ(again->end_status(std::chrono::minutes(1)), 0u);
    EXPECT_TRUE(program->is_running());

    // While it runs, neither an install over it nor the uninstaller changes anything, and both say so
    // (with /NOAUTOSTART an install that went on would take the login entry away). The uninstaller runs in
    // place (_?=) so that its own status is the one seen, instead of ending at once as it starts its copy.
    const fs::path& folder = places_.program_folder;
    for (const std::wstring& command : {quoted(kSetup) + L" /S /NOAUTOSTART",
                                        quoted(folder / L"Uninstall.exe") + L" /S _?=" + folder.wstring()}) {
        SCOPED_TRACE(fs::path(command));
        EXPECT_EQ(run(command), 2u) << "aborted by the script";
        EXPECT_TRUE(fs::exists(folder / L"korrivan.exe"));
        EXPECT_TRUE(fs::exists(folder / L"icon" / L"KRV.ico"));
        EXPECT_TRUE(fs::exists(places_.shortcut));
        EXPECT_EQ(registry_text(kRunKey, L"Korrivan"), login_entry);
        EXPECT_TRUE(registry_key_exists(kUninstallKey));
    }

    TerminateProcess(program->get(), 0);
    ASSERT_TRUE(program->end_status(std::chrono::minutes(1)).has_value());
    ASSERT_EQ(run(*registry_text(kUninstallKey, L"QuietUninstallString")), 0u);
    EXPECT_FALSE(fs::exists(folder));
}

}  // namespace

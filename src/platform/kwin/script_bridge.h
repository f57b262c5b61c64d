// The program's end of its KWin script: loads the script through KWin's /Scripting, hands it requests
// and waits for its answers, over a D-Bus connection of its own served on a thread of its own.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QTemporaryFile>
#include <QThread>
#include <QVariantList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace krv::platform::kwin {

struct BridgeOptions {
    // The bus to find KWin on; empty: the session bus of the environment.
    std::string bus_address;
    // The name KWin knows the script by, and (in the letters the shortcut service keeps) the shortcut
    // component of the hotkeys: one per instance, the same in every run. A script loaded under this name
    // by an earlier run that ended without unloading it is unloaded first, so one instance leaves at most
    // one script behind.
    std::string script_name = "korrivan";
    // How long a request waits for a script that does not answer at all (KWin hung or gone).
    std::chrono::milliseconds patience{5000};
    // How long a resize waits for a Wayland client that never draws its new size, and an activation
    // for an X11 client whose focus never comes back from the X server.
    std::chrono::milliseconds client_patience{1500};
    // The Wayland display (name or socket path) whose fake input types the program's keys; empty: the
    // environment's (WAYLAND_DISPLAY).
    std::string wayland_display;
    // How often the script asks the bus whether we are still there; once we are not (the program
    // crashed), it unloads itself.
    std::chrono::milliseconds orphan_check{2000};
};

class ScriptBridge;

// The D-Bus object the script calls. Calls from anyone but KWin itself are refused.
class BridgeEndpoint : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.korrivan.KWinBridge")

  public:
    explicit BridgeEndpoint(ScriptBridge& bridge) : bridge_(bridge) {}

  public Q_SLOTS:
    // The script's answers to the last requests; the reply carries the next ones, once there are any.
    QString Poll(const QString& answers);
    // An event, or the late answer of a request that waited for a client.
    void Notify(const QString& message);

  private:
    bool from_kwin();
    ScriptBridge& bridge_;
};

// Safe from any thread: a request blocks its caller until the script has answered it.
//
// The script lives as long as KWin: when org.kde.KWin gets a new owner (KWin restarted), the requests the
// old script held fail at once and the script is loaded into the new KWin, which then answers the ones
// still queued. One the program leaves behind (it crashed) unloads itself once our bus name is gone.
class ScriptBridge {
  public:
    // Connects to the session bus, loads the script into KWin and waits until it runs. Throws
    // SystemError when there is no KWin on the bus or it does not run the script.
    explicit ScriptBridge(BridgeOptions options);
    ~ScriptBridge();
    ScriptBridge(const ScriptBridge&) = delete;
    ScriptBridge& operator=(const ScriptBridge&) = delete;

    // Sends one request ({"op": ...}; "id" is the bridge's own field) and returns the script's result; throws
    // SystemError naming `call` with the script's reason, or when it does not answer within the patience.
    QJsonValue request(const char* call, QJsonObject request);

    // A method call on another service over this connection; throws SystemError naming `call` with
    // the error's text.
    QDBusMessage call(const char* call, const QString& service, const QString& path, const QString& interface,
                      const QString& method, const QVariantList& args = {});

    QDBusConnection& connection() { return connection_; }
    // Our connection's unique name, the one the script calls.
    QString bus_name() const { return connection_.baseService(); }
    // The thread that serves the connection's incoming calls and signals (for receivers of signals).
    QThread* thread() { return &thread_; }
    // Runs `work` on that thread and waits for it (to delete a receiver where its signals arrive).
    void run_on_bus_thread(const std::function<void()>& work);
    // The major Plasma version the script found (5 or 6).
    int plasma_version() const { return plasma_version_.load(); }

    // The process ends now: asks KWin to unload the script without waiting for it to do so (see
    // flush_to_bus).
    void unload_without_waiting() noexcept;
    // Sends a method call and does not wait for its answer.
    void send_without_waiting(const QString& service, const QString& path, const QString& interface,
                              const QString& method, const QVariantList& args) noexcept;
    // Returns once the bus daemon has every message sent so far on this connection: it answers a call
    // of its own only after it has passed on the ones before, which it then delivers whether or not we
    // are still there. Waits for the daemon alone (at most a second), never for KWin.
    void flush_to_bus() noexcept;

    // Events the script reported (new windows, screen-size changes), counted since the start.
    std::uint64_t events() const;
    // Waits until more than `seen` events were reported or `until` passes; returns the count.
    std::uint64_t wait_for_event_after(std::uint64_t seen, std::chrono::steady_clock::time_point until) const;

  private:
    friend class BridgeEndpoint;
    struct Slot {
        bool delivered = false;
        bool pending = false;  // the script is waiting for a client; `result` is its answer so far
        bool answered = false;
        QJsonValue result;
        std::string error;
        std::chrono::steady_clock::time_point pending_since;
    };
    using Lock = std::unique_lock<std::mutex>;

    // The script's text with our names in it, written to a file private to the user.
    std::unique_ptr<QTemporaryFile> write_script() const;
    void load_script();
    // On the bus thread: KWin's name changed owner.
    void on_kwin_owner(const QString& owner);
    // On the bus thread: loads the script into a KWin that just started, asking again a few times while
    // it has not yet put up its scripting object.
    void reload(int attempt);
    void on_poll(const QDBusMessage& message, const QString& answers);
    void on_notify(const QString& message);
    void take_answer_locked(const QJsonObject& answer);
    void flush_locked();
    void keep_poll_alive();

    BridgeOptions options_;
    QThread thread_;
    QDBusConnection connection_;
    QString connection_name_;
    BridgeEndpoint* endpoint_ = nullptr;  // lives on thread_
    std::atomic<int> plasma_version_{0};
    // Set once the first load succeeded, cleared when the bridge goes: KWin's restarts reload only between.
    std::atomic<bool> running_{false};

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::optional<QDBusMessage> held_poll_;
    std::chrono::steady_clock::time_point held_since_;
    std::vector<QJsonObject> queue_;
    std::map<std::int64_t, Slot> slots_;
    std::int64_t next_id_ = 1;
    std::uint64_t events_ = 0;
    bool hello_ = false;
    // KWin's unique name, the only caller the endpoint answers; empty while KWin is gone, nothing until
    // first known.
    std::optional<QString> kwin_owner_;
    // The file KWin reads the script from: kept until the script has said hello.
    std::unique_ptr<QTemporaryFile> script_file_;
};

}  // namespace krv::platform::kwin

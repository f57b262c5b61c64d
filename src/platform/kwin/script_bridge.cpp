// Loading the KWin script, the long-held Poll call that carries requests to it, and its answers.
#include "platform/kwin/script_bridge.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "platform/kwin/bridge_script.h"
#include "platform/system_error.h"

namespace krv::platform::kwin {

namespace {

using Clock = std::chrono::steady_clock;

const QString kKWin = QStringLiteral("org.kde.KWin");
const QString kObjectPath = QStringLiteral("/org/korrivan/KWinBridge");
// KWin gives up on a call after 25 s; a Poll held longer would end the script's loop.
constexpr std::chrono::seconds kPollHold{10};

std::string text(const QString& s) {
    return s.toStdString();
}

std::atomic<int> connection_count{0};

}  // namespace

bool BridgeEndpoint::from_kwin() {
    {
        std::lock_guard lock(bridge_.mutex_);
        const std::optional<QString>& kwin = bridge_.kwin_owner_;
        if (kwin && !kwin->isEmpty() && message().service() == *kwin) return true;
    }
    sendErrorReply(QDBusError::AccessDenied, QStringLiteral("only KWin may call this object"));
    return false;
}

QString BridgeEndpoint::Poll(const QString& answers) {
    if (!from_kwin()) return {};
    setDelayedReply(true);
    bridge_.on_poll(message(), answers);
    return {};
}

void BridgeEndpoint::Notify(const QString& message) {
    if (!from_kwin()) return;
    bridge_.on_notify(message);
}

ScriptBridge::ScriptBridge(BridgeOptions options)
    : options_(std::move(options)),
      connection_(QStringLiteral("")),
      connection_name_(QStringLiteral("korrivan-kwin-%1").arg(connection_count.fetch_add(1))) {
    connection_ =
        options_.bus_address.empty()
            ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection_name_)
            : QDBusConnection::connectToBus(QString::fromStdString(options_.bus_address), connection_name_);
    if (!connection_.isConnected()) {
        throw SystemError("connect to KWin", "no session bus: " + text(connection_.lastError().message()));
    }
    // The name goes into the script's text (and KWin's list of scripts): plain characters only.
    static const QRegularExpression plain_name(QStringLiteral("^[A-Za-z0-9._-]{1,200}$"));
    if (!plain_name.match(QString::fromStdString(options_.script_name)).hasMatch()) {
        QDBusConnection::disconnectFromBus(connection_name_);
        throw SystemError("connect to KWin", "unusable script name " + options_.script_name);
    }

    thread_.setObjectName(QStringLiteral("krv-kwin-bus"));
    thread_.start();
    endpoint_ = new BridgeEndpoint(*this);
    endpoint_->moveToThread(&thread_);
    // Its timer must go on its own thread; Qt runs the deferred deletion as the thread ends.
    QObject::connect(&thread_, &QThread::finished, endpoint_, &QObject::deleteLater);
    // The timer and the watcher live on the bus thread beside the endpoint. The watcher is in place
    // before KWin's owner is read, so that no change of owner falls between the two.
    QMetaObject::invokeMethod(
        endpoint_,
        [this] {
            // The poll is held at most kPollHold.
            auto* timer = new QTimer(endpoint_);
            QObject::connect(timer, &QTimer::timeout, endpoint_, [this] { keep_poll_alive(); });
            timer->start(std::chrono::milliseconds(kPollHold) / 4);
            auto* watcher = new QDBusServiceWatcher(kKWin, connection_,
                                                    QDBusServiceWatcher::WatchForOwnerChange, endpoint_);
            QObject::connect(
                watcher, &QDBusServiceWatcher::serviceOwnerChanged, endpoint_,
                [this](const QString&, const QString&, const QString& owner) { on_kwin_owner(owner); });
        },
        Qt::BlockingQueuedConnection);
    const auto give_up = [this] {
        thread_.quit();
        thread_.wait();
        QDBusConnection::disconnectFromBus(connection_name_);
    };
    const QDBusReply<QString> owner = connection_.interface()->serviceOwner(kKWin);
    if (!owner.isValid()) {
        give_up();
        throw SystemError("connect to KWin", "org.kde.KWin is not on the session bus");
    }
    {
        // Unless the watcher has heard of a newer owner already.
        Lock lock(mutex_);
        if (!kwin_owner_) kwin_owner_ = owner.value();
    }
    if (!connection_.registerObject(kObjectPath, endpoint_, QDBusConnection::ExportAllSlots)) {
        give_up();
        throw SystemError("connect to KWin", "cannot export the bridge object");
    }
    try {
        load_script();
    } catch (...) {
        connection_.unregisterObject(kObjectPath);
        give_up();
        throw;
    }
    running_ = true;
}

ScriptBridge::~ScriptBridge() {
    running_ = false;
    try {
        call("unload the KWin script", kKWin, QStringLiteral("/Scripting"),
             QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("unloadScript"),
             {QString::fromStdString(options_.script_name)});
    } catch (const SystemError&) {
        // KWin went away first: nothing is left to unload.
    }
    {
        Lock lock(mutex_);
        if (held_poll_) connection_.send(held_poll_->createReply(QStringLiteral("[]")));
        held_poll_.reset();
    }
    connection_.unregisterObject(kObjectPath);
    thread_.quit();
    thread_.wait();
    QDBusConnection::disconnectFromBus(connection_name_);
}

std::unique_ptr<QTemporaryFile> ScriptBridge::write_script() const {
    const QString service = connection_.baseService();
    // Our unique name goes into the script's text; it is checked to be one, so no bus can put
    // anything else there (the script's name was checked when the bridge was made).
    static const QRegularExpression unique_name(QStringLiteral("^:[0-9]+\\.[0-9]+$"));
    if (!unique_name.match(service).hasMatch()) {
        throw SystemError("load the KWin script", "unexpected bus name " + text(service));
    }
    QString script = QString::fromUtf8(bridge_script_template());
    script.replace(QStringLiteral("%KRV_SERVICE%"), service);
    script.replace(QStringLiteral("%KRV_PATH%"), kObjectPath);
    script.replace(QStringLiteral("%KRV_SCRIPT%"), QString::fromStdString(options_.script_name));
    script.replace(QStringLiteral("%KRV_ORPHAN_CHECK_MS%"), QString::number(options_.orphan_check.count()));

    // KWin reads the script from a file; ours is private to the user (0600 in the runtime folder).
    const QString folder = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")
                               ? QDir::tempPath()
                               : qEnvironmentVariable("XDG_RUNTIME_DIR");
    auto file = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/korrivan-kwin-XXXXXX.js"));
    if (!file->open() || file->write(script.toUtf8()) < 0 || !file->flush()) {
        throw SystemError("load the KWin script",
                          "cannot write " + text(file->fileName()) + ": " + text(file->errorString()));
    }
    return file;
}

void ScriptBridge::load_script() {
    std::unique_ptr<QTemporaryFile> file = write_script();
    const QString path = file->fileName();
    {
        // KWin reads the file only once the script runs: it stays until the script has said hello.
        Lock lock(mutex_);
        script_file_ = std::move(file);
    }
    const QString name = QString::fromStdString(options_.script_name);
    const QString scripting = QStringLiteral("/Scripting");
    const QString interface = QStringLiteral("org.kde.kwin.Scripting");
    call("load the KWin script", kKWin, scripting, interface, QStringLiteral("unloadScript"), {name});
    const QDBusMessage loaded =
        call("load the KWin script", kKWin, scripting, interface, QStringLiteral("loadScript"), {path, name});
    if (loaded.arguments().isEmpty() || loaded.arguments().front().toInt() < 0) {
        throw SystemError("load the KWin script", "KWin refused " + text(path));
    }
    call("load the KWin script", kKWin, scripting, interface, QStringLiteral("start"));

    Lock lock(mutex_);
    if (!changed_.wait_for(lock, options_.patience, [&] { return hello_; })) {
        lock.unlock();
        try {
            call("unload the KWin script", kKWin, scripting, interface, QStringLiteral("unloadScript"),
                 {name});
        } catch (const SystemError&) {
        }
        throw SystemError("load the KWin script", "the script did not start (KWin's log has its errors)");
    }
}

QDBusMessage ScriptBridge::call(const char* what, const QString& service, const QString& path,
                                const QString& interface, const QString& method, const QVariantList& args) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(args);
    const QDBusMessage reply =
        connection_.call(message, QDBus::Block, static_cast<int>(options_.patience.count()));
    if (reply.type() == QDBusMessage::ErrorMessage) {
        throw SystemError(what, text(method) + ": " + text(reply.errorMessage()));
    }
    return reply;
}

QJsonValue ScriptBridge::request(const char* call, QJsonObject request) {
    // "id" is the bridge's own field: a request's field of that name would be lost under it.
    if (request.contains(QStringLiteral("id"))) {
        throw std::logic_error(std::string(call) + ": a KWin script request may not carry an \"id\" field");
    }
    Lock lock(mutex_);
    const std::int64_t id = next_id_++;
    request.insert(QStringLiteral("id"), static_cast<qint64>(id));
    slots_[id];
    queue_.push_back(std::move(request));
    flush_locked();
    const auto sent = Clock::now();
    for (;;) {
        Slot& slot = slots_.at(id);
        if (slot.answered) break;
        const auto until =
            slot.pending ? slot.pending_since + options_.client_patience : sent + options_.patience;
        if (Clock::now() >= until) {
            if (slot.pending) {
                // The client never drew what KWin asked of it: KWin has acted, the client is silent.
                slot.answered = true;
                break;
            }
            const bool delivered = slot.delivered;
            slots_.erase(id);
            std::erase_if(queue_, [&](const QJsonObject& r) {
                return r.value(QStringLiteral("id")).toInteger() == id;
            });
            throw SystemError(
                call, delivered ? "KWin's script did not answer" : "KWin's script did not ask for it");
        }
        changed_.wait_until(lock, until);
    }
    Slot done = std::move(slots_.at(id));
    slots_.erase(id);
    if (!done.error.empty()) throw SystemError(call, done.error);
    return done.result;
}

void ScriptBridge::flush_locked() {
    if (!held_poll_ || queue_.empty()) return;
    QJsonArray batch;
    for (QJsonObject& r : queue_) {
        auto it = slots_.find(r.value(QStringLiteral("id")).toInteger());
        if (it != slots_.end()) it->second.delivered = true;
        batch.append(std::move(r));
    }
    queue_.clear();
    connection_.send(
        held_poll_->createReply(QString::fromUtf8(QJsonDocument(batch).toJson(QJsonDocument::Compact))));
    held_poll_.reset();
}

void ScriptBridge::take_answer_locked(const QJsonObject& answer) {
    if (answer.contains(QStringLiteral("hello"))) {
        plasma_version_ = answer.value(QStringLiteral("hello")).toInt();
        hello_ = true;
        script_file_.reset();
        return;
    }
    auto it = slots_.find(answer.value(QStringLiteral("id")).toInteger());
    if (it == slots_.end()) return;  // its caller gave up waiting
    Slot& slot = it->second;
    slot.result = answer.value(QStringLiteral("result"));
    if (answer.value(QStringLiteral("pending")).toBool()) {
        slot.pending = true;
        slot.pending_since = Clock::now();
        return;
    }
    if (answer.contains(QStringLiteral("error"))) {
        slot.error = text(answer.value(QStringLiteral("error")).toString());
        if (slot.error.empty()) slot.error = "KWin's script failed";
    }
    slot.answered = true;
}

void ScriptBridge::on_poll(const QDBusMessage& message, const QString& answers) {
    Lock lock(mutex_);
    for (const QJsonValue& a : QJsonDocument::fromJson(answers.toUtf8()).array()) {
        take_answer_locked(a.toObject());
    }
    // Only one Poll is ever held; an older one (the script restarted its loop) is let go empty.
    if (held_poll_) connection_.send(held_poll_->createReply(QStringLiteral("[]")));
    held_poll_ = message;
    held_since_ = Clock::now();
    flush_locked();
    changed_.notify_all();
}

void ScriptBridge::on_notify(const QString& message) {
    const QJsonObject m = QJsonDocument::fromJson(message.toUtf8()).object();
    Lock lock(mutex_);
    if (m.contains(QStringLiteral("event"))) {
        ++events_;
    } else {
        take_answer_locked(m);
    }
    changed_.notify_all();
}

void ScriptBridge::keep_poll_alive() {
    Lock lock(mutex_);
    if (held_poll_ && Clock::now() - held_since_ >= kPollHold) {
        connection_.send(held_poll_->createReply(QStringLiteral("[]")));
        held_poll_.reset();
    }
}

void ScriptBridge::on_kwin_owner(const QString& owner) {
    {
        Lock lock(mutex_);
        kwin_owner_ = owner;
        // The old KWin took its script, and whatever that script was doing, with it.
        held_poll_.reset();
        for (auto& [id, slot] : slots_) {
            if (!slot.delivered || slot.answered) continue;
            slot.error = "KWin went away before its script answered";
            slot.answered = true;
        }
        changed_.notify_all();
    }
    if (!owner.isEmpty() && running_) reload(0);
}

void ScriptBridge::reload(int attempt) {
    if (!running_) return;
    std::unique_ptr<QTemporaryFile> file;
    try {
        file = write_script();
    } catch (const SystemError&) {
        return;  // nothing to load: the requests wait, then fail on their own
    }
    const QString path = file->fileName();
    {
        Lock lock(mutex_);
        script_file_ = std::move(file);
    }
    // Never blocking here: this thread serves the connection, and KWin's answers come through it.
    QDBusMessage load = QDBusMessage::createMethodCall(kKWin, QStringLiteral("/Scripting"),
                                                       QStringLiteral("org.kde.kwin.Scripting"),
                                                       QStringLiteral("loadScript"));
    load.setArguments({path, QString::fromStdString(options_.script_name)});
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(load), endpoint_);
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, endpoint_, [this, attempt](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusMessage reply = w->reply();
            if (reply.type() == QDBusMessage::ErrorMessage) {
                // KWin takes its name on the bus a moment before its scripting object is there (on 5.27
                // the first loadScript after the name appears fails with "No such object path"): asked
                // again after a growing pause, for about 5 s in all.
                constexpr int kAttempts = 10;
                if (attempt + 1 < kAttempts) {
                    QTimer::singleShot(std::chrono::milliseconds(50 << std::min(attempt, 4)), endpoint_,
                                       [this, attempt] { reload(attempt + 1); });
                }
                return;
            }
            if (!running_) return;
            send_without_waiting(kKWin, QStringLiteral("/Scripting"),
                                 QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("start"), {});
        });
}

void ScriptBridge::send_without_waiting(const QString& service, const QString& path, const QString& interface,
                                        const QString& method, const QVariantList& args) noexcept {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(args);
    connection_.send(message);
}

void ScriptBridge::unload_without_waiting() noexcept {
    running_ = false;
    send_without_waiting(kKWin, QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
                         QStringLiteral("unloadScript"), {QString::fromStdString(options_.script_name)});
}

void ScriptBridge::flush_to_bus() noexcept {
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    connection_.call(ping, QDBus::Block, 1000);
}

void ScriptBridge::run_on_bus_thread(const std::function<void()>& work) {
    QMetaObject::invokeMethod(endpoint_, work, Qt::BlockingQueuedConnection);
}

std::uint64_t ScriptBridge::events() const {
    Lock lock(mutex_);
    return events_;
}

std::uint64_t ScriptBridge::wait_for_event_after(std::uint64_t seen, Clock::time_point until) const {
    Lock lock(mutex_);
    changed_.wait_until(lock, until, [&] { return events_ > seen; });
    return events_;
}

}  // namespace krv::platform::kwin

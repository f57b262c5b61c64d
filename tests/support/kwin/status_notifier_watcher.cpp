// The tests' StatusNotifierWatcher and a panel's calls on an item.
#include "support/kwin/status_notifier_watcher.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMetaObject>

#include <atomic>
#include <stdexcept>

namespace krv::test::kwin {

namespace {

// Serves a StatusNotifierWatcher on a private bus connection and plays the panel that clicks its
// items. Registrations arrive as D-Bus calls on the watcher object, which lives on its own thread,
// and go through `add` into the item list; a service leaving the bus takes its items out through
// `remove_service`. Test threads read that list under the mutex or sleep on the condition variable
// until it fills. Calls to an item block the calling thread, while the watcher's thread goes on
// answering the bus.
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");

// Qt keeps connections by name for the whole process and hands back the existing one for a name in
// use, so each watcher takes a new number: the first gets "...-0", the next "...-1".
std::atomic<int> watcher_count{0};

}  // namespace

// Service and path are joined without a separator: {":1.42", "/StatusNotifierItem"} becomes
// ":1.42/StatusNotifierItem".
QStringList WatcherObject::registered_items() const {
    QStringList out;
    for (const NotifierItem& item : owner_.items())
        out << QString::fromStdString(item.service + item.path);
    return out;
}

void WatcherObject::RegisterStatusNotifierItem(const QString& service) {
    // An item names either its bus name (its object then at /StatusNotifierItem) or its object path on
    // the caller's connection.
    NotifierItem item;
    if (service.startsWith(QLatin1Char('/'))) {
        // A bare path such as "/tray/1" carries no bus name, so the sender of the D-Bus call being
        // handled supplies it; `message()` has that only during such a call.
        item = {message().service().toStdString(), service.toStdString()};
    } else {
        item = {service.toStdString(), "/StatusNotifierItem"};
    }
    // Listed before the signal goes out, so a listener that reads the property in response already
    // finds the item.
    owner_.add(item);
    emit StatusNotifierItemRegistered(QString::fromStdString(item.service + item.path));
}

// The host's name is not kept: `host_registered` answers true regardless.
void WatcherObject::RegisterStatusNotifierHost(const QString&) {
    emit StatusNotifierHostRegistered();
}

StatusNotifierWatcher::StatusNotifierWatcher(const std::string& bus_address)
    : connection_name_(QStringLiteral("krv-status-notifier-watcher-%1").arg(watcher_count.fetch_add(1))),
      connection_(QDBusConnection::connectToBus(QString::fromStdString(bus_address), connection_name_)) {
    if (!connection_.isConnected()) throw std::runtime_error("the watcher cannot reach the bus");
    thread_.setObjectName(QStringLiteral("krv-test-sni-watcher"));
    thread_.start();
    object_ = new WatcherObject(*this);
    // Must come from the thread that created the object, and before anything gives it a child or a
    // registration.
    object_->moveToThread(&thread_);
    // Deletes the object as its thread ends, and the service watcher with it, as its child.
    QObject::connect(&thread_, &QThread::finished, object_, &QObject::deleteLater);
    // Qt D-Bus relays an object's signals through a child it gives the object when it is registered, so
    // the object is registered from its own thread. An item whose program leaves the bus leaves the
    // notification area.
    bool exported = false;
    // Blocks until the lambda has run on `thread_`, which keeps the reference to `exported` valid
    // and its result ready for the check below. The thread must already be running, or this would
    // wait forever.
    QMetaObject::invokeMethod(
        object_,
        [this, &exported] {
            // Created here because a QObject child must belong to its parent's thread.
            auto* gone = new QDBusServiceWatcher(object_);
            gone->setConnection(connection_);
            gone->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
            QObject::connect(gone, &QDBusServiceWatcher::serviceUnregistered, object_,
                             [this](const QString& service) { remove_service(service); });
            // Each item's service is watched once it registers.
            gone->setObjectName(QStringLiteral("items"));
            exported = connection_.registerObject(QStringLiteral("/StatusNotifierWatcher"), object_,
                                                  QDBusConnection::ExportAllSlots |
                                                      QDBusConnection::ExportAllSignals |
                                                      QDBusConnection::ExportAllProperties);
        },
        Qt::BlockingQueuedConnection);
    // The name is taken after the object is exported, so whoever sees the name appear can call the
    // object at once.
    if (!exported || !connection_.registerService(kWatcherService)) {
        // A throwing constructor runs no destructor, and destroying a QThread that still runs
        // aborts the program, so the thread is ended here.
        thread_.quit();
        thread_.wait();
        QDBusConnection::disconnectFromBus(connection_name_);
        throw std::runtime_error("the watcher cannot take org.kde.StatusNotifierWatcher");
    }
    // A panel's host registers at once; its signal tells items started before the watcher to register.
    QMetaObject::invokeMethod(object_, [this] { emit object_->StatusNotifierHostRegistered(); });
}

// The name goes first, so that new callers stop finding the watcher. Waiting for the thread
// ensures that no handler still uses the list or the mutex when the members are destroyed.
StatusNotifierWatcher::~StatusNotifierWatcher() {
    connection_.unregisterService(kWatcherService);
    connection_.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    thread_.quit();
    thread_.wait();
    QDBusConnection::disconnectFromBus(connection_name_);
}

void StatusNotifierWatcher::add(const NotifierItem& item) {
    if (auto* gone = object_->findChild<QDBusServiceWatcher*>(QStringLiteral("items")))
        gone->addWatchedService(QString::fromStdString(item.service));
    std::lock_guard lock(mutex_);
    // An item that registers again is listed once, and moves to the end.
    std::erase(items_, item);
    items_.push_back(item);
    changed_.notify_all();
}

void StatusNotifierWatcher::remove_service(const QString& service) {
    std::vector<NotifierItem> dropped;
    {
        std::lock_guard lock(mutex_);
        for (const NotifierItem& item : items_) {
            if (item.service == service.toStdString()) dropped.push_back(item);
        }
        std::erase_if(items_,
                      [&](const NotifierItem& item) { return item.service == service.toStdString(); });
        changed_.notify_all();
    }
    // Emitted after the lock is released: the mutex is not recursive, so a directly connected
    // handler that called `items()` would otherwise deadlock.
    for (const NotifierItem& item : dropped)
        emit object_->StatusNotifierItemUnregistered(QString::fromStdString(item.service + item.path));
}

std::vector<NotifierItem> StatusNotifierWatcher::items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

std::optional<NotifierItem> StatusNotifierWatcher::wait_for_item(
    std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(mutex_);
    // The condition is checked before sleeping and after each wake-up, so an item already present
    // returns at once and a removal that empties the list does not end the wait.
    if (!changed_.wait_until(lock, deadline, [&] { return !items_.empty(); })) return std::nullopt;
    return items_.front();
}

// Waits up to 10000 ms for the reply; a timeout comes back as an error message too, and so throws.
void StatusNotifierWatcher::call_item(const NotifierItem& item, const char* method, int x, int y) {
    QDBusMessage m = QDBusMessage::createMethodCall(QString::fromStdString(item.service),
                                                    QString::fromStdString(item.path), kItemInterface,
                                                    QString::fromLatin1(method));
    m.setArguments({x, y});
    const QDBusMessage reply = connection_.call(m, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw std::runtime_error(std::string(method) + ": " + reply.errorMessage().toStdString());
}

void StatusNotifierWatcher::activate(const NotifierItem& item, int x, int y) {
    call_item(item, "Activate", x, y);
}

void StatusNotifierWatcher::context_menu(const NotifierItem& item, int x, int y) {
    call_item(item, "ContextMenu", x, y);
}

std::string StatusNotifierWatcher::tool_tip_title(const NotifierItem& item) {
    QDBusMessage m = QDBusMessage::createMethodCall(
        QString::fromStdString(item.service), QString::fromStdString(item.path),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    m.setArguments({kItemInterface, QStringLiteral("ToolTip")});
    const QDBusMessage reply = connection_.call(m, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty())
        throw std::runtime_error("ToolTip: " + reply.errorMessage().toStdString());
    // (icon name, icon pixmaps a(iiay), title, text)
    const QDBusArgument tip =
        reply.arguments().front().value<QDBusVariant>().variant().value<QDBusArgument>();
    QString icon_name;
    QString title;
    tip.beginStructure();
    tip >> icon_name;
    tip.beginArray();
    // The pixmaps are read only to be discarded: a QDBusArgument is read strictly in order, so the
    // title is reachable only once the array before it is consumed.
    while (!tip.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray pixels;
        tip.beginStructure();
        tip >> width >> height >> pixels;
        tip.endStructure();
    }
    tip.endArray();
    tip >> title;
    tip.endStructure();
    return title.toStdString();
}

}  // namespace krv::test::kwin

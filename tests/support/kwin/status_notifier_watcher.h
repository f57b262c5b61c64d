// A panel's part of the notification area in the tests' Plasma session: a StatusNotifierWatcher of our
// own that items register with, and the calls a panel makes on an item when it is clicked.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace krv::test::kwin {

class StatusNotifierWatcher;

// The D-Bus object of org.kde.StatusNotifierWatcher at /StatusNotifierWatcher, as a panel's watcher
// (kded's, in Plasma) serves it: items and hosts register, the watcher says so in its signals and
// properties, and an item whose owner leaves the bus is dropped. It counts a host (the panel) as there.
class WatcherObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registered_items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ host_registered)
    Q_PROPERTY(int ProtocolVersion READ protocol_version)

  public:
    explicit WatcherObject(StatusNotifierWatcher& owner) : owner_(owner) {}

    QStringList registered_items() const;
    bool host_registered() const { return true; }
    int protocol_version() const { return 0; }

  public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service);
    void RegisterStatusNotifierHost(const QString& service);

  Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

  private:
    StatusNotifierWatcher& owner_;
};

// One registered item: the bus name that serves it and its object path.
struct NotifierItem {
    std::string service;
    std::string path;
    friend bool operator==(const NotifierItem&, const NotifierItem&) = default;
};

// The watcher on a bus connection and thread of its own, from construction to destruction. The panel's
// calls go to an item over that connection and wait for its answer.
class StatusNotifierWatcher {
  public:
    // Takes org.kde.StatusNotifierWatcher on the bus at `bus_address`; throws std::runtime_error when
    // another program has it.
    explicit StatusNotifierWatcher(const std::string& bus_address);
    ~StatusNotifierWatcher();
    StatusNotifierWatcher(const StatusNotifierWatcher&) = delete;
    StatusNotifierWatcher& operator=(const StatusNotifierWatcher&) = delete;

    std::vector<NotifierItem> items() const;
    // Waits until an item is registered (or the deadline passes); the first one.
    std::optional<NotifierItem> wait_for_item(std::chrono::steady_clock::time_point deadline) const;

    // What a panel calls on a click: Activate for the left button, ContextMenu for the right one, at
    // the pointer's position. Throws std::runtime_error with the item's error.
    void activate(const NotifierItem& item, int x, int y);
    void context_menu(const NotifierItem& item, int x, int y);
    // The title of the item's tool tip (its ToolTip property).
    std::string tool_tip_title(const NotifierItem& item);

  private:
    friend class WatcherObject;
    void call_item(const NotifierItem& item, const char* method, int x, int y);
    // On the watcher's thread.
    void add(const NotifierItem& item);
    void remove_service(const QString& service);

    QThread thread_;
    QString connection_name_;
    QDBusConnection connection_;
    WatcherObject* object_ = nullptr;  // lives on thread_
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<NotifierItem> items_;
};

}  // namespace krv::test::kwin

// One running Korrivan per state folder: the first start listens on a local socket in the user's runtime
// folder, a later start for the same folder asks it to show its window and ends.
#pragma once

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

class QLocalServer;
class QLocalSocket;

namespace krv::ui {

class InstanceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    enum class Role {
        kPrimary,  // nobody else runs for this folder: we listen and go on starting
        kShown,    // another instance runs for it and has shown its window: end with status 0
    };

    // Claims the folder's instance. `runtime_dir` holds the socket and the short-lived lock (the user's
    // runtime folder in the program; empty: Qt's choice of it). Throws InstanceError when neither
    // listening nor reaching the running instance works.
    SingleInstance(const std::filesystem::path& state_dir, const QString& runtime_dir = {});
    ~SingleInstance() override;

    Role role() const { return role_; }

    // Stops answering and removes the socket (primary only); for a process about to end without
    // running destructors.
    void stop_listening();

    // Called on the event loop each time a later start asks for the window (primary only).
    std::function<void()> on_show;

  private:
    void accept();
    void serve(QLocalSocket* peer);

    Role role_ = Role::kPrimary;
    QString socket_path_;
    std::unique_ptr<QLocalServer> server_;
};

// The socket and lock names' common stem for a folder: "korrivan-" and 16 hex digits of its hash.
QString instance_key(const std::filesystem::path& state_dir);

}  // namespace krv::ui

// One running Korrivan per state folder, through a local socket and a short-lived lock file.
#include "ui/qt/single_instance.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace krv::ui {

namespace {

// The running instance answers from its event loop, which a long restore of many windows can hold
// for seconds; a start that waits this long without an answer gives up.
constexpr int kAnswerPatienceMs = 10'000;
// Longer than a claim can take (asking the running instance included), so that of two starts at the
// same moment the second waits for the first to listen instead of failing.
constexpr int kLockPatienceMs = 15'000;
constexpr qint64 kMaxRequest = 64;
const QByteArray kShowRequest = "show\n";
const QByteArray kShownAnswer = "shown\n";

std::string text(const QString& s) {
    return s.toStdString();
}

// True when an instance listens on `path` and has shown its window; false when nobody listens there.
bool ask_to_show(const QString& path) {
    QLocalSocket socket;
    socket.connectToServer(path);
    // Nobody listening (no file, or a file left by a killed instance) is refused at once.
    if (!socket.waitForConnected(kAnswerPatienceMs)) return false;
    socket.write(kShowRequest);
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(kAnswerPatienceMs)) {
            throw InstanceError("Korrivan already runs for this state folder but does not answer (" +
                                text(path) + "): " + text(socket.errorString()));
        }
    }
    if (socket.readLine(kMaxRequest) != kShownAnswer) {
        throw InstanceError("an unexpected answer came from " + text(path));
    }
    return true;
}

}  // namespace

QString instance_key(const std::filesystem::path& state_dir) {
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(state_dir.string()), QCryptographicHash::Sha256);
    return "korrivan-" + QString::fromLatin1(digest.toHex().left(16));
}

SingleInstance::SingleInstance(const std::filesystem::path& state_dir, const QString& runtime_dir) {
    const QString dir = runtime_dir.isEmpty()
                            ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                            : runtime_dir;
    if (dir.isEmpty()) throw InstanceError("no runtime folder for the instance socket (XDG_RUNTIME_DIR)");
    const QString stem = dir + "/" + instance_key(state_dir);
    socket_path_ = stem + ".sock";

    // Held only while looking for a running instance and starting to listen, so that two starts at the
    // same moment cannot both listen. A start killed meanwhile leaves a lock naming a process that is
    // gone, which QLockFile recognises as stale and takes over.
    QLockFile lock(stem + ".lock");
    if (!lock.tryLock(kLockPatienceMs)) {
        throw InstanceError("cannot take the instance lock " + text(stem) + ".lock" +
                            (lock.error() == QLockFile::LockFailedError ? " (another start holds it)"
                                                                        : " (it cannot be written)"));
    }
    if (ask_to_show(socket_path_)) {
        role_ = Role::kShown;
        return;
    }
    // Nobody answered: a socket file still there was left by an instance that was killed.
    QLocalServer::removeServer(socket_path_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socket_path_)) {
        throw InstanceError("cannot listen on " + text(socket_path_) + ": " + text(server_->errorString()));
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::~SingleInstance() = default;

void SingleInstance::stop_listening() {
    if (server_) server_->close();
}

void SingleInstance::accept() {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] { serve(peer); });
        serve(peer);
    }
}

void SingleInstance::serve(QLocalSocket* peer) {
    if (!peer->canReadLine()) {
        // A peer that sends more than a request without ending the line is not one of ours.
        if (peer->bytesAvailable() > kMaxRequest) peer->abort();
        return;
    }
    if (peer->readLine(kMaxRequest) == kShowRequest) {
        if (on_show) on_show();
        peer->write(kShownAnswer);
    }
    // Closes once the answer is written.
    peer->disconnectFromServer();
}

}  // namespace krv::ui

#include "app/shell/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

#include <cstdio>
#include <unistd.h>

namespace {
constexpr int kConnectMs = 1000;
constexpr char kActivate[] = "activate\n";

// The user's own runtime folder (mode 0700) when there is one, else the
// temporary folder; names carry the user id either way.
QString PrivateFolder() {
  QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) return runtime;
  return QDir::tempPath();
}
}  // namespace

SingleInstance::SingleInstance(QString name) : name_(std::move(name)), folder_(PrivateFolder()) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
}

SingleInstance::~SingleInstance() {
  server_.close();
  if (lock_) lock_->unlock();
}

QString SingleInstance::DefaultName() { return QStringLiteral("pelorin-%1").arg(getuid()); }

QString SingleInstance::LockPath() const { return folder_ + '/' + name_ + ".lock"; }
QString SingleInstance::SocketPath() const { return folder_ + '/' + name_ + ".socket"; }

SingleInstance::Result SingleInstance::Start() {
  lock_ = std::make_unique<QLockFile>(LockPath());
  // The lock lives as long as the program: never stale by age; a lock left by
  // a program that died is recognised by its process id.
  lock_->setStaleLockTime(0);
  if (!lock_->tryLock(0)) {
    if (lock_->error() == QLockFile::LockFailedError) {
      QLocalSocket socket;
      socket.connectToServer(SocketPath());
      if (socket.waitForConnected(kConnectMs)) {
        socket.write(kActivate);
        socket.waitForBytesWritten(kConnectMs);
        socket.disconnectFromServer();
      }
      lock_.reset();
      return Result::AlreadyRunning;
    }
    std::fprintf(stderr, "Cannot create the instance lock %s; running without it.\n",
                 qPrintable(LockPath()));
    lock_.reset();
    return Result::First;
  }
  QLocalServer::removeServer(SocketPath());  // a socket file left by a program that died
  if (!server_.listen(SocketPath())) {
    std::fprintf(stderr, "Cannot listen on %s: %s\n", qPrintable(SocketPath()),
                 qPrintable(server_.errorString()));
  }
  return Result::First;
}

void SingleInstance::OnConnection() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->state() != QLocalSocket::ConnectedState) socket->deleteLater();
    // Any connection to this user's socket is a request to come to the front.
    if (activate_) activate_();
  }
}

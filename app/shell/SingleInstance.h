#pragma once
// Only one Pelorin per user.  The first instance holds a lock file and listens
// on a local socket, both in the user's runtime folder; a later start finds
// the lock held, asks the first instance through the socket to come to the
// front, and ends.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class SingleInstance final : public QObject {
 public:
  enum class Result { First, AlreadyRunning };

  // `name` names the lock and the socket; by default one per user.
  explicit SingleInstance(QString name = DefaultName());
  ~SingleInstance() override;

  static QString DefaultName();

  // Takes the lock (First) or, when another instance holds it, asks that one
  // to come to the front (AlreadyRunning).  When the lock cannot be made at
  // all (a folder without write access) the program runs as First, unguarded.
  Result Start();

  // Called on the GUI thread when a later start asks this instance to come
  // to the front.
  void SetActivateHandler(std::function<void()> handler) { activate_ = std::move(handler); }

  QString LockPath() const;
  QString SocketPath() const;

 private:
  void OnConnection();

  QString name_;
  QString folder_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer server_;
  std::function<void()> activate_;
};

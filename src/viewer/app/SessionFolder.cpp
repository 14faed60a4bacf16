#include "app/SessionFolder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>

namespace zrkview {
namespace {

const char LOCK_NAME[] = ".lock";
const char FOLDER_PREFIX[] = "session-";

// One translation context for the texts of this file.
struct Text {
  Q_DECLARE_TR_FUNCTIONS(zrkview::SessionFolder)
};

}  // namespace

SessionFolder::SessionFolder(QString base) : base_(std::move(base)) {}

SessionFolder::~SessionFolder() { Remove(); }

bool SessionFolder::Make(QString* error) {
  if (!path_.isEmpty()) return true;
  if (!QDir().mkpath(base_)) {
    if (error) *error = Text::tr("无法创建临时文件夹 %1").arg(QDir::toNativeSeparators(base_));
    return false;
  }
  QByteArray pattern = QFile::encodeName(QDir(base_).filePath(
      QString::fromLatin1(FOLDER_PREFIX) + QString::number(getpid()) + QStringLiteral("-XXXXXX")));
  // mkdtemp makes the folder for the user alone.
  if (!mkdtemp(pattern.data())) {
    if (error)
      *error = Text::tr("无法创建临时文件夹 %1：%2")
                   .arg(QDir::toNativeSeparators(base_), QString::fromLocal8Bit(strerror(errno)));
    return false;
  }
  path_ = QFile::decodeName(pattern);
  // Held for the life of the process: a later start that can take it knows the folder is left
  // over from a viewer that ended without removing it.
  const QByteArray lock = QFile::encodeName(QDir(path_).filePath(QString::fromLatin1(LOCK_NAME)));
  lockFd_ = open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ >= 0) flock(lockFd_, LOCK_EX | LOCK_NB);
  return true;
}

QString SessionFolder::NewFolder(const QString& prefix, QString* error) {
  if (!Make(error)) return {};
  const QDir session(path_);
  for (;;) {
    const QString name = prefix + QString::number(++next_);
    if (session.exists(name)) continue;
    if (session.mkdir(name)) return session.filePath(name);
    if (error)
      *error =
          Text::tr("无法创建临时文件夹 %1").arg(QDir::toNativeSeparators(session.filePath(name)));
    return {};
  }
}

void SessionFolder::Remove() {
  if (path_.isEmpty()) return;
  QDir(path_).removeRecursively();
  if (lockFd_ >= 0) close(lockFd_);
  lockFd_ = -1;
  path_.clear();
}

void SessionFolder::ClearStale(const QString& base) {
  if (base.isEmpty()) return;
  const QDir dir(base);
  const QStringList folders =
      dir.entryList({QString::fromLatin1(FOLDER_PREFIX) + QLatin1Char('*')},
                    QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
  for (const QString& name : folders) {
    const QString folder = dir.filePath(name);
    const QByteArray lock =
        QFile::encodeName(QDir(folder).filePath(QString::fromLatin1(LOCK_NAME)));
    const int fd = open(lock.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    bool stale = false;
    if (fd >= 0) {
      stale = flock(fd, LOCK_EX | LOCK_NB) == 0;
      close(fd);
    } else if (errno == ENOENT) {
      // A viewer that died between making the folder and its lock: its process is gone.
      bool ok = false;
      const int pid =
          name.mid(int(strlen(FOLDER_PREFIX))).section(QLatin1Char('-'), 0, 0).toInt(&ok);
      stale = ok && pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
    }
    if (stale) QDir(folder).removeRecursively();
  }
}

}  // namespace zrkview

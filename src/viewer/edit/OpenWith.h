#pragma once

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <memory>
#include <string>
#include <vector>

class QTimer;

namespace zrkview {

class EditFeature;
class MainWindow;

/// "用默认程序打开": the current entry is written, unpacked, into a private folder and
/// opened with the desktop's default program. When that program saves the file, the viewer
/// asks once whether to put it back into the pack, and puts it back as "替换" does.
class OpenWith : public QObject {
  Q_OBJECT
 public:
  OpenWith(MainWindow& window, EditFeature& edit);
  ~OpenWith() override;

  /// The files opened so far, in order (tests).
  QStringList Files() const;
  /// How long a file must stay unchanged after a write before the viewer asks about it: an
  /// editor's save is often several writes, or a new file renamed over the old one.
  void SetQuietTime(int ms) { quietMs_ = ms; }
  /// Forgets every opened file and stops watching them (shut-down).
  void Stop();

 public slots:
  /// The handler of "用默认程序打开".
  void OpenEntry();

 private:
  struct Opened {
    QString file;      // the copy handed to the other program
    QString folder;    // its private folder, watched for files renamed into place
    std::string pack;  // the pack it came from
    std::string name;  // the entry's name (GBK)
    size_t index = 0;  // where the entry was; looked up by name when that changed
    QByteArray hash;   // of the content last put out or asked about
    QByteArray entry;  // of the entry's content as handed out or last put back: a put-back
                       // over anything else would write over another program's change
    QTimer* quiet = nullptr;
    bool recheck = false;  // changed again while a question was open
  };

  void Changed(const QString& path);
  void Check(Opened& opened);
  void PutBack(Opened& opened, const QByteArray& content);
  void Refuse(const QString& text);

  MainWindow& window_;
  EditFeature& edit_;
  QFileSystemWatcher watcher_;
  std::vector<std::unique_ptr<Opened>> opened_;
  int quietMs_ = 400;
  bool asking_ = false;
};

}  // namespace zrkview

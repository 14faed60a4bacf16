#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "app/UiText.h"

namespace zrkview {

class MainWindow;
class PackLoader;

/// Section of Config.ini that holds the recent packs, as keys "1" to "8", newest first. It is
/// a section of its own so that keeping the list never touches another line of the file.
inline const QString SECTION_RECENT = QStringLiteral("最近打开");
/// How many packs the list keeps.
inline constexpr int RECENT_PACK_COUNT = 8;
/// Shown in the empty menu.
inline constexpr UiText RECENT_EMPTY_TEXT = QT_TRANSLATE_NOOP("zrkview", "（无）");
/// First line of the message for a listed pack that is no longer there; the path follows.
inline constexpr UiText RECENT_MISSING_TEXT =
    QT_TRANSLATE_NOOP("zrkview", "找不到这个数据包，已将它从最近打开的列表中删除：");

/// 文件 › 最近打开: the last packs that opened, kept across runs in Config.ini. Choosing one
/// loads it as the open dialog would; one that is gone is dropped from the list with a message.
class RecentPacks : public QObject {
  Q_OBJECT
 public:
  RecentPacks(MainWindow& window, PackLoader& loader);

  /// The listed packs, newest first.
  const QStringList& paths() const { return paths_; }

 public slots:
  /// Puts a pack that has just opened at the top of the list and stores the list.
  void Remember(const QString& path);
  /// Loads the listed pack `path`, or drops it when the file is gone.
  void Open(const QString& path);

 private:
  void ReadList();
  void WriteList();
  void RebuildMenu();

  MainWindow& window_;
  PackLoader& loader_;
  QStringList paths_;
};

}  // namespace zrkview

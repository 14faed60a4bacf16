/*
 * Keeps the recently opened packs in the settings and shows them as a menu, newest first. Choosing
 * an item hands its path to the loader, and a pack that opens comes back through PackOpened to the
 * front of the list. Changes reread the stored list, then write it and rebuild the menu.
 */
#include "browse/RecentPacks.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

#include "app/AppState.h"
#include "app/MainWindow.h"
#include "app/Prompts.h"
#include "browse/PackLoader.h"

namespace zrkview {

RecentPacks::RecentPacks(MainWindow& window, PackLoader& loader)
    : QObject(&window), window_(window), loader_(loader) {
  ReadList();
  RebuildMenu();
  connect(&loader_, &PackLoader::PackOpened, this, &RecentPacks::Remember);
}

void RecentPacks::ReadList() {
  paths_.clear();
  for (int i = 1; i <= RECENT_PACK_COUNT; ++i) {
    const QString path = window_.settings().Read(SECTION_RECENT, QString::number(i));
    if (!path.isEmpty() && !paths_.contains(path)) paths_ << path;
  }
}

void RecentPacks::WriteList() {
  // Every key is written, emptied ones too, so that a shorter list leaves no old entry behind.
  QList<QPair<QString, QString>> values;
  for (int i = 0; i < RECENT_PACK_COUNT; ++i)
    values.append(qMakePair(QString::number(i + 1), i < paths_.size() ? paths_[i] : QString()));
  window_.settings().Write(SECTION_RECENT, values);
}

void RecentPacks::RebuildMenu() {
  QMenu* menu = window_.controls().recentMenu;
  if (!menu) return;
  menu->clear();
  if (paths_.isEmpty()) {
    menu->addAction(RECENT_EMPTY_TEXT)->setEnabled(false);
    return;
  }
  for (int i = 0; i < paths_.size(); ++i) {
    QString label = paths_[i];
    // A single & in a menu label marks the shortcut letter; doubled, it is shown as a plain
    // character.
    label.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QAction* action = menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(label));
    action->setData(paths_[i]);
    const QString path = paths_[i];
    connect(action, &QAction::triggered, this, [this, path] { Open(path); });
  }
}

void RecentPacks::Remember(const QString& path) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  // Another running viewer may have changed the list since it was read.
  ReadList();
  // Removing before prepending moves a known pack up instead of listing it twice: with A, B, C
  // stored, opening C gives C, A, B.
  paths_.removeAll(absolute);
  paths_.prepend(absolute);
  while (paths_.size() > RECENT_PACK_COUNT) paths_.removeLast();
  WriteList();
  RebuildMenu();
}

void RecentPacks::Open(const QString& path) {
  if (window_.state().busy != Busy::Idle) return;
  // Checked before the loader is called, because a load that cannot open its file closes the pack
  // now open.
  if (!QFileInfo(path).isFile()) {
    ReadList();
    paths_.removeAll(path);
    WriteList();
    RebuildMenu();
    window_.prompts().Message(&window_, RECENT_MISSING_TEXT + QLatin1Char('\n') + path);
    return;
  }
  loader_.LoadChosen(path);
}

}  // namespace zrkview

#pragma once

#include <gtest/gtest.h>

#include <QRect>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/MainWindow.h"
#include "support/Fixtures.h"
#include "support/ScriptedPrompts.h"

QT_BEGIN_NAMESPACE
/// Readable QRects and QStrings in test failures.
inline void PrintTo(const QRect& r, std::ostream* os) {
  *os << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
  *os << '"' << l.join("\", \"").toStdString() << '"';
}
QT_END_NAMESPACE

namespace zrkview::test {

/// A main window with scripted prompts, whose settings file, registry file and remarks
/// database all lie in a fresh temporary folder.
class ViewerHarness {
 public:
  ViewerHarness();
  ~ViewerHarness();

  /// The temporary folder and paths inside it.
  const std::filesystem::path& dir() const { return temp_.path(); }
  QString Path(const std::string& name) const;

  /// Writes Config.ini from UTF-8 text, converted to GBK (the file's encoding).
  void WriteConfig(const std::string& utf8Text);
  /// Reads a setting back from Config.ini (UTF-8).
  QString ReadConfig(const QString& section, const QString& key) const;
  /// Writes the Wine registry file.
  void WriteRegistry(const std::string& text);
  /// A registry file whose VellmarPath names `dir`.
  void WriteRegistryGameDir(const std::string& dir);

  /// Creates the window and runs its set-up. Without a stored export directory the set-up
  /// asks for one: queue the answer before.
  MainWindow& Start(bool runSetUp = true);
  /// Shuts the window down and starts a new one on the same files, as a second run of the
  /// program would (the open pack is closed; Config.ini is read again).
  MainWindow& Restart();
  MainWindow& window() { return *window_; }
  MainControls& controls() { return window_->controls(); }

  /// Clicks "载入Data" and waits until the load has listed its entries.
  void ClickLoadAndWait();
  /// Waits until a running load has listed its entries; false on time-out.
  bool WaitForListing(int timeoutMs = 20000);
  /// Entry names (UTF-8) as the main list shows them.
  QStringList MainListNames() const;
  /// Column `column` of the main list's row `row`.
  QString MainListText(int row, int column) const;

  AppState state;
  ScriptedPrompts prompts;
  ViewerOptions options;
  std::vector<QUrl> openedUrls;
  bool openUrlWorks = true;  ///< whether a browser takes the address
  std::vector<QStringList> startedPrograms;
  bool startWorks = true;  ///< whether a started program starts
  /// Files opened with their default program, and whether such a program is found.
  std::vector<QUrl> openedFiles;
  bool openFileWorks = true;

 private:
  zrk::test::TempDir temp_;
  std::unique_ptr<MainWindow> window_;
  int listed_ = 0;
};

/// A small pack of named text entries (UTF-8 names, stored as GBK).
void WriteTextPack(const std::filesystem::path& path, const std::vector<std::string>& utf8Names);

/// The GBK form of a UTF-8 text.
std::string Gbk(const std::string& utf8);

}  // namespace zrkview::test

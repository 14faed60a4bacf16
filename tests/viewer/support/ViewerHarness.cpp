/*
 * Runs a real main window against files in a temporary folder, with prompts and outside programs
 * replaced by recorders. A test writes its files and queues its answers first, then calls Start,
 * which builds the window and runs set-up. window() and controls() may be used only after that.
 * Listings are counted through the PackListed signal, and the waiting methods rely on that count.
 */
#include "support/ViewerHarness.h"

#include <QAbstractItemModel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include "core/names/Gbk.h"
#include "core/text/IniFile.h"

namespace zrkview::test {

// A text that can't be converted marks the test as failed but doesn't stop it; the caller goes on
// with an empty string.
std::string Gbk(const std::string& utf8) {
  auto gbk = zrk::Utf8TextToGbk(utf8);
  EXPECT_TRUE(gbk.ok()) << utf8;
  return gbk ? *gbk : std::string();
}

// Names are stored as GBK but the contents keep the UTF-8 name, so entry "a" holds "content of a".
void WriteTextPack(const std::filesystem::path& path, const std::vector<std::string>& utf8Names) {
  std::vector<std::pair<std::string, zrk::Bytes>> entries;
  for (const std::string& name : utf8Names)
    entries.emplace_back(Gbk(name), zrk::test::ToBytes("content of " + name));
  zrk::test::WritePackFile(path, entries);
}

ViewerHarness::ViewerHarness() {
  options.configPath = Path("Config.ini");
  options.registryPath = Path("user.reg");
  options.remarksPath = Path("note");
  // The callbacks capture `this` and read their result flag at the time of the call, so a test can
  // change openUrlWorks, startWorks or openFileWorks after Start.
  options.openUrl = [this](const QUrl& url) {
    openedUrls.push_back(url);
    return openUrlWorks;
  };
  options.startDetached = [this](const QString& program, const QStringList& args) {
    startedPrograms.push_back(QStringList{program} + args);
    return startWorks;
  };
  options.openFile = [this](const QUrl& url) {
    openedFiles.push_back(url);
    return openFileWorks;
  };
  options.tempDir = Path("temp");
}

ViewerHarness::~ViewerHarness() {
  // The window works on `state` and `prompts`, so it is shut down and destroyed while both still
  // exist. The check covers a harness that was never started.
  if (window_) window_->ShutDown();
  window_.reset();
}

QString ViewerHarness::Path(const std::string& name) const {
  return QString::fromStdString((temp_.path() / name).string());
}

void ViewerHarness::WriteConfig(const std::string& utf8Text) {
  zrk::test::WriteFile(temp_.path() / "Config.ini", Gbk(utf8Text));
}

QString ViewerHarness::ReadConfig(const QString& section, const QString& key) const {
  const std::string gbk = zrk::IniFile::Read(temp_.path() / "Config.ini",
                                             Gbk(section.toStdString()), Gbk(key.toStdString()));
  return QString::fromStdString(zrk::GbkToUtf8(gbk));
}

void ViewerHarness::WriteRegistry(const std::string& text) {
  zrk::test::WriteFile(temp_.path() / "user.reg", text);
}

void ViewerHarness::WriteRegistryGameDir(const std::string& dir) {
  std::string escaped;
  for (char c : dir) {
    // Backslashes and quotes are escaped as in the registry file format: C:\Games is written as
    // C:\\Games.
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  WriteRegistry(
      "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21\n\n"
      "[Software\\\\Kestrix\\\\VellmarClient] 1700000000\n#time=1d9a\n"
      "\"VellmarPath\"=\"" +
      escaped + "\"\n");
}

MainWindow& ViewerHarness::Start(bool runSetUp) {
  window_ = std::make_unique<MainWindow>(state, prompts, options);
  // Connected before SetUp, so a listing made during set-up is counted too.
  QObject::connect(window_.get(), &MainWindow::PackListed, [this] { ++listed_; });
  if (runSetUp) window_->SetUp();
  return *window_;
}

MainWindow& ViewerHarness::Restart() {
  if (window_) window_->ShutDown();
  window_.reset();
  // `state` outlives the window, so its pack must be closed by hand before the next start; its
  // entries stay.
  state.ClosePackKeepEntries();
  return Start();
}

bool ViewerHarness::WaitForListing(int timeoutMs) {
  // The count is compared with its value at entry, since an earlier load has already raised it:
  // after one listing, the wait ends at two. When no load is running, the answer is true at once.
  const int before = listed_;
  if (state.busy != Busy::Loading) return true;
  return QTest::qWaitFor([&] { return listed_ > before; }, timeoutMs);
}

void ViewerHarness::ClickLoadAndWait() {
  QTest::mouseClick(controls().loadButton, Qt::LeftButton);
  ASSERT_TRUE(WaitForListing());
}

QStringList ViewerHarness::MainListNames() const {
  QStringList names;
  QAbstractItemModel* model = window_->controls().mainList->model();
  for (int r = 0; r < model->rowCount(); ++r) names << model->index(r, 0).data().toString();
  return names;
}

QString ViewerHarness::MainListText(int row, int column) const {
  return window_->controls().mainList->model()->index(row, column).data().toString();
}

}  // namespace zrkview::test

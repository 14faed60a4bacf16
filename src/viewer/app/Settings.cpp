/*
 * Translates between Qt strings and the GBK bytes of the profile file, and leaves the file work to
 * zrk::IniFile. Nothing is cached: each call goes back to path_. Both forms of Write convert their
 * values before they touch the disk.
 */
#include "app/Settings.h"

#include <QDir>
#include <QFileInfo>

#include "core/names/Gbk.h"
#include "core/text/IniFile.h"

namespace zrkview {
namespace {

// Text that GBK cannot hold becomes an empty string here, so this serves section and key names
// only; Write converts values itself to notice the failure.
std::string ToGbk(const QString& s) {
  auto gbk = zrk::Utf8TextToGbk(s.toStdString());
  return gbk ? *gbk : std::string();
}

std::filesystem::path ToPath(const QString& s) { return std::filesystem::path(s.toStdString()); }

}  // namespace

Settings::Settings(QString path) : path_(std::move(path)) {}

QString Settings::Read(const QString& section, const QString& key) const {
  const std::string gbk = zrk::IniFile::Read(ToPath(path_), ToGbk(section), ToGbk(key));
  // Strict decoding first; bytes that are not valid GBK fall back to the lossy form.
  auto utf8 = zrk::GbkTextToUtf8(gbk);
  return QString::fromStdString(utf8 ? *utf8 : zrk::GbkToUtf8Lossy(gbk));
}

bool Settings::Write(const QString& section, const QString& key, const QString& value) {
  auto gbkValue = zrk::Utf8TextToGbk(value.toStdString());
  if (!gbkValue) return false;
  QDir().mkpath(QFileInfo(path_).absolutePath());
  return zrk::IniFile::Write(ToPath(path_), ToGbk(section), ToGbk(key), *gbkValue).ok();
}

bool Settings::Write(const QString& section, const QList<QPair<QString, QString>>& values) {
  std::vector<std::pair<std::string, std::string>> gbk;
  for (const auto& [key, value] : values) {
    auto gbkValue = zrk::Utf8TextToGbk(value.toStdString());
    // Pairs collected earlier are dropped too, since the file is written only after the loop.
    if (!gbkValue) return false;
    gbk.emplace_back(ToGbk(key), *gbkValue);
  }
  QDir().mkpath(QFileInfo(path_).absolutePath());
  return zrk::IniFile::Write(ToPath(path_), ToGbk(section), gbk).ok();
}

}  // namespace zrkview

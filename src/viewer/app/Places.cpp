#include "app/Places.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace zrkview {
namespace {

// An XDG base directory: the variable when it holds an absolute path (a relative one is to be
// ignored), else its default below the home folder.
QString BaseDir(const QProcessEnvironment& env, const char* variable, const QString& home,
                const char* fallback) {
  const QString value = env.value(QString::fromLatin1(variable));
  if (!value.isEmpty() && QDir::isAbsolutePath(value)) return value;
  return QDir(home).filePath(QString::fromLatin1(fallback));
}

}  // namespace

Places ChoosePlaces(const QString& programDir, const QProcessEnvironment& env,
                    const QString& home) {
  const QString beside =
      programDir.isEmpty() ? QString() : QDir(programDir).filePath(QStringLiteral("Config.ini"));
  if (!beside.isEmpty() && QFileInfo(beside).isFile())
    return {beside, QStringLiteral("note"), QString()};
  const QString app = QStringLiteral("zrkview");
  return {QDir(BaseDir(env, "XDG_CONFIG_HOME", home, ".config"))
              .filePath(app + QStringLiteral("/Config.ini")),
          QDir(BaseDir(env, "XDG_DATA_HOME", home, ".local/share"))
              .filePath(app + QStringLiteral("/note")),
          QDir(BaseDir(env, "XDG_CACHE_HOME", home, ".cache")).filePath(app)};
}

QString TempDirFor(const Places& places) {
  if (!places.cacheDir.isEmpty()) return QDir(places.cacheDir).filePath(QStringLiteral("temp"));
  // A portable viewer keeps its files in the current folder, as it does the sound cache.
  return QDir::current().absoluteFilePath(QStringLiteral("zrkview-temp"));
}

QString DefaultTempDir() { return TempDirFor(DefaultPlaces()); }

Places DefaultPlaces() {
  return ChoosePlaces(QCoreApplication::applicationDirPath(),
                      QProcessEnvironment::systemEnvironment(), QDir::homePath());
}

}  // namespace zrkview

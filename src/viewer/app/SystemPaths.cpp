/*
 * Locates the game through wine's registry file: which file to read, the directory recorded in it,
 * and that directory as a host path. An empty registryPath means the default user registry
 * throughout. Pass the same registryPath to each call, because HostDir takes the wine prefix from
 * it.
 */
#include "app/SystemPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/Texts.h"
#include "core/text/RegistryFile.h"

namespace zrkview {

QString RegistryFilePath(const QString& registryPath) {
  if (!registryPath.isEmpty()) return registryPath;
  return QFile::decodeName(zrk::RegistryFile::DefaultUserRegistry().string().c_str());
}

QString ReadGameDirFromRegistry(const QString& registryPath) {
  const std::string file = QFile::encodeName(RegistryFilePath(registryPath)).toStdString();
  auto value = zrk::RegistryFile::ReadString(file, REGISTRY_KEY, REGISTRY_VALUE);
  return value ? QString::fromStdString(*value) : QString();
}

QString HostDir(const QString& dir, const QString& registryPath) {
  if (dir.startsWith(QLatin1Char('/'))) return dir;
  // The prefix is the folder holding the registry file: "/home/u/.wine/user.reg" gives
  // "/home/u/.wine".
  const QString prefix = QFileInfo(RegistryFilePath(registryPath)).absolutePath();
  return QString::fromStdString(zrk::RegistryFile::WindowsPathToUnix(
      QFile::encodeName(prefix).toStdString(), dir.toStdString()));
}

QString PackPathIn(const QString& installDir, const QString& registryPath) {
  // Without this check an empty directory would still yield a path ending in Data.zrk.
  if (installDir.isEmpty()) return {};
  return QDir(HostDir(installDir, registryPath)).filePath(QStringLiteral("Data.zrk"));
}

}  // namespace zrkview

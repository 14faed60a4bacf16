#pragma once

#include <QString>

namespace zrkview {

/// The Wine registry file in use: `registryPath`, or $WINEPREFIX/user.reg (~/.wine/user.reg).
QString RegistryFilePath(const QString& registryPath);

/// The game's directory as the registry records it (for example C:\Games\Vellmar); empty
/// when the file, key or value is missing.
QString ReadGameDirFromRegistry(const QString& registryPath);

/// A directory as this system reaches it: a Windows drive path is mapped into the Wine
/// prefix of the registry file; any other path is kept.
QString HostDir(const QString& dir, const QString& registryPath);

/// The pack in an installation directory; empty when the directory is empty.
QString PackPathIn(const QString& installDir, const QString& registryPath);

}  // namespace zrkview

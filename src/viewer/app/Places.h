#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace zrkview {

/// Where the viewer keeps the files it writes outside the pack.
struct Places {
  QString configPath;   ///< Config.ini
  QString remarksPath;  ///< the remarks database `note`
  QString cacheDir;     ///< the folder of the sound cache files; empty means the current one
};

/// The places of an installed or a portable viewer. A Config.ini that already lies in
/// `programDir` means portable use, as with the Windows tool: settings there, `note` and the
/// cache files in the current folder. Otherwise the XDG base directories of `env` are used
/// (with their defaults below `home`), so that nothing is written into the program's folder.
Places ChoosePlaces(const QString& programDir, const QProcessEnvironment& env, const QString& home);

/// The folder below which the viewer makes its private folders of files handed to other
/// programs: beside the sound cache, in the current folder for a portable viewer.
QString TempDirFor(const Places& places);

/// TempDirFor this process's places.
QString DefaultTempDir();

/// ChoosePlaces for this process: its executable's folder, environment and home.
Places DefaultPlaces();

}  // namespace zrkview

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zrk {

/// Reads string values from a Wine registry file (`user.reg`), where Wine keeps the
/// current user's registry. Read only.
namespace RegistryFile {

/// The string value `value` of `key` (for example "Software\\Kestrix\\VellmarClient", one
/// backslash between parts), as UTF-8. Key and value names match without regard to ASCII
/// case. An expandable string has its %VARIABLES% expanded from the environment. Nothing
/// when the file, key or value is missing or the value is not a string.
[[nodiscard]] std::optional<std::string> ReadString(const std::filesystem::path& file,
                                                    std::string_view key, std::string_view value);

/// The same, from the text of a registry file.
[[nodiscard]] std::optional<std::string> ReadStringFromText(std::string_view text,
                                                            std::string_view key,
                                                            std::string_view value);

/// The registry file of the current user: $WINEPREFIX/user.reg, or ~/.wine/user.reg.
[[nodiscard]] std::filesystem::path DefaultUserRegistry();

/// Maps a Windows drive path such as C:\Games\Vellmar into the prefix's dosdevices folder
/// (PREFIX/dosdevices/c:/Games/Vellmar). Any other path is returned with its backslashes
/// turned into slashes.
[[nodiscard]] std::string WindowsPathToUnix(const std::filesystem::path& prefix,
                                            std::string_view windowsPath);

}  // namespace RegistryFile
}  // namespace zrk

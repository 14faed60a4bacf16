#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/Result.h"

namespace zrk {

/// A Windows profile file (`Config.ini`) in GBK, read and written the way the Windows
/// profile-string functions do: a missing file, section or key reads as empty; section and
/// key names match without regard to ASCII case; values lose surrounding blanks and one pair
/// of surrounding quotes; a write keeps the rest of the file and its line endings.
namespace IniFile {

/// The value of `key` in `section` (both GBK), or empty.
[[nodiscard]] std::string Read(const std::filesystem::path& file, std::string_view section,
                               std::string_view key);

/// The value of `key` in `section` from the text of a profile file.
[[nodiscard]] std::string ReadFromText(std::string_view text, std::string_view section,
                                       std::string_view key);

/// The text of a profile file after setting `key` in `section` to `value`, creating the
/// section or key as needed. A value with a line break is refused.
[[nodiscard]] Result<std::string> WriteToText(std::string_view text, std::string_view section,
                                              std::string_view key, std::string_view value);

/// Sets `key` in `section` to `value`, creating the file, section or key as needed. The
/// file is replaced whole, so a failed write leaves the old file.
Status Write(const std::filesystem::path& file, std::string_view section, std::string_view key,
             std::string_view value);

/// Sets several keys of one section in a single replacement of the file, so that a list kept
/// as numbered keys is never seen half written. Lines outside those keys stay as they were.
Status Write(const std::filesystem::path& file, std::string_view section,
             const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace IniFile
}  // namespace zrk

#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/base/Result.h"

namespace zrk {

/// The part of a GBK entry name after its last backslash; the whole name when it has none.
std::string_view EntryFileName(std::string_view name);

/// The part of a GBK entry name after its last dot, case unchanged; the whole name when it
/// has none. Callers lower-case it before comparing.
std::string_view EntryExtension(std::string_view name);

/// Creates every missing directory of `path`. Returns -1 when the path is blank or a level
/// cannot be made (then removing only the levels this call made), 0 when the directory
/// already existed, 1 when missing levels were created. On -1, errno says why (ENOTDIR when
/// a file stands where a folder belongs).
int CreateDirectoryChain(const std::filesystem::path& path);

/// Refuses a new entry name (GBK) that holds a control byte (0x00-0x1F, 0x7F): such a name
/// hides in lists and acts on terminals. The message names the byte as "%XX". Also used for
/// one folder component; a whole new name goes through MakeNewEntryName.
Status CheckNewEntryName(std::string_view name);

/// How a new entry name takes the letters A-Z.
enum class LetterCase {
  Lower,  ///< a-z, as the game's own tools store names
  Keep,   ///< as given (a file's name as it is on disk)
};

/// The one rule for a new entry name (GBK), whatever makes it (add, mv, create, sync, the
/// mount, the window): the name to store, A-Z lower-cased unless `letters` is Keep. Refused,
/// with the reason, when it holds a control byte, is longer than a record holds (260 bytes),
/// or is a name that unpack refuses to write (the reason is unpack's own): an empty name or
/// component, a "." or ".." component, an absolute or drive path, a drive component such as
/// "c:", a trailing backslash or slash.
Result<std::string> MakeNewEntryName(std::string_view gbk, LetterCase letters = LetterCase::Lower);

/// How exported entries are laid out below the output folder.
enum class ExportLayout {
  Tree,  ///< keep the entry's folders: ..\data\ui\a.png goes to base/data/ui/a.png
  Flat,  ///< the file name alone: ..\data\ui\a.png goes to base/a.png
};

/// The path below `baseDir` where entry `name` (GBK) is written, with every component in
/// UTF-8. Refuses, with the reason, a name whose path would leave `baseDir`: a ".." or "."
/// component, an absolute or drive path, a component that starts with a drive ("c:"), an
/// empty component, or no file name. Touches nothing on disk.
Result<std::filesystem::path> EntryOutputPath(const std::filesystem::path& baseDir,
                                              std::string_view name, ExportLayout layout);

/// The components (GBK, as views into `name`) of the path below the output folder where the
/// tree layout writes entry `name`: EntryOutputPath's rules and refusals without building a
/// path, for callers that place every name of a large pack.
Status EntryPathComponents(std::string_view name, std::vector<std::string_view>& parts);

/// EntryOutputPath, after which the directories on the way are created.
Result<std::filesystem::path> OutputPathForEntry(const std::filesystem::path& baseDir,
                                                 std::string_view name,
                                                 ExportLayout layout = ExportLayout::Tree);

}  // namespace zrk

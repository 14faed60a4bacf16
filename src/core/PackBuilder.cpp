#include "core/PackBuilder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "core/EntryTable.h"
#include "core/FileIo.h"
#include "core/Gbk.h"
#include "core/PayloadCodec.h"

namespace zrk {
namespace {

// Lays out a pack whose contents come one entry at a time from `next`.
Status WritePackStreamed(const std::filesystem::path& path, size_t count,
                         const std::function<Result<NewEntry>(size_t)>& next,
                         const ProgressFn& progress) {
  if (count > size_t(std::numeric_limits<int32_t>::max() / PACK_RECORD_SIZE))
    return Error{"too many entries for one pack"};
  AtomicFile file(path);
  if (Status s = file.Open(); !s) return s;
  const int64_t directoryEnd = PACK_DIRECTORY_OFFSET + int64_t(count) * PACK_RECORD_SIZE;
  Bytes directory(size_t(directoryEnd), 0);
  WriteLE32(directory.data() + PACK_COUNT_OFFSET, int32_t(count));
  int64_t offset = directoryEnd;
  for (size_t i = 0; i < count; ++i) {
    auto entry = next(i);
    if (!entry) return entry.failure();
    if (entry->name.empty() || entry->name.size() > PACK_NAME_SIZE)
      return Error{"the name \"" + GbkToUtf8(entry->name) + "\" is " +
                   std::to_string(entry->name.size()) + " bytes long; a pack name holds 1 to 260"};
    const auto body = MakeStoredBody(entry->content);
    if (!body) return Error{"cannot compress " + GbkToUtf8(entry->name)};
    if (offset + int64_t(body->stored.size()) > std::numeric_limits<int32_t>::max())
      return Error{
          "the pack would grow past 2 GiB (2^31 - 1 bytes), which its directory cannot address"};
    uint8_t* rec = directory.data() + PACK_DIRECTORY_OFFSET + int64_t(i) * PACK_RECORD_SIZE;
    std::memcpy(rec, entry->name.data(), entry->name.size());
    WriteLE32(rec + RECORD_BODY_OFFSET, int32_t(offset));
    WriteLE32(rec + RECORD_STORED_SIZE, int32_t(body->stored.size()));
    WriteLE32(rec + RECORD_UNPACKED_SIZE, body->unpackedSize);
    if (Status s = file.WriteAt(offset, body->stored); !s) return s;
    offset += int64_t(body->stored.size());
    if (progress && !progress(i + 1, count)) return Error{"cancelled", ErrorKind::Cancelled};
  }
  if (Status s = file.WriteAt(0, directory); !s) return s;
  return file.Commit();
}

}  // namespace

Status WritePack(const std::filesystem::path& path, const std::vector<NewEntry>& entries) {
  return WritePackStreamed(path, entries.size(),
                           [&](size_t i) -> Result<NewEntry> { return entries[i]; }, {});
}

Status CreatePackFromFolder(const std::filesystem::path& packPath,
                            const std::filesystem::path& folder, const ProgressFn& progress) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return Error{"not a folder: " + folder.string()};
  std::vector<std::filesystem::path> files;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  if (ec) return Error{"cannot read the folder " + folder.string() + ": " + ec.message()};
  std::sort(files.begin(), files.end());

  std::vector<std::string> names;
  names.reserve(files.size());
  for (const auto& f : files) {
    std::string rel = f.lexically_relative(folder).generic_string();
    std::replace(rel.begin(), rel.end(), '/', '\\');
    auto gbk = Utf8ToGbk("..\\" + rel);
    if (!gbk) return Error{f.string() + ": " + gbk.error()};
    names.push_back(std::move(*gbk));
  }
  return WritePackStreamed(
      packPath, files.size(),
      [&](size_t i) -> Result<NewEntry> {
        auto content = ReadWholeFile(files[i]);
        if (!content) return content.failure();
        return NewEntry{names[i], std::move(*content)};
      },
      progress);
}

}  // namespace zrk

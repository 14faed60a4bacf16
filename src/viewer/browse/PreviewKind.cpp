#include "browse/PreviewKind.h"

#include <string>

#include "core/EntryNames.h"
#include "core/Gbk.h"

namespace zrkview {

PreviewChoice ChoosePreview(std::string_view gbkName, bool imagesOn, bool soundsOn) {
  std::string ext(zrk::EntryExtension(gbkName));
  // Only ASCII is lowered: a trail byte of a GBK character may lie in A-Z and must stay.
  for (size_t i = 0; i < ext.size(); i += zrk::GbkCharLength(ext, i))
    if (ext[i] >= 'A' && ext[i] <= 'Z') ext[i] = char(ext[i] - 'A' + 'a');

  // Tested in this order; the first extension that matches decides.
  struct Row {
    const char* ext;
    PreviewKind kind;
    const char* cache;
  };
  static constexpr Row ROWS[] = {
      {"ogg", PreviewKind::Sound, "Cache.ogg"}, {"wav", PreviewKind::Sound, "Cache.wav"},
      {"tga", PreviewKind::Image, nullptr},     {"dds", PreviewKind::Image, nullptr},
      {"bmp", PreviewKind::Image, nullptr},     {"png", PreviewKind::Image, nullptr},
      {"jpg", PreviewKind::Image, nullptr},     {"mp3", PreviewKind::Sound, "Cache.mp3"},
  };
  for (const Row& row : ROWS) {
    if (ext != row.ext) continue;
    const bool on = row.kind == PreviewKind::Sound ? soundsOn : imagesOn;
    if (!on) return {};
    return {row.kind, QString::fromLatin1(row.ext),
            row.cache ? QString::fromLatin1(row.cache) : QString()};
  }
  return {};
}

}  // namespace zrkview

/*
 * Maps an entry's name to its preview through one fixed table of extensions, keeping no state, so
 * the same name and switches give the same answer.
 */
#include "browse/PreviewKind.h"

#include <string>

#include "core/names/EntryNames.h"
#include "core/names/Gbk.h"

namespace zrkview {

PreviewChoice ChoosePreview(std::string_view gbkName, bool imagesOn, bool soundsOn) {
  const std::string ext = zrk::AsciiLowerGbk(zrk::EntryExtension(gbkName));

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
    // A known extension whose switch is off gets the same empty choice as an unknown one: "a.png"
    // with imagesOn false returns kind None and an empty extension.
    if (!on) return {};
    return {row.kind, QString::fromLatin1(row.ext),
            row.cache ? QString::fromLatin1(row.cache) : QString()};
  }
  return {};
}

}  // namespace zrkview

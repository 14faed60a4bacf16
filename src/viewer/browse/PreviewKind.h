#pragma once

#include <QString>
#include <string_view>

namespace zrkview {

/// What a selected entry is handed to.
enum class PreviewKind { None, Image, Sound };

/// The preview an entry gets, from its name's extension and the two check boxes.
struct PreviewChoice {
  PreviewKind kind = PreviewKind::None;
  QString extension;  ///< lower-cased extension ("png", "ogg"…)
  QString cacheFile;  ///< for sounds: the file the bytes are played from
};

/// Decides by the lower-cased extension of `gbkName` (ASCII letters only are lowered; GBK
/// characters stay as they are). Sounds play only with `soundsOn`, images show only with
/// `imagesOn`; anything else gets no preview.
PreviewChoice ChoosePreview(std::string_view gbkName, bool imagesOn, bool soundsOn);

}  // namespace zrkview

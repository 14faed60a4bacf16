#pragma once

#include <QString>

namespace zrkview {

/// A number of bytes as people read it, with the exact count after it: "31.8 MB（33,344,512
/// 字节）"; below 1 KB the count alone, "512 字节".
[[nodiscard]] QString SizeText(qint64 bytes);

}  // namespace zrkview

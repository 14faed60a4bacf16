#pragma once

#include <QString>
#include <vector>

#include "app/UiText.h"
#include "core/base/EntryTable.h"
#include "core/export/ExportEngine.h"

namespace zrkview {

/// Texts of the exports and of unpack-all.
inline constexpr UiText EXPORTED_CAPTION = QT_TRANSLATE_NOOP("zrkview", "已导出");
inline constexpr UiText EXPORT_PLACE_TEXT =
    QT_TRANSLATE_NOOP("zrkview", "存放在【导出文件存放目录】");
inline constexpr UiText UNPACK_DONE_TEXT = QT_TRANSLATE_NOOP("zrkview", "解压完成");
inline constexpr UiText UNPACK_CANCELLED_TEXT = QT_TRANSLATE_NOOP("zrkview", "解压已取消");
inline constexpr UiText EXPORT_ERROR_CAPTION = QT_TRANSLATE_NOOP("zrkview", "错误");
/// The most entries one section of a closing message names; the rest are counted.
inline constexpr size_t MAX_LISTED_ENTRIES = 1000;

/// The closing message of "导出" and "按原目录导出": each exported entry's name and "\r\n"
/// in the order asked for, then "存放在【导出文件存放目录】". Entries that were not written
/// (refused, or a failed write) follow in a section of their own with the reason, and so do
/// entries written as an empty file or overwritten by a later entry of the same file name.
QString ExportSummary(const zrk::EntryTable& table, const std::vector<size_t>& requested,
                      const zrk::ExportResult& result);

/// What a drag of rows out of the lists left out or carried with a flaw: entries not written
/// (refused, or a failed write), written empty, or overwritten by a later entry of the same
/// file name, each with the reason. Empty when every entry went out whole.
QString DragOutProblems(const zrk::EntryTable& table, const zrk::ExportResult& result);

/// The closing message of "全部解压": "解压完成", or that the run was cancelled and how far
/// it got; entries that were not written, or written empty, are counted and named.
QString UnpackSummary(const zrk::EntryTable& table, const zrk::ExportResult& result);

}  // namespace zrkview

#pragma once

class QAbstractItemModel;
class QString;

namespace zrkview {

/// When the environment names a file in ZRKVIEW_LIST_REPORT, writes the status line and
/// the names that a list shows into it, one a line (UTF-8). Lets scripts that drive the real
/// program check what it listed without reading pixels. Only builds with the tests have it.
void WriteListReport(const QString& status, const QAbstractItemModel& list);

}  // namespace zrkview

#include "browse/ListReport.h"

#include <QAbstractItemModel>
#include <QSaveFile>

namespace zrkview {

void WriteListReport(const QString& status, const QAbstractItemModel& list) {
#ifndef ZRKVIEW_LIST_REPORT_HOOK
  // Built without the tests: the hook is left out, and no environment variable makes the
  // installed program write a file.
  (void)status;
  (void)list;
#else
  const QString path = qEnvironmentVariable("ZRKVIEW_LIST_REPORT");
  if (path.isEmpty()) return;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(status.toUtf8() + '\n');
  for (int r = 0; r < list.rowCount(); ++r)
    file.write(list.index(r, 0).data().toString().toUtf8() + '\n');
  file.commit();
#endif
}

}  // namespace zrkview

#include "app/SizeText.h"

#include <QCoreApplication>
#include <QLocale>

namespace zrkview {
namespace {

// One translation context for the texts of this file.
struct Words {
  Q_DECLARE_TR_FUNCTIONS(SizeText)
};

}  // namespace

QString SizeText(qint64 bytes) {
  // Digit groups always: the C locale leaves them out, and 33344512 is hard to read.
  QLocale locale;
  locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
  //: %1 is a number of bytes, with the locale's digit groups.
  const QString exact = Words::tr("%1 字节").arg(locale.toString(bytes));
  if (bytes < 1024 && bytes > -1024) return exact;
  // KB, MB, GB in powers of 1024, as file managers show them.
  const QString rounded = locale.formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
  //: %1 is the rounded size ("31.8 MB"), %2 the exact one ("33,344,512 bytes").
  return Words::tr("%1（%2）").arg(rounded, exact);
}

}  // namespace zrkview

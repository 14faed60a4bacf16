#include "export/ExportReport.h"

#include <QCoreApplication>
#include <QFile>
#include <unordered_map>
#include <unordered_set>

#include "app/ErrorText.h"
#include "core/names/Gbk.h"

namespace zrkview {
namespace {

// One translation context for the texts of this file.
struct Words {
  Q_DECLARE_TR_FUNCTIONS(ExportReport)
};

const QString LINE = QStringLiteral("\r\n");

QString Name(const zrk::EntryTable& table, size_t index) {
  if (!table.Contains(index)) return QStringLiteral("#%1").arg(index);
  return QString::fromStdString(zrk::GbkToUtf8(table.Name(index)));
}

// A titled list of "name：reason" lines, at most MAX_LISTED_ENTRIES of them.
class Section {
 public:
  void Add(QString line) {
    if (count_++ < MAX_LISTED_ENTRIES) lines_ += line + LINE;
  }
  size_t count() const { return count_; }
  QString Text(const QString& title) const {
    if (count_ == 0) return {};
    QString text = LINE + LINE + title.arg(count_) + LINE + lines_;
    if (count_ > MAX_LISTED_ENTRIES)
      text += Words::tr("……另有 %1 个").arg(count_ - MAX_LISTED_ENTRIES) + LINE;
    return text;
  }

 private:
  size_t count_ = 0;
  QString lines_;
};

// The problems of a run, sorted into what was not written and what was written with a flaw.
struct Problems {
  Section failed, noted;
};

Problems SortProblems(const zrk::EntryTable& table, const zrk::ExportResult& result) {
  Problems p;
  for (const zrk::ExportProblem& problem : result.problems) {
    //: %1 is a file's name, %2 why it was not written (or what went wrong).
    const QString line = Words::tr("%1：%2").arg(
        Name(table, problem.index), FailureText(zrk::Error{problem.reason, problem.kind}));
    (problem.writtenEmpty ? p.noted : p.failed).Add(line);
  }
  for (const auto& [index, path] : result.renamed)
    //: %1 is a file's name, %2 the name it was written under instead of its own.
    p.noted.Add(Words::tr("%1：与前面的文件同名，存为 %2")
                    .arg(Name(table, index), QFile::decodeName(path.filename().c_str())));
  for (const auto& [earlier, later] : result.replaced)
    //: %1 is a file's name, %2 the later entry that went to the same file on disk.
    p.noted.Add(Words::tr("%1：与后面的 %2 是同一个文件，被它覆盖")
                    .arg(Name(table, earlier), Name(table, later)));
  return p;
}

size_t NotReached(const zrk::ExportResult& result) {
  const size_t settled = result.written.size() + result.problems.size() + result.replaced.size();
  return result.total > settled ? result.total - settled : 0;
}

}  // namespace

QString ExportSummary(const zrk::EntryTable& table, const std::vector<size_t>& requested,
                      const zrk::ExportResult& result) {
  // Entries with a file of their own on disk count as exported: written whole, written as an
  // empty file (its body did not unpack), or overwritten by a later entry of the same name.
  std::unordered_set<size_t> exported(result.written.begin(), result.written.end());
  for (const zrk::ExportProblem& p : result.problems)
    if (p.writtenEmpty) exported.insert(p.index);
  for (const auto& pair : result.replaced) exported.insert(pair.first);

  QString text;
  size_t listed = 0;
  for (const size_t index : requested) {
    if (!exported.count(index)) continue;
    if (listed++ < MAX_LISTED_ENTRIES) text += Name(table, index) + LINE;
  }
  if (listed > MAX_LISTED_ENTRIES)
    text += Words::tr("……另有 %1 个").arg(listed - MAX_LISTED_ENTRIES) + LINE;
  text += EXPORT_PLACE_TEXT;

  const Problems p = SortProblems(table, result);
  text += p.failed.Text(Words::tr("以下 %1 个文件没有导出："));
  text += p.noted.Text(Words::tr("以下 %1 个文件已导出，但请注意："));
  if (result.cancelled)
    text += LINE + LINE + Words::tr("导出已取消，还有 %1 个文件没有导出。").arg(NotReached(result));
  return text;
}

QString DragOutProblems(const zrk::EntryTable& table, const zrk::ExportResult& result) {
  const Problems p = SortProblems(table, result);
  QString text = p.failed.Text(Words::tr("以下 %1 个文件没有拖出：")) +
                 p.noted.Text(Words::tr("以下 %1 个文件已拖出，但请注意："));
  // Each section begins with a blank line, which a message of its own does not need.
  while (text.startsWith(LINE)) text.remove(0, LINE.size());
  return text;
}

QString UnpackSummary(const zrk::EntryTable& table, const zrk::ExportResult& result) {
  QString text;
  if (result.cancelled) {
    //: %1 says that unpacking was cancelled; %2 and %3 count the files done and not done.
    text = Words::tr("%1：已解压 %2 个文件，还有 %3 个没有解压。")
               .arg(UNPACK_CANCELLED_TEXT, QString::number(result.written.size()),
                    QString::number(NotReached(result)));
  } else {
    text = UNPACK_DONE_TEXT;
  }
  const Problems p = SortProblems(table, result);
  text += p.failed.Text(Words::tr("其中 %1 个文件没有解压："));
  text += p.noted.Text(Words::tr("其中 %1 个文件已写出，但请注意："));
  return text;
}

}  // namespace zrkview

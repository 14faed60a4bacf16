#include "app/ErrorText.h"

#include <QCoreApplication>
#include <string_view>

namespace zrkview {
namespace {

// The words of failures, one translation context for the whole file.
struct Words {
  Q_DECLARE_TR_FUNCTIONS(ErrorText)
};

}  // namespace

QString KindPhrase(zrk::ErrorKind kind) {
  using zrk::ErrorKind;
  switch (kind) {
    case ErrorKind::CannotOpen:
      return Words::tr("无法打开文件");
    case ErrorKind::Malformed:
      return Words::tr("文件格式不正确或已损坏");
    case ErrorKind::Io:
      return Words::tr("读写文件时出错");
    case ErrorKind::ReadOnly:
      return Words::tr("文件或磁盘只能读取，不能写入");
    case ErrorKind::NotFound:
      return Words::tr("找不到文件");
    case ErrorKind::Changed:
      return Words::tr("文件已被其他程序改动");
    case ErrorKind::Busy:
      return Words::tr("文件正被其他程序使用");
    case ErrorKind::NoSpace:
      return Words::tr("磁盘空间不足");
    case ErrorKind::RefusedName:
      return Words::tr("这个文件名不能写入");
    case ErrorKind::Cancelled:
      return Words::tr("操作已取消");
    case ErrorKind::Other:
      break;
  }
  return Words::tr("操作失败");
}

QString FailureText(const zrk::Error& error, const std::string& subject) {
  // Another program got in the way: the user needs to know what to do, not the file's name.
  if (error.kind == zrk::ErrorKind::Changed)
    return Words::tr(
        "数据包在载入后被其他程序修改过，列表已经过期。\n"
        "请点击“载入Data”或“管理Data”重新载入后再试。");
  if (error.kind == zrk::ErrorKind::Busy)
    return Words::tr("另一个程序正在使用这个数据包，请等它结束后再试。");
  std::string_view detail = error.message;
  if (!subject.empty()) {
    for (const std::string& lead : {"cannot open " + subject + ": ", subject + ": "}) {
      if (detail.substr(0, lead.size()) == lead) {
        detail.remove_prefix(lead.size());
        break;
      }
    }
  }
  if (detail.empty()) return KindPhrase(error.kind);
  //: %1 is the kind of failure, %2 the system's own detail (in English).
  return Words::tr("%1（%2）")
      .arg(KindPhrase(error.kind), QString::fromUtf8(detail.data(), qsizetype(detail.size())));
}

}  // namespace zrkview

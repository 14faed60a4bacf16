/*
 * Turns the busy state into a message and holds commands back while it lasts: a true result means
 * the user has been told and the caller must stop.
 */
#include "app/BusyGuard.h"

#include <QCoreApplication>

#include "app/MainWindow.h"
#include "app/Prompts.h"

namespace zrkview {
namespace {

// One translation context for the texts of this file.
struct Words {
  Q_DECLARE_TR_FUNCTIONS(BusyGuard)
};

}  // namespace

QString BusyText(Busy busy) {
  switch (busy) {
    case Busy::Idle:
      return {};
    case Busy::Loading:
      return Words::tr("正在载入文件列表，请等它结束后再试");
    case Busy::Searching:
      return Words::tr("正在查找，请等它结束后再试");
    case Busy::Unpacking:
      return Words::tr("正在全部解压，请等它结束后再试");
    case Busy::Compacting:
      return Words::tr("正在整理数据包，请等它结束后再试");
    case Busy::Exporting:
      return Words::tr("正在导出，请等它结束后再试");
  }
  // The switch has no default, so compilers can warn when a new Busy value lacks a case.
  return {};
}

bool RefuseWhileBusy(MainWindow& window) {
  const Busy busy = window.state().busy;
  if (busy == Busy::Idle) return false;
  window.prompts().Message(&window, BusyText(busy), BUSY_CAPTION);
  return true;
}

}  // namespace zrkview

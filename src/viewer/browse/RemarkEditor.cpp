#include "browse/RemarkEditor.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QTableView>

#include "app/AppState.h"
#include "app/ErrorText.h"
#include "app/MainWindow.h"
#include "app/Prompts.h"
#include "browse/Selection.h"
#include "core/names/Gbk.h"
#include "core/remarks/RemarksStore.h"

namespace zrkview {

RemarkEditor::RemarkEditor(MainWindow& window) : QObject(&window), window_(window) {
  mainList_ = window.controls().mainList;
  resultList_ = window.controls().resultList;
  for (QTableView* list : {mainList_, resultList_}) list->viewport()->installEventFilter(this);
  connect(window.controls().editRemarkAction, &QAction::triggered, this, [this] {
    auto* list = qobject_cast<QTableView*>(QApplication::focusWidget());
    EditRemark(list ? list : window_.ActiveList());
  });
}

bool RemarkEditor::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    QTableView* list = watched == mainList_->viewport()     ? mainList_
                       : watched == resultList_->viewport() ? resultList_
                                                            : nullptr;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (list && mouse->button() == Qt::LeftButton) {
      const int x = int(mouse->position().x());
      // After the view has handled the click, so that the selection is the one the user sees.
      QMetaObject::invokeMethod(
          this, [this, list, x] { DoubleClicked(list, x); }, Qt::QueuedConnection);
    }
  }
  return QObject::eventFilter(watched, event);
}

void RemarkEditor::DoubleClicked(QTableView* list, int x) {
  AppState& state = window_.state();
  // The list loader writes the remarks of the table while it runs.
  if (state.busy == Busy::Loading) return;
  const size_t index = window_.FirstSelectedEntry(list);
  if (!index) return;  // no selected row, or one that names no entry of this table
  if (x < REMARK_COLUMN_X) {
    CopyNameToClipboard(state.entries().Name(index));
    return;
  }
  EditRemark(index);
}

void RemarkEditor::EditRemark(QTableView* list) {
  if (const size_t index = window_.FirstSelectedEntry(list)) EditRemark(index);
}

void RemarkEditor::EditRemark(size_t index) {
  AppState& state = window_.state();
  if (state.busy == Busy::Loading || !state.entries().Contains(index)) return;
  zrk::EntryTable& table = state.entries();
  const std::string name(table.Name(index));
  if (!state.remarks() && !state.remarksProblem.isEmpty()) {
    // A remark typed now would show in the list and be gone at the next start.
    window_.prompts().Message(&window_, tr("不能修改备注：%1").arg(state.remarksProblem));
    return;
  }
  const std::optional<QString> text = window_.prompts().InputText(
      &window_, REMARK_CAPTION,
      QString::fromStdString(zrk::GbkToUtf8Lossy(name)) + REMARK_PROMPT_TAIL,
      QString::fromStdString(zrk::GbkToUtf8Lossy(table.Remark(index))));
  if (!text) return;
  auto gbk = zrk::Utf8TextToGbk(text->toStdString());
  if (!gbk) {
    // Remarks live in GBK beside the names: a character GBK lacks would be lost.
    window_.prompts().Message(&window_, tr("备注中有 GBK 编码无法表示的字符，备注没有修改。（%1）")
                                            .arg(QString::fromStdString(gbk.error())));
    return;
  }
  table.SetRemark(index, *gbk);
  window_.NotifyEntryChanged(index);  // redraws the entry's rows in both lists
  if (zrk::RemarksStore* store = state.remarks()) {
    if (auto saved = store->SaveRemark(name, *gbk); !saved)
      window_.prompts().Message(&window_,
                                tr("备注未能保存到数据库：\n%1").arg(FailureText(saved.failure())));
  }
}

}  // namespace zrkview

/*
 * Passes the main window's selected entries to the patch window and keeps that window's rows in
 * step with the entry table. Rows hold table indexes, so listing a pack clears them, and removals
 * are forwarded for renumbering. The patch window is created on demand, and every later access
 * first checks that it still exists.
 */
#include "patch/PatchFeature.h"

#include <QAction>

#include "app/AppState.h"
#include "app/MainWindow.h"
#include "core/names/Gbk.h"
#include "patch/PatchWindow.h"

namespace zrkview {

void PatchFeature::Attach(MainWindow& window) {
  main_ = &window;
  connect(window.controls().makePatchAction, &QAction::triggered, this,
          &PatchFeature::AddSelectionToPatch);
  connect(&window, &MainWindow::PackListed, this, &PatchFeature::PackListed);
  connect(&window, &MainWindow::EntriesRemoved, this, [this](const std::vector<size_t>& removed) {
    if (patchWindow_) patchWindow_->EntriesRemoved(removed);
  });
}

void PatchFeature::ShutDown() { delete patchWindow_.data(); }

void PatchFeature::AddSelectionToPatch() {
  // While a load runs, the lists and the table may disagree.
  if (main_->state().busy == Busy::Loading) return;
  const std::vector<size_t> entries = main_->SelectedEntries();
  if (entries.empty()) return;

  // The window deletes itself when closed, which resets the QPointer to null, so the next call
  // starts a new, empty list.
  if (!patchWindow_) patchWindow_ = new PatchWindow(*main_);
  patchWindow_->show();
  patchWindow_->raise();
  patchWindow_->activateWindow();

  const zrk::EntryTable& table = main_->state().entries();
  for (size_t index : entries)
    if (table.Contains(index))
      patchWindow_->AppendRow(QString::fromStdString(zrk::GbkNameForDisplay(table.Name(index))),
                              index);
}

void PatchFeature::PackListed() {
  if (patchWindow_) patchWindow_->Clear();
}

std::unique_ptr<Feature> MakePatchFeature() { return std::make_unique<PatchFeature>(); }

}  // namespace zrkview

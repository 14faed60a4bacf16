/*
 * Swaps the open pack and the remarks store, and keeps an entry table to list once the pack is
 * gone.
 */
#include "app/AppState.h"

#include "core/remarks/RemarksStore.h"

namespace zrkview {

AppState::AppState() = default;
AppState::~AppState() = default;

void AppState::AdoptPack(std::unique_ptr<zrk::Pack> pack) {
  pack_ = std::move(pack);
  keptEntries_ = zrk::EntryTable();
}

void AppState::ClosePackKeepEntries() {
  if (!pack_) return;
  // Moved out before reset(), which destroys the pack and its table.
  keptEntries_ = std::move(pack_->Entries());
  pack_.reset();
}

void AppState::SetRemarks(std::unique_ptr<zrk::RemarksStore> store) { remarks_ = std::move(store); }

void AppState::CloseRemarks() { remarks_.reset(); }

}  // namespace zrkview

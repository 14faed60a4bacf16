#pragma once

#include <QString>
#include <memory>

#include "core/base/EntryTable.h"
#include "core/pack/Pack.h"

namespace zrk {
class RemarksStore;
}

namespace zrkview {

/// What long-running work holds the window; commands that would replace or grow the entry
/// table, or refill a list that a worker fills, are refused while it is not Idle.
enum class Busy {
  Idle,
  Loading,     ///< the list loader runs
  Searching,   ///< the find-all worker runs
  Unpacking,   ///< unpack-all runs
  Exporting,   ///< an export of selected entries runs
  Compacting,  ///< the pack is being written anew without unused bytes
};

/// The one application-wide state, alive from start-up to exit. Only the window thread
/// changes it; workers read it while the busy state keeps writers away.
class AppState {
 public:
  AppState();
  ~AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  /// Pack chosen through the open dialog; empty means the pack in installDir.
  QString chosenPackPath;
  /// The game's installation directory.
  QString installDir;
  /// Directory that exports are written to.
  QString exportDir;
  /// State of find next.
  QString lastFindText;
  int lastFindRow = 0;
  /// Packed key of the patch index cipher, filled by the patch builder window.
  QByteArray packedIndexKey;
  /// What the window is busy with.
  Busy busy = Busy::Idle;

  /// The open pack, or null when none is open (before the first load, or after a failed one).
  zrk::Pack* pack() { return pack_.get(); }
  const zrk::Pack* pack() const { return pack_.get(); }
  /// True when a pack is open but only for reading.
  bool PackIsReadOnly() const { return pack_ && pack_->IsReadOnly(); }
  /// The entry table that the lists show: the open pack's, or the table kept from the last
  /// pack after a failed open.
  zrk::EntryTable& entries() { return pack_ ? pack_->Entries() : keptEntries_; }
  const zrk::EntryTable& entries() const { return pack_ ? pack_->Entries() : keptEntries_; }
  /// Makes `pack` the open pack; its table replaces the current one.
  void AdoptPack(std::unique_ptr<zrk::Pack> pack);
  /// Closes the open pack but keeps its table listed; later body reads get no bytes.
  void ClosePackKeepEntries();

  /// The remarks store; null when it could not be opened, which makes every look-up find
  /// nothing and every save do nothing.
  zrk::RemarksStore* remarks() { return remarks_.get(); }
  /// Why the remarks store could not be opened at start-up (the file and the reason), or
  /// empty when it was opened. Remark editing is refused with it.
  QString remarksProblem;
  /// A preview unpacks an entry only up to this many bytes (declared and actual): a small
  /// entry may unpack to a gigabyte. Tests lower it.
  size_t previewMaxBytes = size_t(256) << 20;
  void SetRemarks(std::unique_ptr<zrk::RemarksStore> store);
  /// Closes the remarks store (shut-down).
  void CloseRemarks();

 private:
  std::unique_ptr<zrk::Pack> pack_;
  zrk::EntryTable keptEntries_;
  std::unique_ptr<zrk::RemarksStore> remarks_;
};

}  // namespace zrkview

#pragma once

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <atomic>
#include <memory>

#include "app/Feature.h"
#include "app/UiText.h"
#include "core/base/Result.h"
#include "core/pack/Pack.h"

class QThread;

namespace zrkview {

/// Texts of deleting, renaming and compacting.
inline constexpr UiText DELETE_CAPTION = QT_TRANSLATE_NOOP("zrkview", "删除");
inline constexpr UiText RENAME_CAPTION = QT_TRANSLATE_NOOP("zrkview", "重命名");
inline constexpr UiText RENAME_PROMPT =
    QT_TRANSLATE_NOOP("zrkview", "请输入新的文件名（文件名前面必须添加 ..\\ ）：");
inline constexpr UiText RENAME_FOLDER_PROMPT = QT_TRANSLATE_NOOP("zrkview", "请输入新的文件夹名：");
inline constexpr UiText COMPACT_CAPTION = QT_TRANSLATE_NOOP("zrkview", "整理数据包");

/// Commands that reshape the pack: "删除" and "重命名" in the entry menu (on a folder row of
/// the folder view, "重命名" renames the folder: every entry below it), and
/// 文件 › 整理数据包, which writes the pack anew without unused bytes on a worker, with
/// progress and a stop button, and then loads it again.
class ReshapeFeature : public QObject, public Feature {
  Q_OBJECT
 public:
  void Attach(MainWindow& window) override;
  void ShutDown() override;

  /// True while entries are being removed on a worker.
  bool Removing() const { return remover_ != nullptr; }
  /// True while a compaction runs.
  bool Compacting() const { return worker_ != nullptr; }
  /// The progress window of a running compaction (tests press its stop button).
  QProgressDialog* progressDialog() const { return progress_; }

 public slots:
  void DeleteEntries();
  void RenameEntry();
  void CompactPack();

 private:
  void FinishCompacting(std::shared_ptr<zrk::Result<zrk::Pack::CompactSummary>> result);
  // A large table's entries are removed on a worker, through an open of the pack's file of
  // its own; the window adopts that open once it is done.
  void StartRemoving(std::vector<size_t> entries);
  void FinishRemoving(const std::vector<size_t>& entries,
                      zrk::Result<std::unique_ptr<zrk::Pack>> removed);
  void ShowRemoved(const std::vector<size_t>& entries);
  void Fail(const QString& what, const zrk::Error& failure, const QString& caption);
  void RenameFolder(uint32_t folder);
  /// The question before a delete: the entry's name, or the folders' names and the count.
  QString DeleteQuestion(const std::vector<size_t>& entries) const;
  struct Renamed {
    size_t index;
    std::string oldName, newName;
  };
  void MoveRemarks(const std::vector<Renamed>& renamed);
  void DropProgress();

  MainWindow* window_ = nullptr;
  QThread* worker_ = nullptr;
  QPointer<QProgressDialog> progress_;
  std::shared_ptr<std::atomic<bool>> stop_;
  QThread* remover_ = nullptr;
  std::shared_ptr<std::atomic<bool>> removeStop_;
};

}  // namespace zrkview

#pragma once

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <atomic>
#include <memory>

#include "app/Feature.h"
#include "core/Pack.h"
#include "core/Result.h"

class QThread;

namespace zrkview {

/// Texts of deleting, renaming and compacting.
inline const QString DELETE_CAPTION = QStringLiteral("删除");
inline const QString RENAME_CAPTION = QStringLiteral("重命名");
inline const QString RENAME_PROMPT = QStringLiteral("请输入新的文件名：");
inline const QString COMPACT_CAPTION = QStringLiteral("整理数据包");

/// Commands that reshape the pack: "删除" and "重命名" in the entry menu, and
/// 文件 › 整理数据包, which writes the pack anew without unused bytes on a worker, with
/// progress and a stop button, and then loads it again.
class ReshapeFeature : public QObject, public Feature {
  Q_OBJECT
 public:
  void Attach(MainWindow& window) override;
  void ShutDown() override;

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
  void Fail(const QString& what, const zrk::Error& failure, const QString& caption);

  MainWindow* window_ = nullptr;
  QThread* worker_ = nullptr;
  QPointer<QProgressDialog> progress_;
  std::shared_ptr<std::atomic<bool>> stop_;
};

}  // namespace zrkview

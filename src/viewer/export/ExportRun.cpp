#include "export/ExportRun.h"

#include <QThread>

namespace zrkview {

ExportRun::ExportRun(QObject* parent) : QObject(parent) {}

ExportRun::~ExportRun() { Wait(); }

void ExportRun::Start(zrk::ExportRequest request, ProgressHook hook) {
  cancel_.store(false);
  const int generation = ++generation_;
  // The engine calls back on one thread at a time, so `shown` needs no lock.
  auto shown = std::make_shared<int>(-1);
  request.progress = [this, hook = std::move(hook), shown](size_t done, size_t total) {
    if (hook) hook(done, total);
    // The bar moves with entries settled, so a run's start (nothing done yet) leaves it be.
    if (done > 0 && total > 0) {
      const int percent = int(double(done) / double(total) * 100.0);
      if (percent != *shown) {
        *shown = percent;
        QMetaObject::invokeMethod(
            this, [this, percent] { emit Progress(percent); }, Qt::QueuedConnection);
      }
    }
    return !cancel_.load();
  };
  thread_ = QThread::create([this, request = std::move(request), generation] {
    auto result = std::make_shared<zrk::Result<zrk::ExportResult>>(zrk::ExportEntries(request));
    QMetaObject::invokeMethod(
        this,
        [this, result, generation] {
          // A run that Wait already ended reports nothing.
          if (generation != generation_ || !thread_) return;
          thread_->wait();
          thread_->deleteLater();
          thread_ = nullptr;
          emit Finished(result);
        },
        Qt::QueuedConnection);
  });
  thread_->start();
}

void ExportRun::Wait() {
  if (!thread_) return;
  ++generation_;
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
}

}  // namespace zrkview

#pragma once

#include <QCoreApplication>
#include <QTest>
#include <memory>

namespace zrkview::test {

/// Runs the work the window has queued for itself so far (queued calls, zero-time timers such
/// as the one a click leaves for the property panel) and returns true once it has run: a call
/// queued now runs after all of it. False only when the window did not get to it within
/// `timeoutMs`, a hung event loop.
inline bool RunQueuedWork(int timeoutMs = 20000) {
  auto ran = std::make_shared<bool>(false);
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [ran] { *ran = true; }, Qt::QueuedConnection);
  return QTest::qWaitFor([&] { return *ran; }, timeoutMs);
}

}  // namespace zrkview::test

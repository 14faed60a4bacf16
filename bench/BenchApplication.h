// The Qt application of a viewer benchmark, set up as zrkview sets up its own: on the offscreen
// platform unless another is asked for, with freed large buffers kept for reuse.
#pragma once

#include <QApplication>

#include "app/Memory.h"

namespace zrkbench {

class BenchApplication : public QApplication {
 public:
  BenchApplication(int& argc, char** argv) : QApplication(Prepared(argc), argv) {}

 private:
  // Runs before QApplication is made: the platform is chosen there.
  static int& Prepared(int& argc) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    zrkview::KeepLargeBuffersForReuse();
    return argc;
  }
};

}  // namespace zrkbench

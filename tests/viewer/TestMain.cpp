#include <gtest/gtest.h>

#include <QApplication>

#include "app/Appearance.h"

int main(int argc, char** argv) {
  // The window tests never need a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  zrkview::ApplyAppearance(app);
  return RUN_ALL_TESTS();
}

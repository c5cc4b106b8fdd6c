// The window tests run on Qt's offscreen platform, with the dispatcher carried by Qt's loop.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/qt/QtEventLoop.h"

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TQtEventLoopBridge bridge;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

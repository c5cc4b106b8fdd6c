// The log view's scrolling, on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include "app/Fnc.h"

namespace {

TEST(MemoScrollToBottom, BringsTheLastLineIntoViewWithoutMovingTheCaret) {
  QPlainTextEdit memo;
  memo.setReadOnly(true);
  memo.resize(300, 120);
  memo.show();
  for (int i = 0; i < 200; ++i)
    memo.appendPlainText(QString("line %1").arg(i));
  // Starting at the top makes sure the call has something to move.
  memo.verticalScrollBar()->setValue(0);
  // Lets the widget lay out the text so the scroll bar's maximum is known.
  QApplication::processEvents();
  const int caret = memo.textCursor().position();
  ASSERT_GT(memo.verticalScrollBar()->maximum(), 0);

  MemoScrollToBottom(&memo);
  EXPECT_EQ(memo.verticalScrollBar()->value(), memo.verticalScrollBar()->maximum());
  EXPECT_EQ(memo.textCursor().position(), caret);
  // A point 5 pixels above the viewport's bottom edge lies on the last line that can be seen.
  const QTextBlock lastVisible =
      memo.cursorForPosition(QPoint(5, memo.viewport()->height() - 5)).block();
  EXPECT_EQ(lastVisible.blockNumber(), memo.document()->blockCount() - 1);
  // A null memo must be accepted without effect.
  MemoScrollToBottom(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // CTest lists the tests without the test environment: no display is needed for that either.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

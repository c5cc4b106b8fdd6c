// The log view's scrolling of the unit Fnc (the one routine of the unit that needs Qt).
#include <QPlainTextEdit>
#include <QScrollBar>

#include "app/Fnc.h"

void MemoScrollToBottom(QPlainTextEdit* Memo) {
  if (!Memo) return;
  // Scrolls only: the caret and any selection stay where they are.
  QScrollBar* bar = Memo->verticalScrollBar();
  bar->setValue(bar->maximum());
}

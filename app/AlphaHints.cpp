// The balloon hint is a frameless tool-tip window of our own, so that its time on screen is ours
// to set and it does not vanish when the mouse moves.
#include "app/AlphaHints.h"

#include <QWidget>

#include "app/SkinStyle.h"

TsAlphaHints::TsAlphaHints(QObject* Parent) : QObject(Parent) {
  fHideTimer.setSingleShot(true);
  connect(&fHideTimer, &QTimer::timeout, this, &TsAlphaHints::HideAll);
}

TsAlphaHints::~TsAlphaHints() {
  delete fBalloon;
}

void TsAlphaHints::ShowHint(QWidget* Control, const QString& Text, int TimeMs) {
  if (!Control) return;
  if (!fBalloon) {
    fBalloon = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
    fBalloon->setObjectName("sAlphaHints");
    // A window of its own: the main window's look does not reach it.
    ApplySkin(fBalloon);
    fBalloon->setMargin(8);
    fBalloon->setWordWrap(false);
  }
  fBalloon->setText(Text);
  fBalloon->adjustSize();
  const QWidget* window = Control->window();
  const QPoint bottom = window->mapToGlobal(QPoint(window->width() / 2, window->height()));
  fBalloon->move(bottom.x() - fBalloon->width() / 2, bottom.y() - fBalloon->height() - 24);
  fBalloon->show();
  fHideTimer.start(TimeMs);
  emit HintShown(Text);
}

void TsAlphaHints::HideAll() {
  fHideTimer.stop();
  if (fBalloon) fBalloon->hide();
}

QString TsAlphaHints::ShownText() const {
  return fBalloon && fBalloon->isVisible() ? fBalloon->text() : QString();
}

// Balloon hints: a short text shown for a while at a control, as the log shows its most
// important lines to the user.
#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class TsAlphaHints : public QObject {
  Q_OBJECT
 public:
  explicit TsAlphaHints(QObject* Parent = nullptr);
  ~TsAlphaHints() override;

  // Shows Text at the bottom of Control for TimeMs milliseconds, replacing a hint still shown.
  void ShowHint(QWidget* Control, const QString& Text, int TimeMs);
  // Hides the hint that is shown, if any.
  void HideAll();
  // The text of the hint on screen; empty when none is shown.
  QString ShownText() const;

 signals:
  void HintShown(const QString& Text);

 private:
  QPointer<QLabel> fBalloon;
  QTimer fHideTimer;
};

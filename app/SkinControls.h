// The windows' controls that plain Qt widgets do not give as they are: buttons with a tag, a
// radio group with an item index, a track edit (slider and number box), a picture control that
// shows a 32-bit bitmap, and a panel that files can be dropped on. The look comes from the one
// style sheet of the tool (SkinStyle.h).
#pragma once

#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <vector>

class QButtonGroup;
class QLabel;
class QRadioButton;
class QSlider;
class QSpinBox;
class TBitmap;

// A push button that carries a number for its handler (the area it works on).
class TsButton : public QPushButton {
  Q_OBJECT
 public:
  TsButton(const QString& Caption, int Tag, QWidget* Parent);
  int Tag() const { return fTag; }

 private:
  int fTag;
};

// An edit box that reports a double-click (a read-only file name field opens its dialog).
class TsEdit : public QLineEdit {
  Q_OBJECT
 public:
  TsEdit(const QString& Text, QWidget* Parent);

 signals:
  void DblClick();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
};

// A titled group of radio buttons; ItemIndex is the checked item, -1 for none.
class TsRadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  TsRadioGroup(const QString& Caption, const QStringList& Items, QWidget* Parent);
  int ItemIndex() const;
  // Checks item Value; Change follows when the index changes.
  void SetItemIndex(int Value);
  QRadioButton* Item(int Index) const { return fItems[Index]; }

 signals:
  void Change();

 private:
  QButtonGroup* fGroup;
  std::vector<QRadioButton*> fItems;
};

// A labelled whole number from 0 to MaxValue, set with a slider or typed into a number box.
class TsTrackEdit : public QWidget {
  Q_OBJECT
 public:
  TsTrackEdit(const QString& Label, int MaxValue, int Value, QWidget* Parent);
  int Value() const;
  int MaxValue() const;
  // Change follows when the value changes.
  void SetValue(int Value);
  QSlider* Slider() const { return fSlider; }
  QSpinBox* Box() const { return fBox; }

 signals:
  void Change();

 private:
  QLabel* fLabel;
  QSlider* fSlider;
  QSpinBox* fBox;
};

// Shows a 32-bit bitmap at its own size, without scaling; the fourth byte is not shown.
class TsImage : public QWidget {
  Q_OBJECT
 public:
  TsImage(TBitmap& Picture, QWidget* Parent);
  TBitmap& Picture() { return fPicture; }
  // Call after the bitmap's pixels have changed.
  void PictureChanged();

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  TBitmap& fPicture;
};

// A panel that accepts files dropped from a file manager.
class TsDropPanel : public QFrame {
  Q_OBJECT
 public:
  explicit TsDropPanel(QWidget* Parent);

 signals:
  // The local file names of a drop, in the order given.
  void FilesDropped(const QStringList& Files);

 protected:
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
};

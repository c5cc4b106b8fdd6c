/*
 * Builds the tool's controls on stock Qt widgets and turns their events into the plain signals the
 * windows connect to. The radio group and the track edit route their notifications so that one
 * change of value gives one Change. The picture control copies its bitmap into a fresh QImage on
 * every paint. The drop panel passes only the local file names of a drop on.
 */
#include "app/SkinControls.h"

#include <QButtonGroup>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>
#include <cstring>

#include "platform/Graphics.h"

TsButton::TsButton(const QString& Caption, int Tag, QWidget* Parent)
    : QPushButton(Caption, Parent), fTag(Tag) {}

TsEdit::TsEdit(const QString& Text, QWidget* Parent) : QLineEdit(Text, Parent) {}

void TsEdit::mouseDoubleClickEvent(QMouseEvent* Event) {
  // The base handling runs first, so the text is already selected when DblClick handlers run.
  QLineEdit::mouseDoubleClickEvent(Event);
  emit DblClick();
}

TsRadioGroup::TsRadioGroup(const QString& Caption, const QStringList& Items, QWidget* Parent)
    : QGroupBox(Caption, Parent), fGroup(new QButtonGroup(this)) {
  auto* layout = new QVBoxLayout(this);
  for (int i = 0; i < Items.size(); ++i) {
    auto* item = new QRadioButton(Items[i], this);
    // Each button's id is its position in Items, so checkedId doubles as ItemIndex, with -1 while
    // nothing is checked.
    fGroup->addButton(item, i);
    layout->addWidget(item);
    fItems.push_back(item);
  }
  // A switch unchecks one button and checks another; only the checked toggle emits, so each switch
  // gives one Change.
  connect(fGroup, &QButtonGroup::idToggled, this, [this](int, bool Checked) {
    if (Checked) emit Change();
  });
}

int TsRadioGroup::ItemIndex() const {
  return fGroup->checkedId();
}

void TsRadioGroup::SetItemIndex(int Value) {
  // An index outside the items is ignored, leaving the checked item as it was.
  if (Value >= 0 && Value < static_cast<int>(fItems.size())) fItems[Value]->setChecked(true);
}

TsTrackEdit::TsTrackEdit(const QString& Label, int MaxValue, int Value, QWidget* Parent)
    : QWidget(Parent),
      fLabel(new QLabel(Label, this)),
      fSlider(new QSlider(Qt::Horizontal, this)),
      fBox(new QSpinBox(this)) {
  fSlider->setRange(0, MaxValue);
  fBox->setRange(0, MaxValue);
  fSlider->setSingleStep(1);
  fBox->setSingleStep(1);
  fSlider->setValue(Value);
  fBox->setValue(Value);
  // The slider steps the value; the box's own arrows would only crowd the narrow panel.
  fBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
  fBox->setAlignment(Qt::AlignRight);
  // The label and the number above a slider of the control's whole width, which is easier to drag.
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(fLabel, 0, 0);
  layout->addWidget(fBox, 0, 1, Qt::AlignRight);
  layout->addWidget(fSlider, 1, 0, 1, 2);
  // The two show one value; only the box reports the change, so each change is reported once.
  connect(fSlider, &QSlider::valueChanged, fBox, &QSpinBox::setValue);
  connect(fBox, &QSpinBox::valueChanged, fSlider, &QSlider::setValue);
  connect(fBox, &QSpinBox::valueChanged, this, &TsTrackEdit::Change);
}

int TsTrackEdit::Value() const {
  return fBox->value();
}

int TsTrackEdit::MaxValue() const {
  return fBox->maximum();
}

void TsTrackEdit::SetValue(int Value) {
  // The connection to the slider moves it along with the box.
  fBox->setValue(Value);
}

TsImage::TsImage(TBitmap& Picture, QWidget* Parent) : QWidget(Parent), fPicture(Picture) {
  // Tells Qt the widget paints every pixel itself, so paintEvent must fill its whole rect on each
  // path.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TsImage::PictureChanged() {
  update();
}

void TsImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (fPicture.Empty() || fPicture.PixelFormat() != pf32bit) {
    painter.fillRect(rect(), palette().window());
    return;
  }
  // The bitmap's rows are stored bottom-up: copy them top row first.
  QImage image(fPicture.Width(), fPicture.Height(), QImage::Format_RGB32);
  // Four bytes per pixel in a pf32bit row; no padding is copied.
  const size_t rowBytes = static_cast<size_t>(fPicture.Width()) * 4;
  for (int y = 0; y < fPicture.Height(); ++y)
    std::memcpy(image.scanLine(y), fPicture.ScanLine(y), rowBytes);
  // Clears the area outside the image, which is shown at its own size from the top left corner.
  painter.fillRect(rect(), palette().window());
  painter.drawImage(0, 0, image);
}

TsDropPanel::TsDropPanel(QWidget* Parent) : QFrame(Parent) {
  setAcceptDrops(true);
}

void TsDropPanel::dragEnterEvent(QDragEnterEvent* Event) {
  // Drags without URLs are left unaccepted, so the panel gets no drop for them.
  if (Event->mimeData()->hasUrls()) Event->acceptProposedAction();
}

void TsDropPanel::dropEvent(QDropEvent* Event) {
  QStringList files;
  // Remote URLs are skipped.
  for (const QUrl& url : Event->mimeData()->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  // The drop is accepted even when no file was local; FilesDropped then stays silent.
  Event->acceptProposedAction();
  if (!files.isEmpty()) emit FilesDropped(files);
}

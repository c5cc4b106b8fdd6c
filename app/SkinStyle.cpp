#include "app/SkinStyle.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QVariant>
#include <QWidget>
#include <algorithm>

namespace {

// The colours of the check and radio marks, from the sheet's palette: the fields' black, the
// frames' greys and the accent blue of selections.
struct TMarkColors {
  QColor Field;
  QColor Edge;
  QColor Mark;
};

TMarkColors MarkColors(const QStyle::State State) {
  const bool on = State & QStyle::State_On;
  if (!(State & QStyle::State_Enabled))
    return on ? TMarkColors{QColor(0x3e4650), QColor(0x5a5a5a), QColor(0xa8a8a8)}
              : TMarkColors{QColor(0x262626), QColor(0x5a5a5a), QColor()};
  if (on) return {QColor(0x2f6fab), QColor(0x5a9ee0), QColor(0xffffff)};
  return {QColor(0x1e1e1e), QColor(State & QStyle::State_MouseOver ? 0xdcdcdc : 0xa0a0a0),
          QColor()};
}

// The largest square of Rect, centred, shrunk by half a pixel so that a 1-pixel edge is sharp.
QRectF MarkSquare(const QRect& Rect) {
  const int side = std::min(Rect.width(), Rect.height());
  QRectF square(0, 0, side, side);
  square.moveCenter(QRectF(Rect).center());
  return square.adjusted(0.5, 0.5, -0.5, -0.5);
}

void DrawCheckBoxMark(const QStyleOption& Option, QPainter& Painter) {
  // A read-only check box must not look as if it answered the pointer.
  const TMarkColors colors = MarkColors(Option.state & ~QStyle::State_MouseOver);
  const QRectF box = MarkSquare(Option.rect);
  Painter.setPen(QPen(colors.Edge, 1));
  Painter.setBrush(colors.Field);
  Painter.drawRoundedRect(box, 2, 2);
  if (!colors.Mark.isValid()) return;
  const qreal s = box.width();
  Painter.setPen(
      QPen(colors.Mark, std::max<qreal>(1.5, s / 7), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  const QPointF tick[] = {box.topLeft() + QPointF(s * 0.22, s * 0.52),
                          box.topLeft() + QPointF(s * 0.42, s * 0.72),
                          box.topLeft() + QPointF(s * 0.78, s * 0.30)};
  Painter.setBrush(Qt::NoBrush);
  Painter.drawPolyline(tick, 3);
}

void DrawRadioMark(const QStyleOption& Option, QPainter& Painter) {
  const TMarkColors colors = MarkColors(Option.state);
  const QRectF ring = MarkSquare(Option.rect);
  Painter.setPen(QPen(colors.Edge, 1));
  Painter.setBrush(colors.Field);
  Painter.drawEllipse(ring);
  if (!colors.Mark.isValid()) return;
  const qreal r = ring.width() * 0.22;
  Painter.setPen(Qt::NoPen);
  Painter.setBrush(colors.Mark);
  Painter.drawEllipse(ring.center(), r, r);
}

// The arrow of a list box, in the text's colour.
void DrawDownArrow(const QStyleOption& Option, QPainter& Painter) {
  const QPointF c = QRectF(Option.rect).center() + QPointF(0.5, 0.5);
  const qreal w = std::min<qreal>(4, std::min(Option.rect.width(), Option.rect.height()) / 2.0);
  const QPointF arrow[] = {c + QPointF(-w, -w / 2), c + QPointF(w, -w / 2),
                           c + QPointF(0, w * 0.6)};
  Painter.setPen(Qt::NoPen);
  Painter.setBrush(QColor(Option.state & QStyle::State_Enabled ? 0xdcdcdc : 0x6e6e6e));
  Painter.drawPolygon(arrow, 3);
}

// A list box, flat: its field in the sheet's grey, a frame that shows the pointer, the focus and
// the open list, and the arrow part set off by a line.
void DrawComboBox(const QStyleOptionComboBox& Option, const QRect& ArrowPart, QPainter& Painter) {
  const QStyle::State state = Option.state;
  QRgb edge = 0x5a5a5a;
  if (!(state & QStyle::State_Enabled))
    edge = 0x444444;
  else if (state & (QStyle::State_On | QStyle::State_HasFocus))
    edge = 0x2f6fab;
  else if (state & QStyle::State_MouseOver)
    edge = 0x7a7a7a;
  const QRectF frame = QRectF(Option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
  Painter.setPen(QColor(edge));
  Painter.setBrush(Option.editable ? Option.palette.base() : Option.palette.button());
  Painter.drawRoundedRect(frame, 2, 2);
  const qreal x = ArrowPart.left() + 0.5;
  Painter.setPen(QColor(state & QStyle::State_Enabled ? 0x5a5a5a : 0x444444));
  Painter.drawLine(QPointF(x, frame.top() + 4), QPointF(x, frame.bottom() - 4));
  QStyleOption arrow = Option;
  arrow.rect = ArrowPart.adjusted(1, 0, 0, 0);
  DrawDownArrow(arrow, Painter);
}

// The entries of a list box's open list. The highlight follows the pointer (the entry under it
// is the one a click takes); the entry that the box shows keeps a bar at its left, so that both
// can be seen.
class TListEntryDelegate : public QStyledItemDelegate {
 public:
  explicit TListEntryDelegate(QComboBox* Combo) : QStyledItemDelegate(Combo), fCombo(Combo) {}

  void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
             const QModelIndex& Index) const override {
    QStyledItemDelegate::paint(Painter, Option, Index);
    if (Index.row() == fCombo->currentIndex())
      Painter->fillRect(QRect(Option.rect.topLeft(), QSize(3, Option.rect.height())),
                        QColor(0x5a9ee0));
  }

 private:
  QComboBox* fCombo;
};

// Fusion, with what the sheet cannot draw: check and radio marks that stand out on the dark
// fields (a sheet can colour a mark's box, but not draw the tick or the dot in it), flat list
// boxes with an arrow, and the marked entry in their open lists.
class TSkinStyle : public QProxyStyle {
 public:
  TSkinStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

  void drawPrimitive(PrimitiveElement Element, const QStyleOption* Option, QPainter* Painter,
                     const QWidget* Widget) const override {
    void (*draw)(const QStyleOption&, QPainter&) = nullptr;
    switch (Element) {
      case PE_IndicatorCheckBox:
        draw = DrawCheckBoxMark;
        break;
      case PE_IndicatorRadioButton:
        draw = DrawRadioMark;
        break;
      default:
        QProxyStyle::drawPrimitive(Element, Option, Painter, Widget);
        return;
    }
    Painter->save();
    Painter->setRenderHint(QPainter::Antialiasing);
    draw(*Option, *Painter);
    Painter->restore();
  }

  void polish(QWidget* Widget) override {
    QProxyStyle::polish(Widget);
    auto* combo = qobject_cast<QComboBox*>(Widget);
    if (combo && !dynamic_cast<TListEntryDelegate*>(combo->itemDelegate()))
      combo->setItemDelegate(new TListEntryDelegate(combo));
    // A completer's list is a window of its own, out of reach of its field's look.
    auto* edit = qobject_cast<QLineEdit*>(Widget);
    if (edit && edit->completer() && edit->completer()->popup()->styleSheet().isEmpty())
      ApplySkin(edit->completer()->popup());
  }
  using QProxyStyle::polish;

  void drawComplexControl(ComplexControl Control, const QStyleOptionComplex* Option,
                          QPainter* Painter, const QWidget* Widget) const override {
    const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(Option);
    if (Control != CC_ComboBox || !combo) {
      QProxyStyle::drawComplexControl(Control, Option, Painter, Widget);
      return;
    }
    Painter->save();
    Painter->setRenderHint(QPainter::Antialiasing);
    DrawComboBox(*combo, subControlRect(CC_ComboBox, combo, SC_ComboBoxArrow, Widget), *Painter);
    Painter->restore();
  }
};

}  // namespace

QString SkinStyleSheet() {
  return QStringLiteral(R"(
* { font-family: "Tahoma", "DejaVu Sans", sans-serif; font-size: 8pt; }
QWidget { background-color: #2b2b2b; color: #efefef; }
QTabWidget::pane { border: 1px solid #4a4a4a; top: -1px; }
QTabBar::tab { background: #333333; color: #bfbfbf; padding: 6px 14px; border: 1px solid #4a4a4a;
               border-bottom: none; margin-right: 2px; }
QTabBar::tab:selected { background: #2b2b2b; color: #ffffff; border-top-color: #2f6fab; }
QTabBar::tab:hover:!selected { background: #3a3a3a; color: #ffffff; }
QPushButton { background-color: #3c3f41; border: 1px solid #5a5a5a; border-radius: 3px;
              padding: 2px 8px; }
QPushButton:hover { background-color: #4b4f52; border-color: #7a7a7a; }
QPushButton:focus, QPushButton:default { border-color: #2f6fab; }
QPushButton:pressed { background-color: #2f6fab; }
QPushButton:disabled { color: #6e6e6e; border-color: #444444; background-color: #333333; }
QLineEdit, QPlainTextEdit, QSpinBox { background-color: #1e1e1e; border: 1px solid #4a4a4a;
                                      selection-background-color: #2f6fab;
                                      selection-color: #ffffff; }
QLineEdit:focus:!read-only, QSpinBox:focus { border-color: #2f6fab; }
QLineEdit:disabled, QSpinBox:disabled { color: #6e6e6e; }
/* The box itself is drawn by the style (no border here, or the sheet would draw it); its list
   opens as a plain list, whose entries the item rules reach. */
QComboBox { background-color: #404040; color: #efefef; combobox-popup: 0; }
QComboBox:disabled { color: #6e6e6e; }
QAbstractItemView { selection-background-color: #2f6fab; selection-color: #ffffff; }
QComboBox QAbstractItemView { background-color: #404040; color: #efefef;
                              border: 1px solid #2f6fab; outline: none; }
QComboBox QAbstractItemView::item { background-color: #404040; min-height: 20px; padding: 0 4px; }
QComboBox QAbstractItemView::item:hover { background-color: #5a6068; color: #ffffff; }
QComboBox QAbstractItemView::item:selected { background-color: #2f6fab; color: #ffffff; }
QGroupBox { border: 1px solid #4a4a4a; border-radius: 3px; margin-top: 8px; padding-top: 6px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }
QGroupBox:disabled, QRadioButton:disabled, QCheckBox:disabled, QLabel:disabled { color: #6e6e6e; }
QSlider::groove:horizontal { height: 4px; background: #4a4a4a; border-radius: 2px; }
QSlider::sub-page:horizontal { background: #2f6fab; border-radius: 2px; }
QSlider::sub-page:horizontal:disabled { background: #4a4a4a; }
QSlider::handle:horizontal { background: #c8c8c8; width: 10px; margin: -5px 0; border-radius: 3px; }
QSlider::handle:horizontal:hover { background: #ffffff; }
QSlider::handle:horizontal:disabled { background: #555555; }
QProgressBar { background-color: #1e1e1e; border: 1px solid #4a4a4a; color: #efefef;
               text-align: center; }
QProgressBar::chunk { background-color: #2f6fab; }
QScrollBar:vertical { background: #262626; width: 12px; margin: 0; }
QScrollBar:horizontal { background: #262626; height: 12px; margin: 0; }
QScrollBar::handle:vertical { background: #4f4f4f; min-height: 24px; border-radius: 3px; margin: 2px; }
QScrollBar::handle:horizontal { background: #4f4f4f; min-width: 24px; border-radius: 3px; margin: 2px; }
QScrollBar::handle:hover { background: #6a6a6a; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QMenu { background-color: #333333; border: 1px solid #5a5a5a; }
QMenu::item { padding: 4px 20px; }
QMenu::item:selected { background-color: #2f6fab; color: #ffffff; }
QMenu::item:disabled { color: #6e6e6e; }
QMenu::separator { height: 1px; background: #4a4a4a; margin: 3px 6px; }
QToolTip, QLabel#sAlphaHints { background-color: #39424c; color: #ffffff;
                               border: 1px solid #5a9ee0; }
QToolTip { padding: 2px 4px; }
QLabel#ConectionLabel { color: #ffb040; padding: 0 8px; }
QLabel#ConectionLabel[connected="true"] { color: #7ccf7c; }
)");
}

void ApplySkin(QWidget* Window) {
  // One style for all windows; the application deletes it at its end.
  static QPointer<QStyle> style;
  if (!style) {
    style = new TSkinStyle;
    style->setParent(qApp);
  }
  Window->setStyle(style);
  Window->setStyleSheet(SkinStyleSheet());
}

void SetSkinState(QWidget* Control, const char* Name, bool Value) {
  Control->setProperty(Name, Value);
  // The sheet's selectors are matched when a control is polished, not when a property changes.
  Control->style()->unpolish(Control);
  Control->style()->polish(Control);
  Control->update();
}

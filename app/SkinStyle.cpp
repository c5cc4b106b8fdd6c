#include "app/SkinStyle.h"

QString SkinStyleSheet() {
  return QStringLiteral(R"(
* { font-family: "Tahoma", "DejaVu Sans", sans-serif; font-size: 8pt; }
QWidget { background-color: #2b2b2b; color: #efefef; }
QTabWidget::pane { border: 1px solid #4a4a4a; top: -1px; }
QTabBar::tab { background: #333333; color: #bfbfbf; padding: 6px 14px; border: 1px solid #4a4a4a;
               border-bottom: none; margin-right: 2px; }
QTabBar::tab:selected { background: #2b2b2b; color: #ffffff; }
QTabBar::tab:hover { color: #ffffff; }
QPushButton { background-color: #3c3f41; border: 1px solid #5a5a5a; border-radius: 3px;
              padding: 2px 8px; }
QPushButton:hover { background-color: #4b4f52; border-color: #7a7a7a; }
QPushButton:pressed { background-color: #2f6fab; }
QPushButton:disabled { color: #6e6e6e; border-color: #444444; background-color: #333333; }
QLineEdit, QPlainTextEdit, QSpinBox { background-color: #1e1e1e; border: 1px solid #4a4a4a;
                                      selection-background-color: #2f6fab; }
QLineEdit:disabled, QSpinBox:disabled { color: #6e6e6e; }
QComboBox { background-color: #404040; color: #efefef; border: 1px solid #5a5a5a; padding: 2px 6px; }
QComboBox QAbstractItemView { background-color: #404040; color: #efefef;
                              selection-background-color: #2f6fab; }
QComboBox:disabled { color: #6e6e6e; }
QGroupBox { border: 1px solid #4a4a4a; border-radius: 3px; margin-top: 8px; padding-top: 6px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }
QGroupBox:disabled, QRadioButton:disabled, QCheckBox:disabled, QLabel:disabled { color: #6e6e6e; }
QSlider::groove:horizontal { height: 4px; background: #4a4a4a; border-radius: 2px; }
QSlider::handle:horizontal { background: #9a9a9a; width: 10px; margin: -5px 0; border-radius: 3px; }
QSlider::handle:horizontal:disabled { background: #555555; }
QProgressBar { background-color: #1e1e1e; border: 1px solid #4a4a4a; color: #efefef;
               text-align: center; }
QProgressBar::chunk { background-color: #2f6fab; }
QScrollBar:vertical { background: #262626; width: 12px; margin: 0; }
QScrollBar:horizontal { background: #262626; height: 12px; margin: 0; }
QScrollBar::handle:vertical { background: #4f4f4f; min-height: 24px; border-radius: 3px; margin: 2px; }
QScrollBar::handle:horizontal { background: #4f4f4f; min-width: 24px; border-radius: 3px; margin: 2px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QLabel#ConectionLabel { color: #9fd39f; padding: 0 8px; }
)");
}

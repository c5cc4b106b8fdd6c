// Qt's message boxes and file dialogs behind the dialogs seam.
#include "app/Dialogs.h"

#include "platform/Application.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLayout>
#include <QListView>
#include <QMessageBox>
#include <QScrollBar>
#include <QSizeGrip>
#include <QSplitter>
#include <QTreeView>
#include <algorithm>

namespace {

QString Q(const std::string& S) {
  return QString::fromStdString(S);
}

class TQtDialogs : public TDialogs {
 public:
  void ShowMessage(QWidget* Owner, const std::string& Text) override {
    QMessageBox::information(Owner, Q(ApplicationTitle()), Q(Text), QMessageBox::Ok);
  }
  bool AskYesNo(QWidget* Owner, const std::string& Caption, const std::string& Text) override {
    return QMessageBox::question(Owner, Q(Caption), Q(Text), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
  }
  bool OpenFile(QWidget* Owner, const TFileDialogOptions& Options, std::string& FileName) override {
    return Run(Owner, Options, QFileDialog::AcceptOpen, FileName);
  }
  bool SaveFile(QWidget* Owner, const TFileDialogOptions& Options, std::string& FileName) override {
    return Run(Owner, Options, QFileDialog::AcceptSave, FileName);
  }

 private:
  static std::string ApplicationTitle() { return Application::Title(); }
  // Qt's own dialog is too narrow for its detail columns: the size, type and date would be cut
  // off. The name takes the room that the others leave.
  static void ShowColumnsWhole(QFileDialog& Dialog) {
    constexpr int DialogWidth = 800;
    constexpr int DialogHeight = 500;
    Dialog.resize(DialogWidth, DialogHeight);
    // The places at the left are as wide as the longest of them (a long user name), within reason.
    auto* splitter = Dialog.findChild<QSplitter*>("splitter");
    auto* places = Dialog.findChild<QListView*>("sidebar");
    if (splitter && places) {
      constexpr int PlacesMaxWidth = 240;
      const int width =
          std::min(PlacesMaxWidth, places->sizeHintForColumn(0) + 2 * places->frameWidth() +
                                       places->verticalScrollBar()->sizeHint().width());
      splitter->setSizes({width, DialogWidth - width});
    }
    auto* details = Dialog.findChild<QTreeView*>();
    if (!details) return;
    QHeaderView* header = details->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
  }
  // The size grip in the bottom corner would cover the corner of the lowest button, so that it
  // seems to touch the window's edge: the margin below the buttons makes room for it.
  static void KeepButtonsClearOfTheGrip(QFileDialog& Dialog) {
    QLayout* layout = Dialog.layout();
    const auto* grip = Dialog.findChild<QSizeGrip*>();
    if (!layout || !grip) return;
    QMargins margins = layout->contentsMargins();
    margins.setBottom(margins.bottom() + grip->sizeHint().height());
    layout->setContentsMargins(margins);
  }
  static bool Run(QWidget* Owner, const TFileDialogOptions& Options, QFileDialog::AcceptMode Mode,
                  std::string& FileName) {
    QFileDialog dialog(Owner);
    dialog.setAcceptMode(Mode);
    dialog.setFileMode(Mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    dialog.setNameFilters(Q(QtFileFilter(Options.Filter)).split(";;"));
    dialog.setDefaultSuffix(Q(Options.DefaultExt));
    // A save over an existing file asks nothing: the old file is moved aside first.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!Options.InitialDir.empty())
      dialog.setDirectory(QDir(Q(Options.InitialDir)).absolutePath());
    ShowColumnsWhole(dialog);
    KeepButtonsClearOfTheGrip(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    FileName = dialog.selectedFiles().first().toStdString();
    return true;
  }
};

TDialogs* gReplacement = nullptr;

}  // namespace

TDialogs& Dialogs() {
  static TQtDialogs qtDialogs;
  return gReplacement ? *gReplacement : qtDialogs;
}

void SetDialogs(TDialogs* Replacement) {
  gReplacement = Replacement;
}

std::string QtFileFilter(const std::string& Filter) {
  const QStringList parts = Q(Filter).split('|');
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QStringList masks;
    for (const QString& mask : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
      const QString m = mask.trimmed();
      masks << (m == "*.*" ? QString("*") : m);
    }
    // The display name's own list of masks is replaced by Qt's form of the masks.
    QString name = parts[i].trimmed();
    if (name.endsWith(')') && name.contains('(')) name = name.left(name.lastIndexOf('(')).trimmed();
    filters << name + " (" + masks.join(' ') + ")";
  }
  return filters.join(";;").toStdString();
}

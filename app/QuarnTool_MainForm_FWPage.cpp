// The firmware page: a row for firmware 1, firmware 2 and the (hidden) user data, each with its
// list of files from the data folder and its Upload and Backup buttons; "Upload All"; the
// version record rewritten after each upload; and the backups of every area.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cstring>
#include <exception>
#include <filesystem>

#include "app/DialogFolders.h"
#include "app/Fnc.h"
#include "app/QuarnTool_MainForm.h"
#include "app/QuarnTool_ProgressForm.h"
#include "app/SkinControls.h"
#include "device/QuarnAPI.h"
#include "platform/Classes.h"
#include "platform/SysUtils.h"

namespace {

const char* const BinaryFilesFilter = "Binary files (*.bin)|*.bin|All formats (*.*)|*.*";
const char* const UploadCaption = "Caution";
const char* const UploadQuestion = "Are you sure you want to data upload to device?";

// The page's geometry in pixels.
constexpr int LabelMargin = 8;
constexpr int RowsTop = 32;
constexpr int RowHeight = 40;
constexpr int RowMargin = 8;
constexpr int CheckBoxWidth = 80;
constexpr int ButtonWidth = 58;
constexpr int ButtonHeight = 22;
constexpr int UploadBtnGap = 8;
constexpr int BackupBtnGap = 32;
constexpr int UploadAllTop = 32;
constexpr int UploadAllSide = 200;
constexpr int UploadAllHeight = 40;
constexpr int UploadAllTag = 4;

// A check box that shows what the page sets; the user cannot change it.
class TReadOnlyCheckBox : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  bool hitButton(const QPoint&) const override { return false; }
};

struct TRowControls {
  QFrame*& Panel;
  QCheckBox*& CheckBox;
  QComboBox*& FileList;
  TsButton*& UploadBtn;
  TsButton*& DownloadBtn;
};

TsButton* MakeRowButton(const char* Caption, TTargetData Area, QWidget* Parent) {
  auto* button = new TsButton(Caption, Area, Parent);
  button->setFixedSize(ButtonWidth, ButtonHeight);
  button->setEnabled(false);
  return button;
}

// One row: check box, file list, Upload and Backup buttons, wired to the window's handlers.
void MakeRow(TMain& Window, QWidget* Parent, const char* Caption, TTargetData Area,
             const TRowControls& Row) {
  Row.Panel = new QFrame(Parent);
  Row.Panel->setFixedHeight(RowHeight);
  auto* layout = new QHBoxLayout(Row.Panel);
  layout->setContentsMargins(RowMargin, RowMargin, RowMargin, RowMargin);
  layout->setSpacing(0);

  // Shows whether the list has a selection.
  Row.CheckBox = new TReadOnlyCheckBox(Caption, Row.Panel);
  Row.CheckBox->setMinimumWidth(CheckBoxWidth);
  Row.CheckBox->setFocusPolicy(Qt::NoFocus);

  Row.FileList = new QComboBox(Row.Panel);
  Row.FileList->setEditable(false);
  Row.UploadBtn = MakeRowButton("Upload", Area, Row.Panel);
  Row.DownloadBtn = MakeRowButton("Backup", Area, Row.Panel);

  layout->addWidget(Row.CheckBox);
  layout->addWidget(Row.FileList, 1);
  layout->addSpacing(UploadBtnGap);
  layout->addWidget(Row.UploadBtn);
  layout->addSpacing(BackupBtnGap);
  layout->addWidget(Row.DownloadBtn);

  QComboBox* list = Row.FileList;
  TsButton* upload = Row.UploadBtn;
  TsButton* download = Row.DownloadBtn;
  QObject::connect(list, &QComboBox::currentIndexChanged, &Window,
                   Window.Handler(&TMain::FW1FileNameListChange, list));
  QObject::connect(upload, &QPushButton::clicked, &Window,
                   Window.Handler(&TMain::FW1UploadBtnClick, upload));
  QObject::connect(download, &QPushButton::clicked, &Window,
                   Window.Handler(&TMain::BackupBtnClick, download));
}

bool IsArea(int Value) {
  return Value >= 0 && Value < TargetCount;
}

// The file list of the row of Area; nullptr for an area without a row on this page.
QComboBox* RowFileList(const TMain& Window, TTargetData Area) {
  switch (Area) {
    case tdFirmware1:
      return Window.FW1FileNameList;
    case tdFirmware2:
      return Window.FW2FileNameList;
    case tdUserData:
      return Window.UserDataFileNameList;
    default:
      return nullptr;
  }
}

// The data folder's file selected in List (the folder itself when nothing is selected).
std::string SelectedFile(const TMain& Window, const QComboBox& List) {
  return Window.Path_Data() + List.currentText().toStdString();
}

// Logs the refusal and gives true when Size bytes do not fit in the area of Area's row: the
// transfer would write past the area into what follows it.
bool RefuseTooLarge(TMain& Window, TTargetData Area, int64_t Size) {
  if (Size <= FlashAreas[Area].Room) return false;
  Window.Log("File is too large.", true);
  Window.Log(std::string("The ") + TargetName[Area] + " area holds at most " +
             std::to_string(FlashAreas[Area].Room) + " bytes; the file has " +
             std::to_string(Size) + ".");
  return true;
}

// As RefuseTooLarge, for the selected file of Area's row as it lies in the folder; a file that
// cannot be measured is left to the upload's own checks.
bool RefuseTooLargeFile(TMain& Window, TTargetData Area) {
  const QComboBox* list = RowFileList(Window, Area);
  if (!list) return false;
  std::error_code error;
  const auto size = std::filesystem::file_size(SelectedFile(Window, *list), error);
  return !error && RefuseTooLarge(Window, Area, static_cast<int64_t>(size));
}

// Whether a button has been enabled itself, whatever its page's state.
bool ButtonOn(const TsButton* Button) {
  return !Button->testAttribute(Qt::WA_Disabled);
}

// A version digit of a firmware file name; a character that is no digit counts as 0.
uint8_t VersionDigit(char C) {
  return C >= '0' && C <= '9' ? static_cast<uint8_t>(C - '0') : 0;
}

// Reads the device's version record into Version; true when it is valid. The last transfer left
// the bridge in reset mode, in which it answers no flash command, and set up for its own area.
bool ReadVersionRecord(TQuarnVersionInfo& Version) {
  Target = tdVersion;
  return Quarn_SetBitMode(0, FT_BITMODE_MPSSE) && Quarn_MPSSE_Setup() == FT_OK &&
         Quarn_GetVersion(Version, true);
}

}  // namespace

void TMain::CreateFWPage() {
  sPanel1 = new QFrame(sTabSheet_FWUpdate);
  auto* pageLayout = new QVBoxLayout(sTabSheet_FWUpdate);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  pageLayout->addWidget(sPanel1);

  auto* layout = new QVBoxLayout(sPanel1);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  sLabel1 = new QLabel("Current device firmware version : ", sPanel1);
  FWVersionLabel = new QLabel("Unknown", sPanel1);
  auto* versionLine = new QHBoxLayout;
  versionLine->setContentsMargins(LabelMargin, LabelMargin, LabelMargin, 0);
  versionLine->setSpacing(0);
  versionLine->addWidget(sLabel1);
  versionLine->addWidget(FWVersionLabel);
  versionLine->addStretch(1);
  layout->addLayout(versionLine);
  layout->addSpacing(RowsTop);

  MakeRow(*this, sPanel1, "Firmware 1", tdFirmware1,
          {sPanel2, FW1CheckBox, FW1FileNameList, FW1UploadBtn, FW1DownloadBtn});
  MakeRow(*this, sPanel1, "Firmware 2", tdFirmware2,
          {sPanel3, FW2CheckBox, FW2FileNameList, FW2UploadBtn, FW2DownloadBtn});
  MakeRow(
      *this, sPanel1, "User Data", tdUserData,
      {sPanel4, UserDataCheckBox, UserDataFileNameList, UserDataUploadBtn, UserDataDownloadBtn});
  // The user data is not for the user to change: its row is never shown.
  sPanel4->setVisible(false);
  for (QFrame* row : {sPanel2, sPanel3, sPanel4})
    layout->addWidget(row);

  layout->addSpacing(UploadAllTop);
  FWUploadAllBtn = new TsButton("Upload All", UploadAllTag, sPanel1);
  FWUploadAllBtn->setFixedHeight(UploadAllHeight);
  FWUploadAllBtn->setEnabled(false);
  connect(FWUploadAllBtn, &QPushButton::clicked, this,
          Handler(&TMain::FWUploadAllBtnClick, FWUploadAllBtn));
  auto* uploadAllLine = new QHBoxLayout;
  uploadAllLine->setContentsMargins(UploadAllSide, 0, UploadAllSide, 0);
  uploadAllLine->addWidget(FWUploadAllBtn);
  layout->addLayout(uploadAllLine);
  layout->addStretch(1);

  SaveImageDialog = {BinaryFilesFilter, "bin", "", ""};
  // The data folder when the program runs from its own folder and the user may write there.
  SaveFWDialog = {BinaryFilesFilter, "bin", "../Data", ""};
}

void TMain::FW1FileNameListChange(QObject*) {
  struct TRow {
    QCheckBox* CheckBox;
    QComboBox* FileList;
    TsButton* UploadBtn;
  };
  for (const TRow& row : {TRow{FW1CheckBox, FW1FileNameList, FW1UploadBtn},
                          TRow{FW2CheckBox, FW2FileNameList, FW2UploadBtn},
                          TRow{UserDataCheckBox, UserDataFileNameList, UserDataUploadBtn}}) {
    row.CheckBox->setChecked(row.FileList->currentIndex() >= 0);
    row.UploadBtn->setEnabled(fDeviceConnected && row.CheckBox->isChecked());
  }
  FWUploadAllBtn->setEnabled(fDeviceConnected &&
                             (ButtonOn(FW1UploadBtn) || ButtonOn(FW2UploadBtn)));
}

void TMain::FW1UploadBtnClick(QObject* Sender) {
  if (Sender) {
    const auto* button = qobject_cast<const TsButton*>(Sender);
    if (!button || !IsArea(button->Tag())) return;
    Target = static_cast<TTargetData>(button->Tag());
    if (RefuseTooLargeFile(*this, Target)) return;
    if (!Dialogs().AskYesNo(this, UploadCaption, UploadQuestion)) return;
  }
  UploadFWRowFile();
}

bool TMain::UploadFWRowFile() {
  const TTargetData area = Target;
  const QComboBox* list = RowFileList(*this, area);
  if (!list) return false;
  const std::string fileName = SelectedFile(*this, *list);
  if (!FileExists(fileName)) {
    Log("File is not exists.", true);
    return false;
  }

  TQuarnVersionData newVer{};
  if (IsFirmware(area)) {
    // 5v12.bin is version 5, 1, 2.
    const std::string verStr =
        StringReplaceAllIgnoreCase(ExtractFileNameWithoutExt(fileName), "v", "");
    if (verStr.size() < QuarnVersionDataSize || StrToIntDef(verStr, -1) < 0) {
      Log("Invalid version", true);
      return false;
    }
    for (int i = 0; i < QuarnVersionDataSize; ++i)
      newVer[i] = VersionDigit(verStr[i]);
  }

  try {
    TMemoryStream data;
    data.LoadFromFile(fileName);
    if (RefuseTooLarge(*this, area, data.Size())) return false;
    if (!ProgressForm->Upload(data.Memory(), static_cast<int32_t>(data.Size()))) {
      LogUploadFailed();
      return false;
    }
    // A record that was not read at connection would put device ID 0 and the other firmware's
    // version 0v00 in place of the device's own.
    if (!fVerInfo.IsValid()) RereadVersionRecord();
    if (area != tdUserData) {
      std::memcpy(area == tdFirmware1 ? fVerInfo.FW1Ver : fVerInfo.FW2Ver, newVer, sizeof newVer);
      fVerInfo.ChecksumUpdate();
    }
    Target = tdVersion;
    if (!ProgressForm->Upload(&fVerInfo, sizeof fVerInfo)) {
      LogUploadFailed();
      return false;
    }
    Log("New version : " + fVerInfo.VerToStr());
    FWVersionLabel->setText(QString::fromStdString(fVerInfo.VerToStr()));
    Log("Upload succeeded.", true);
    return true;
  } catch (const std::exception&) {
    Log("File open failed.", true);
    return false;
  }
}

void TMain::RereadVersionRecord() {
  TQuarnVersionInfo read{};
  if (!ReadVersionRecord(read)) {
    Log("The version record could not be read; a new one is written.");
    return;
  }
  fVerInfo = read;
  FWVersionLabel->setText(QString::fromStdString(fVerInfo.VerToStr()));
}

void TMain::FWUploadAllBtnClick(QObject*) {
  // Nothing is sent when either file would not fit.
  if ((ButtonOn(FW1UploadBtn) && RefuseTooLargeFile(*this, tdFirmware1)) ||
      (ButtonOn(FW2UploadBtn) && RefuseTooLargeFile(*this, tdFirmware2)))
    return;
  if (!Dialogs().AskYesNo(this, UploadCaption, UploadQuestion)) return;
  if (ButtonOn(FW1UploadBtn)) {
    Target = tdFirmware1;
    // Firmware 2 follows only a firmware 1 whose file and version record were both written.
    if (!UploadFWRowFile()) return;
  }
  if (ButtonOn(FW2UploadBtn)) {
    Target = tdFirmware2;
    UploadFWRowFile();
  }
}

void TMain::BackupBtnClick(QObject* Sender) {
  const auto* button = qobject_cast<const TsButton*>(Sender);
  if (!button || !IsArea(button->Tag())) return;
  Target = static_cast<TTargetData>(button->Tag());
  TFileDialogOptions& dialog = IsLogo(Target) ? SaveImageDialog : SaveFWDialog;
  std::string fileName;
  if (!RunFileDialog(this, dialog, TFileDialogKind::Save, fileName)) return;
  // A file that cannot be written is refused before the whole area has been read for it.
  std::string reason = SaveRefusal(fileName);
  if (reason.empty()) {
    if (ProgressForm->Download(fileName)) {
      Log("Download succeeded.", true);
      return;
    }
    reason = ProgressForm->FailureReason();
  }
  if (!reason.empty()) Log(reason);
  Log("Download failed.", true);
}

// The main window: the frame around the logo page, the firmware page and the log page, the two
// modes chosen by the first argument, the connection to the device on USB events, and the log.
// The frame, connection and log live in QuarnTool_MainForm.cpp; each page has a file of its own
// (QuarnTool_MainForm_LogoPage.cpp, QuarnTool_MainForm_FWPage.cpp), and so has the ".bin" logo
// loading (QuarnTool_MainForm_BinFile.cpp).
#pragma once

#include <QStringList>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/Dialogs.h"
#include "app/QuarnApplication.h"
#include "device/Quarn_EEPROM.h"
#include "device/USBdetector.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class TBitmap;
class TRiloImage;
class TsAlphaHints;
class TsButton;
class TsDropPanel;
class TsImage;
class TsRadioGroup;
class TsTrackEdit;

// The title-bar text for each connection state.
extern const char* const DeviceConnectedText[2];

class TMain : public QWidget {
  Q_OBJECT
 public:
  // Creates the window (FormCreate). UsbSource: where USB events come from; nullptr: where the
  // device back end in use learns them (the system's USB devices, or the emulated device's
  // folder). DataFolder: the firmware files' folder; empty: "../Data/" beside
  // the program's folder.
  explicit TMain(std::unique_ptr<TUSBEventSource> UsbSource = nullptr,
                 const std::string& DataFolder = std::string());
  // FormDestroy.
  ~TMain() override;

  // Appends S to the log and, with ShowMsg, shows it as a balloon hint for HintHideTime.
  void Log(const std::string& S, bool ShowMsg = false);

  bool DeviceConnected() const { return fDeviceConnected; }
  void SetDeviceConnected(bool Value);
  // Opens the device and reads its version record; the outcome is DeviceConnected.
  void TryOpenDevice(bool AllowHint);

  // The frame's events.
  void FormCreate();
  void FormShow();
  void FormActivate();
  void FormCloseQuery(bool& CanClose);
  void FormDestroy();
  void USBdetectorUSBArrival(void* Sender);
  void USBdetectorUSBRemove(void* Sender);

  // The firmware page and the five Backup buttons.
  void FW1FileNameListChange(QObject* Sender);
  void FW1UploadBtnClick(QObject* Sender);
  void FWUploadAllBtnClick(QObject* Sender);
  void BackupBtnClick(QObject* Sender);

  // The logo page.
  bool LoadImage(const std::string& FileName);
  void SrcBitmapUpdate();
  void ScreenImageUpdate();
  void OpenBtnClick(QObject* Sender);
  void JvDragDrop_ImageDrop(const QStringList& Files);
  void FitTypeGroupBoxChange(QObject* Sender);
  void GlobalAlphaEditBoxChange(QObject* Sender);
  void UploadToLogo1BtnClick(QObject* Sender);
  // Decodes a ".bin" logo file into the source bitmap and the picture object.
  bool LoadBinFile(const std::string& FileName);

  // A slot that runs the window's event handler Method with Sender; an exception goes to the
  // application's exception handler.
  auto Handler(void (TMain::*Method)(QObject*), QObject* Sender) {
    return [this, Method, Sender] { RunHandler(this, [&] { (this->*Method)(Sender); }); };
  }

  // What the window holds, for its pages and for tests.
  const TQuarnVersionInfo& VerInfo() const { return fVerInfo; }
  TBitmap& SrcBitmap() { return *fSrcBitmap; }
  TRiloImage& RiloImage() { return *fRiloImage; }
  TBitmap& ScreenBitmap() { return *fScreenBitmap; }
  double GlobalAlpha() const { return fGlobalAlpha; }
  const std::string& Path_Data() const { return fPath_Data; }
  TUSBdetector* USBdetector() const { return fUSBdetector.get(); }

  // The frame.
  QTabWidget* sPageControl = nullptr;
  QWidget* sTabSheet_LogoUpload = nullptr;
  QWidget* sTabSheet_FWUpdate = nullptr;
  QWidget* sTabSheet_Log = nullptr;
  QPlainTextEdit* LogMemo = nullptr;
  QLabel* ConectionLabel = nullptr;
  TsAlphaHints* sAlphaHints = nullptr;

  // The logo page.
  TsDropPanel* LogoUpload_ImagePanal = nullptr;
  QLineEdit* FilenameEdit = nullptr;
  TsImage* ScreenImage = nullptr;
  QWidget* LogoUpload_CmdPanel = nullptr;
  TsButton* OpenBtn = nullptr;
  TsRadioGroup* FitTypeGroupBox = nullptr;
  TsTrackEdit* GlobalAlphaEditBox = nullptr;
  TsButton* UploadToLogo1Btn = nullptr;
  TsButton* UploadToLogo2Btn = nullptr;
  TsButton* Logo1DownloadBtn = nullptr;
  TsButton* Logo2DownloadBtn = nullptr;
  TFileDialogOptions OpenImageDialog;

  // The firmware page.
  QFrame* sPanel1 = nullptr;
  QLabel* sLabel1 = nullptr;
  QLabel* FWVersionLabel = nullptr;
  QFrame* sPanel2 = nullptr;
  QFrame* sPanel3 = nullptr;
  QFrame* sPanel4 = nullptr;
  QCheckBox* FW1CheckBox = nullptr;
  QCheckBox* FW2CheckBox = nullptr;
  QCheckBox* UserDataCheckBox = nullptr;
  QComboBox* FW1FileNameList = nullptr;
  QComboBox* FW2FileNameList = nullptr;
  QComboBox* UserDataFileNameList = nullptr;
  TsButton* FW1UploadBtn = nullptr;
  TsButton* FW2UploadBtn = nullptr;
  TsButton* UserDataUploadBtn = nullptr;
  TsButton* FW1DownloadBtn = nullptr;
  TsButton* FW2DownloadBtn = nullptr;
  TsButton* UserDataDownloadBtn = nullptr;
  TsButton* FWUploadAllBtn = nullptr;
  TFileDialogOptions SaveImageDialog;
  TFileDialogOptions SaveFWDialog;

 protected:
  void showEvent(QShowEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  // Each page builds its own controls.
  void CreateLogoPage();
  void CreateFWPage();
  void CreateLogPage();
  // The device belongs to a running transfer: the first activation and USB events are held
  // back and acted on once it has ended. True when Event was held.
  enum class THeldEvent { Arrival, Removal, Activation };
  bool HoldWhileTransferring(THeldEvent Event);
  void ReleaseHeldEvents();
  // "Upload failed." ("Version writing failed." for the version record) for the transfer to Target
  // that just failed, and whether it left the area incomplete.
  void LogUploadFailed();

  // The firmware page.
  // Uploads the selected file of the row of Target, then the version record; true when both
  // transfers ran and the last of them ended in psDone.
  bool UploadFWRowFile();
  // Before the version record is written from fVerInfo, while fVerInfo is not valid: the record
  // is read from the device once more, and a valid one is taken and shown.
  void RereadVersionRecord();

  TQuarnVersionInfo fVerInfo{};
  std::unique_ptr<TBitmap> fSrcBitmap;
  std::unique_ptr<TRiloImage> fRiloImage;
  bool fDeviceConnected = false;
  double fGlobalAlpha = 1.0;
  std::string fPath_Data;

  std::unique_ptr<TBitmap> fScreenBitmap;
  std::unique_ptr<TUSBdetector> fUSBdetector;
  bool fShown = false;
  bool fActivated = false;
  std::vector<THeldEvent> fHeldEvents;
};

// The main window, created at start-up and alive until the program ends.
extern TMain* Main;

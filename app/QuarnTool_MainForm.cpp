// The main window's frame: its creation in two modes, the connection to the device on USB
// events, closing, and the log.
#include "app/QuarnTool_MainForm.h"

#include <algorithm>

#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/AlphaHints.h"
#include "app/DesktopSession.h"
#include "app/Fnc.h"
#include "app/QuarnApplication.h"
#include "app/QuarnTool_ProgressForm.h"
#include "app/SkinControls.h"
#include "app/SkinStyle.h"
#include "device/D2xxBackend.h"
#include "device/QuarnAPI.h"
#include "device/USBdetector.h"
#include "image/RiloImage.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Graphics.h"
#include "platform/SysUtils.h"

TMain* Main = nullptr;

const char* const DeviceConnectedText[2] = {"Device is not found...", "Device Connected."};

namespace {

constexpr int ClientWidth = 685;
constexpr int ClientHeight = 587;

// When the window system never reports the window as active (no window manager), the first
// showing counts as the first activation after this long.
constexpr int ActivationFallbackMs = 300;

QString Q(const std::string& S) {
  return QString::fromStdString(S);
}

}  // namespace

TMain::TMain(std::unique_ptr<TUSBEventSource> UsbSource, const std::string& DataFolder)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      fSrcBitmap(std::make_unique<TBitmap>()),
      fScreenBitmap(std::make_unique<TBitmap>()) {
  setObjectName("Main");
  setWindowTitle("Quarn Tool");
  setFixedSize(ClientWidth, ClientHeight);
  ApplySkin(this);

  sPageControl = new QTabWidget(this);
  sPageControl->setFocusPolicy(Qt::NoFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(sPageControl);
  sTabSheet_LogoUpload = new QWidget;
  sTabSheet_FWUpdate = new QWidget;
  sTabSheet_Log = new QWidget;
  sPageControl->addTab(sTabSheet_LogoUpload, "Logo Upload");
  sPageControl->addTab(sTabSheet_FWUpdate, "F/W Upload");
  sPageControl->addTab(sTabSheet_Log, "Log");

  // The title-bar item: the connection state at the right of the tab bar.
  ConectionLabel = new QLabel("Please connect Quarn to USB.", sPageControl);
  ConectionLabel->setObjectName("ConectionLabel");
  ConectionLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  ConectionLabel->setMinimumWidth(166);
  sPageControl->setCornerWidget(ConectionLabel, Qt::TopRightCorner);

  sAlphaHints = new TsAlphaHints(this);
  fScreenBitmap->SetPixelFormat(pf32bit);
  CreateLogoPage();
  CreateFWPage();
  CreateLogPage();

  fUSBdetector = std::make_unique<TUSBdetector>(UsbSource ? std::move(UsbSource)
                                                          : D2xxBackend().CreateUSBEventSource());
  fUSBdetector->OnUSBArrival = [this](void* Sender) { USBdetectorUSBArrival(Sender); };
  fUSBdetector->OnUSBRemove = [this](void* Sender) { USBdetectorUSBRemove(Sender); };

  fPath_Data = DataFolder.empty() ? GetAppDir() + "../Data/" : DirectoryNameBojung(DataFolder);
  FormCreate();
}

TMain::~TMain() {
  FormDestroy();
}

void TMain::CreateLogPage() {
  LogMemo = new QPlainTextEdit(sTabSheet_Log);
  LogMemo->setObjectName("LogMemo");
  LogMemo->setReadOnly(true);
  LogMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  LogMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  LogMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* layout = new QVBoxLayout(sTabSheet_Log);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(LogMemo);
}

void TMain::FormCreate() {
  std::string caption;
  if (FirmwareUpdaterChosen()) {
    caption = "Quarn Firmware Updater";
    sPageControl->setTabVisible(sPageControl->indexOf(sTabSheet_LogoUpload), false);
    sTabSheet_LogoUpload->setEnabled(false);
    sPageControl->setCurrentWidget(sTabSheet_FWUpdate);
  } else {
    caption = "Quarn Logo Updater";
    sPageControl->setTabVisible(sPageControl->indexOf(sTabSheet_FWUpdate), false);
    sTabSheet_FWUpdate->setEnabled(false);
    sPageControl->setCurrentWidget(sTabSheet_LogoUpload);
  }
  Application::SetTitle(caption);
  setWindowTitle(Q(caption + " v" + GetFileVersion()));

  // Files dropped from a file manager reach the picture panel as they are.
  DropMessageEnableOnUAC();

  fRiloImage = std::make_unique<TRiloImage>(true);
  fScreenBitmap->SetSize(512, 512);
  ScreenImageUpdate();
  fGlobalAlpha = 1.0;

  struct TList {
    QComboBox* List;
    const char* Mask;
  };
  for (const TList& row : {TList{FW1FileNameList, "5v??.bin"}, TList{FW2FileNameList, "6v??.bin"},
                           TList{UserDataFileNameList, "UserData*.bin"}}) {
    std::vector<std::string> names;
    GetFileNameList(fPath_Data, row.Mask, &names, false);
    for (const std::string& name : names)
      row.List->addItem(Q(name));
  }
  for (QComboBox* list : {FW1FileNameList, FW2FileNameList, UserDataFileNameList})
    list->setCurrentIndex(list->count() - 1);
  FW1FileNameListChange(FW1FileNameList);
}

void TMain::FormShow() {
  // Only the first showing places the window: centred on its screen.
  if (const QScreen* screen = this->screen())
    move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void TMain::FormActivate() {
  if (fActivated) return;
  if (HoldWhileTransferring(THeldEvent::Activation)) return;
  fActivated = true;
  TryOpenDevice(true);
}

void TMain::showEvent(QShowEvent* Event) {
  QWidget::showEvent(Event);
  if (fShown) return;
  fShown = true;
  FormShow();
  QTimer::singleShot(ActivationFallbackMs, this,
                     [this] { RunHandler(this, [this] { FormActivate(); }); });
}

void TMain::changeEvent(QEvent* Event) {
  QWidget::changeEvent(Event);
  if (Event->type() == QEvent::ActivationChange && isActiveWindow() && !fActivated)
    // Acted on once the activation itself has been handled.
    QTimer::singleShot(0, this, [this] { RunHandler(this, [this] { FormActivate(); }); });
}

void TMain::closeEvent(QCloseEvent* Event) {
  bool canClose = true;
  RunHandler(this, [&] { FormCloseQuery(canClose); });
  if (canClose)
    Event->accept();
  else
    Event->ignore();
}

void TMain::TryOpenDevice(bool AllowHint) {
  constexpr int AskVersionRepeatCountMax = 20;
  constexpr uint32_t AskVersionSleepTime = 25;
  std::string err;
  // A handler may be waiting in a dialog, its area already chosen, when a USB event reconnects:
  // it gets its area back.
  struct TTargetKeeper {
    TTargetData Saved = Target;
    ~TTargetKeeper() { Target = Saved; }
  } keeper;
  // The pins of the open follow Target: the version record is read from the chip that holds it,
  // not from the one the last transfer (a firmware 2 backup) selected.
  Target = tdVersion;
  SetDeviceConnected(Quarn_Open(err));
  if (fDeviceConnected) {
    Log("Open Device Succeeded.", AllowHint);
    fVerInfo.Clear();
    int failures = 0;
    while (!fVerInfo.IsValid()) {
      if (Quarn_GetVersion(fVerInfo, true)) {
        Log("Device ID : " + std::to_string(fVerInfo.DeviceID));
        Log("version : " + fVerInfo.VerToStr());
        FWVersionLabel->setText(Q(fVerInfo.VerToStr()));
        Log("Open Device Succeeded", AllowHint);
      } else if (++failures >= AskVersionRepeatCountMax) {
        Log("GetVersion failed.");
        break;
      } else {
        Sleep(AskVersionSleepTime);
      }
    }
  } else {
    // What the back end knows beyond the status goes on the same line.
    const std::string reason = D2xxBackend().LastErrorText();
    const std::string more = reason.empty() ? "" : err.empty() ? reason : " (" + reason + ")";
    Log("Open Device Failed : " + err + more, AllowHint);
    if (D2xxBackend().LastOpenDeniedAccess())
      Log("The USB bridge was found, but this user may not use it: install the tool's package "
          "(its udev rule gives the logged-in user access) and plug the device in again.");
  }
}

void TMain::SetDeviceConnected(bool Value) {
  if (Value == fDeviceConnected) return;
  fDeviceConnected = Value;
  const bool uploads = !fSrcBitmap->Empty() && fDeviceConnected;
  UploadToLogo1Btn->setEnabled(uploads);
  UploadToLogo2Btn->setEnabled(uploads);
  for (TsButton* backup :
       {Logo1DownloadBtn, Logo2DownloadBtn, FW1DownloadBtn, FW2DownloadBtn, UserDataDownloadBtn})
    backup->setEnabled(fDeviceConnected);
  ConectionLabel->setText(DeviceConnectedText[fDeviceConnected]);
  SetSkinState(ConectionLabel, "connected", fDeviceConnected);
  FW1FileNameListChange(nullptr);
  Log(DeviceConnectedText[fDeviceConnected]);
}

void TMain::USBdetectorUSBArrival(void*) {
  constexpr int LoopCountLimit = 5;  // the last attempt's index: six attempts
  constexpr uint32_t SleepTime = 50;
  if (HoldWhileTransferring(THeldEvent::Arrival)) return;
  Log("USB Arrival");
  if (fDeviceConnected) return;
  sAlphaHints->HideAll();
  for (int iLoop = 0; iLoop <= LoopCountLimit; ++iLoop) {
    Sleep(SleepTime);
    TryOpenDevice(false);
    if (fDeviceConnected) {
      Log("Device is Connected.", true);
      break;
    }
  }
}

void TMain::USBdetectorUSBRemove(void*) {
  if (HoldWhileTransferring(THeldEvent::Removal)) return;
  Log("USB Remove");
  TryOpenDevice(true);
}

bool TMain::HoldWhileTransferring(THeldEvent Event) {
  if (!ProgressForm || !ProgressForm->Busy()) return false;
  // Each kind is acted on once, in the order in which the kinds first came.
  if (std::find(fHeldEvents.begin(), fHeldEvents.end(), Event) == fHeldEvents.end())
    fHeldEvents.push_back(Event);
  // Queued: acted on after the caller of the transfer has gone on, so that a transfer that
  // follows at once holds the events again.
  connect(ProgressForm, &TProgressForm::JobEnded, this, &TMain::ReleaseHeldEvents,
          static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
  return true;
}

void TMain::ReleaseHeldEvents() {
  RunHandler(this, [this] {
    if (ProgressForm && ProgressForm->Busy()) return;
    const std::vector<THeldEvent> held = std::move(fHeldEvents);
    fHeldEvents.clear();
    for (THeldEvent event : held) {
      switch (event) {
        case THeldEvent::Arrival:
          USBdetectorUSBArrival(nullptr);
          break;
        case THeldEvent::Removal:
          USBdetectorUSBRemove(nullptr);
          break;
        case THeldEvent::Activation:
          FormActivate();
          break;
      }
    }
  });
}

void TMain::LogUploadFailed() {
  const bool version = Target == tdVersion;
  Log(version ? "Version writing failed." : "Upload failed.", true);
  if (!ProgressForm->AreaChanged()) return;
  // The device still shows its old version, but part of the area is erased or rewritten.
  if (IsLogo(Target) || IsFirmware(Target))
    Log(std::string(TargetName[Target]) +
            " is now incomplete on the device and must be uploaded again.",
        true);
  // The next firmware upload writes the record again, with that firmware's version.
  else if (version)
    Log("The version record is now incomplete on the device; upload the firmware again.", true);
}

void TMain::Log(const std::string& S, bool ShowMsg) {
  constexpr int HintHideTime = 5000;
  LogMemo->setUpdatesEnabled(false);
  LogMemo->appendPlainText(Q(S));
  MemoScrollToBottom(LogMemo);
  LogMemo->setUpdatesEnabled(true);
  if (ShowMsg) sAlphaHints->ShowHint(this, Q(S), HintHideTime);
}

void TMain::FormCloseQuery(bool& CanClose) {
  if (fDeviceConnected) SetDeviceConnected(!Quarn_Close());
  fUSBdetector.reset();
  CanClose = true;
}

void TMain::FormDestroy() {
  fSrcBitmap.reset();
  fRiloImage.reset();
}

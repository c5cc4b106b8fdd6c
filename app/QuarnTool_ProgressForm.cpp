#include "app/QuarnTool_ProgressForm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "app/BinaryImageData.h"
#include "app/Fnc.h"
#include "app/QuarnApplication.h"
#include "app/QuarnTool_MainForm.h"
#include "app/RiloClasses.h"
#include "app/SkinControls.h"
#include "device/QuarnAPI.h"
#include "platform/Classes.h"
#include "platform/Clock.h"
#include "platform/Endian.h"

const char* const ProcessStatusStr[7] = {"Ready", "EraseSector", "Transfering", "Verifing",
                                         "Done",  "Canceled",    "Failed"};
TProgressForm* ProgressForm = nullptr;

namespace {

constexpr int ClientWidth = 497;
constexpr int ClientHeight = 150;
constexpr int Margin = 8;

constexpr int ProcessInterval = 2;
constexpr int MonitoringInterval = 250;

// How often the main thread looks after the windows while it waits for the device (ms), and how
// long the wait lasts before the log says what the tool is waiting for.
constexpr int PaintPollMs = 10;
constexpr int32_t LongWaitMs = 1000;

static_assert(FLASH_LOGO_RECORD_SIZE_MAX == sizeof(TBinaryImageData));

constexpr std::array<uint8_t, 256> MakeBitReversal() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i)
    for (int bit = 0; bit < 8; ++bit)
      if (i & (1 << bit)) table[i] |= static_cast<uint8_t>(0x80 >> bit);
  return table;
}
constexpr std::array<uint8_t, 256> BitReversal = MakeBitReversal();

// The device holds firmware with the bit order of every byte reversed.
void ReverseBits(uint8_t* Bytes, int64_t Count) {
  for (int64_t i = 0; i < Count; ++i)
    Bytes[i] = BitReversal[Bytes[i]];
}

// While it is installed, only painting and the window system's own state changes reach the
// main thread's objects, so that no handler runs that could reach the device: input and socket
// notifiers wait in their queues (the flags of the loop below), a timer that is held back fires
// again once the filter is gone, and a request to close a window is refused. Queued calls pass,
// as they cannot be held back without being lost: the main window's (its deferred activation and
// the release of held USB events) hold themselves back again while a transfer is busy, and no
// other thread of the tool queues any meanwhile.
class TPaintOnlyFilter : public QObject {
 public:
  TPaintOnlyFilter() { QCoreApplication::instance()->installEventFilter(this); }
  ~TPaintOnlyFilter() override { QCoreApplication::instance()->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* Receiver, QEvent* Event) override {
    switch (Event->type()) {
      case QEvent::Timer:
        // A window's update timer delivers paint requests.
        return qobject_cast<QWindow*>(Receiver) == nullptr;
      case QEvent::Close:
        Event->ignore();
        return true;
      case QEvent::SockAct:
      case QEvent::SockClose:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::DragLeave:
      case QEvent::Drop:
        return true;
      default:
        return dynamic_cast<QInputEvent*>(Event) != nullptr;
    }
  }
};

// Runs Operation on a worker thread while the main thread keeps the windows painted (a window
// that stops answering is reported as hung by the desktop). OnLongWait runs once on the main
// thread when the wait has lasted LongWaitMs on the platform's clock.
bool RunWhilePainting(const std::function<bool()>& Operation,
                      const std::function<void()>& OnLongWait) {
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  bool result = false;
  std::exception_ptr error;
  std::jthread worker([&] {
    bool r = false;
    std::exception_ptr e;
    try {
      r = Operation();
    } catch (...) {
      e = std::current_exception();
    }
    std::lock_guard<std::mutex> guard(lock);
    result = r;
    error = e;
    done = true;
    finished.notify_all();
  });
  {
    TPaintOnlyFilter filter;
    const uint32_t start = timeGetTime();
    bool told = false;
    for (;;) {
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                      QEventLoop::ExcludeSocketNotifiers);
      if (!told && static_cast<int32_t>(timeGetTime() - start) >= LongWaitMs) {
        told = true;
        OnLongWait();
      }
      std::unique_lock<std::mutex> guard(lock);
      if (finished.wait_for(guard, std::chrono::milliseconds(PaintPollMs), [&] { return done; }))
        break;
    }
  }
  worker.join();
  if (error) std::rethrow_exception(error);
  return result;
}

}  // namespace

// Busy for the life of an Upload or Download call; JobEnded when it ends, however it ends.
class TProgressForm::TJobScope {
 public:
  explicit TJobScope(TProgressForm& Form) : fForm(Form) {
    fForm.fBusy = true;
    fForm.fAreaChanged.store(false, std::memory_order_release);
    fForm.fFailureReason.clear();
  }
  ~TJobScope() {
    fForm.fBusy = false;
    RunHandler(&fForm, [this] { emit fForm.JobEnded(); });
  }
  TJobScope(const TJobScope&) = delete;
  TJobScope& operator=(const TJobScope&) = delete;

 private:
  TProgressForm& fForm;
};

TProgressForm::TProgressForm(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("ProgressForm");
  setWindowTitle("Progress");
  setFixedSize(ClientWidth, ClientHeight);
  QFont font("Tahoma");
  font.setPixelSize(11);
  setFont(font);
  const int inner = ClientWidth - 2 * Margin;

  InfoEdit = new QLineEdit(this);
  InfoEdit->setObjectName("InfoEdit");
  InfoEdit->setGeometry(Margin, Margin, inner, 21);
  InfoEdit->setReadOnly(true);
  InfoEdit->setEnabled(false);
  InfoEdit->setStyleSheet(
      "QLineEdit, QLineEdit:disabled { background-color: #333333; color: #efefef; }");

  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setGeometry(Margin, InfoEdit->geometry().bottom() + 1 + Margin, inner, 28);
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);
  ProgressBar->setFormat("%p%");
  ProgressBar->setAlignment(Qt::AlignCenter);

  CancelBtn = new TsButton("Cancel", 0, this);
  CancelBtn->setObjectName("CancelBtn");
  CancelBtn->setGeometry(Margin + 150, ClientHeight - Margin - 25, 181, 25);
  CancelBtn->setFocusPolicy(Qt::ClickFocus);
  CancelBtn->setAutoDefault(false);
  connect(CancelBtn, &QPushButton::clicked, this,
          [this] { RunHandler(this, [this] { CancelBtnClick(CancelBtn); }); });

  sLabel1 =
      new QLabel("Do not disconnect the USB connection until the operation is completed.", this);
  sLabel1->setObjectName("sLabel1");
  const int labelTop = ProgressBar->geometry().bottom() + 1 + Margin;
  sLabel1->setGeometry(Margin, labelTop, inner, CancelBtn->geometry().top() - Margin - labelTop);
  sLabel1->setAlignment(Qt::AlignCenter);
  sLabel1->setWordWrap(true);
  QFont warning("Tahoma");
  warning.setPixelSize(13);
  warning.setBold(true);
  sLabel1->setFont(warning);
  sLabel1->setStyleSheet("color: red;");

  ProcessTimer.SetPriority(tpNormal);
  ProcessTimer.SetUseSynchronize(false);
  ProcessTimer.SetInterval(ProcessInterval);
  ProcessTimer.SetOnTimer(
      [this](void* Sender, int LagCount) { ProcessTimerTimer(Sender, LagCount); });

  MonitoringTimer = new QTimer(this);
  MonitoringTimer->setInterval(MonitoringInterval);
  // The job starts at the first tick and ends at the tick after its last step.
  MonitoringTimer->setTimerType(Qt::PreciseTimer);
  connect(MonitoringTimer, &QTimer::timeout, this,
          [this] { RunHandler(this, [this] { MonitoringTimerTimer(MonitoringTimer); }); });

  FormCreate();
}

TProgressForm::~TProgressForm() {
  // The timer thread must be gone before the copies it works on.
  ProcessTimer.SetEnabled(false);
  FormDestroy();
}

void TProgressForm::FormCreate() {
  fLock = std::make_unique<TRiloLockableObject>();
  fDataStream = std::make_unique<TMemoryStream>();
  fVerifyStream = std::make_unique<TMemoryStream>();
}

void TProgressForm::FormDestroy() {
  fDataStream.reset();
  fVerifyStream.reset();
  fLock.reset();
}

TProcessStatus TProgressForm::ProcessStatus() const {
  return fProcessStatus.load(std::memory_order_acquire);
}

void TProgressForm::SetStatus(TProcessStatus Value) {
  fProcessStatus.store(Value, std::memory_order_release);
}

bool TProgressForm::Upload(const void* PBuffer, int32_t Size) {
  TJobScope job(*this);
  const TFlashArea& area = FlashAreas[Target];
  // Refused before anything touches the device: an empty job would erase a sector for nothing,
  // and a larger one would run on into the flash beyond the area.
  if (!PBuffer || Size <= 0 || static_cast<uint32_t>(Size) > area.Room) return false;
  fTargetAddr = area.Start;
  fDataStream->Clear();
  fDataStream->WriteBuffer(PBuffer, Size);
  if (IsFirmware(Target)) ReverseBits(fDataStream->Memory(), Size);
  PrepareJob(pmUpload, "Update Progress...");
  if (!EnterMemoryMode()) return false;
  if (Quarn_MPSSE_Setup() != FT_OK) {
    Quarn_EnterExitToMemory(false);
    return false;
  }
  RunJob();
  const bool result = ProcessStatus() == psDone;
  Quarn_EnterExitToMemory(false);
  return result;
}

bool TProgressForm::Download(const std::string& FileName) {
  TJobScope job(*this);
  if (Target == tdVersion) return false;
  // The last upload's leaving of memory mode put the bridge into reset mode, in which it answers
  // no flash command: MPSSE mode comes back first (a running engine keeps its set-up).
  if (!Quarn_SetBitMode(0, FT_BITMODE_MPSSE)) return false;
  int32_t size = static_cast<int32_t>(FlashAreas[Target].Room);
  std::optional<TSmallPoint> header;
  if (IsLogo(Target)) {
    TSmallPoint logoSize{};
    const bool read =
        Target == tdLogo1 ? Quarn_GetLogo1Size(logoSize) : Quarn_GetLogo2Size(logoSize);
    // An erased area reads -1; a header beyond the logo format's largest picture is as
    // unusable and would ask for a read far beyond the area.
    if (!read) return false;
    if (logoSize.X <= 0 || logoSize.Y <= 0 || logoSize.X > ImageSizeMaxX ||
        logoSize.Y > ImageSizeMaxY) {
      fFailureReason = std::string("The ") + TargetName[Target] +
                       " area holds no logo (its header reads " + std::to_string(logoSize.X) +
                       " x " + std::to_string(logoSize.Y) + ").";
      return false;
    }
    size = BinaryImageDataSize(logoSize.X, logoSize.Y);
    header = logoSize;
  }
  fTargetAddr = FlashAreas[Target].Start;
  fDataStream->SetSize(size);
  PrepareJob(pmDownload, "Backup Progress...");
  fLogoHeader = header;
  fFileName = FileName;
  if (Quarn_MPSSE_Setup() != FT_OK) return false;
  const bool memoryMode = IsFirmware(Target);
  if (memoryMode && !EnterMemoryMode()) return false;
  RunJob();
  if (memoryMode && !Quarn_EnterExitToMemory(false)) return false;
  // A window closed between the last step and the tick that saves leaves the job done but no file.
  return ProcessStatus() == psDone && fFileSaved;
}

void TProgressForm::PrepareJob(TProcessMode Mode, const char* Title) {
  setWindowTitle(QString::fromStdString(std::string(TargetName[Target]) + " " + Title));
  const int64_t size = fDataStream->Size();
  fVerifyStream->SetSize(size);
  ProgressBar->setRange(0, static_cast<int>(size));
  ProgressBar->setValue(0);
  fDataStream_Position.store(0, std::memory_order_release);
  fProcessMode = Mode;
  fLogoHeader.reset();
  fFileSaved = false;
  SetStatus(psReady);
}

bool TProgressForm::EnterMemoryMode() {
  return RunWhilePainting([] { return Quarn_EnterExitToMemory(true); },
                          [] {
                            if (Main)
                              Main->Log(
                                  "Waiting for the device to grant access to its flash "
                                  "memory...");
                          });
}

void TProgressForm::RunJob() {
  MonitoringTimer->start();
  ProcessTimer.SetEnabled(true);
  exec();
  // Closing the window stops both; a loop that ended any other way must not leave a step running
  // on the data and the device that the caller takes back now.
  ProcessTimer.SetEnabled(false);
  MonitoringTimer->stop();
}

void TProgressForm::ProcessTimerTimer(void* /*Sender*/, int /*LagCount*/) {
  TRiloLockScope lock(*fLock);
  // Steps that last longer than the interval follow each other at once, and the lock is not
  // fair: without this, a waiting cancel could lose the lock to several further steps.
  if (fCancelRequested.load(std::memory_order_acquire)) return;
  const TProcessStatus status = fProcessStatus.load(std::memory_order_acquire);
  if (status != psEraseSector && status != psTransfering && status != psVerifing) return;
  const int32_t position = fDataStream_Position.load(std::memory_order_relaxed);
  const int32_t jobSize = static_cast<int32_t>(fDataStream->Size());
  if (status == psEraseSector)
    EraseStep(position, jobSize);
  else
    BlockStep(status, position, jobSize);
}

void TProgressForm::EraseStep(int32_t Position, int32_t JobSize) {
  // Even an erase that reports failure may have begun on the flash.
  fAreaChanged.store(true, std::memory_order_release);
  if (!Quarn_EraseSector(fTargetAddr + Position)) {
    SetStatus(psFailed);
    return;
  }
  const int32_t next = Position + static_cast<int32_t>(EEPROM_EraseSectorSize);
  if (next < JobSize) {
    fDataStream_Position.store(next, std::memory_order_release);
    return;
  }
  fDataStream_Position.store(0, std::memory_order_release);
  SetStatus(psTransfering);
}

void TProgressForm::BlockStep(TProcessStatus Status, int32_t Position, int32_t JobSize) {
  const bool writing = fProcessMode == pmUpload && Status == psTransfering;
  const int32_t blockSizeMax =
      static_cast<int32_t>(writing ? EEPROM_WritePageSize : EEPROM_ReadPageSize);
  const int32_t blockSize = std::min(blockSizeMax, JobSize - Position);
  const uint64_t addr = fTargetAddr + Position;
  uint8_t* pDataBuffer = fDataStream->Memory() + Position;
  bool ok;
  if (Status == psVerifing) {
    uint8_t* pVerfBuffer = fVerifyStream->Memory() + Position;
    ok = Quarn_DownloadData(addr, pVerfBuffer, blockSize) &&
         std::memcmp(pVerfBuffer, pDataBuffer, blockSize) == 0;
  } else if (writing) {
    ok = Quarn_UploadData(addr, pDataBuffer, blockSize);
    if (!ok) Quarn_WriteEnable(false);
  } else {
    ok = Quarn_DownloadData(addr, pDataBuffer, blockSize);
  }
  if (!ok) {
    SetStatus(psFailed);
    return;
  }
  if (Position + blockSize < JobSize) {
    fDataStream_Position.store(Position + blockSize, std::memory_order_release);
    return;
  }
  fDataStream_Position.store(0, std::memory_order_release);
  if (Status == psTransfering) {
    SetStatus(psVerifing);
    Quarn_WriteEnable(false);
  } else {
    SetStatus(HeaderMatches() ? psDone : psFailed);
  }
}

bool TProgressForm::HeaderMatches() const {
  return !fLogoHeader || GetLESmallPoint(fDataStream->Memory()) == *fLogoHeader;
}

void TProgressForm::MonitoringTimerTimer(QObject* /*Sender*/) {
  const TProcessStatus status = ProcessStatus();
  const int32_t position = fDataStream_Position.load(std::memory_order_acquire);
  InfoEdit->setText(QString::asprintf("%s %d/%d", ProcessStatusStr[status], position,
                                      static_cast<int32_t>(fDataStream->Size())));
  ProgressBar->setValue(position);
  switch (status) {
    case psReady:
      SetStatus(fProcessMode == pmUpload ? psEraseSector : psTransfering);
      break;
    case psDone:
      if (fProcessMode == pmDownload && !SaveDownload()) SetStatus(psFailed);
      close();
      break;
    case psCanceled:
    case psFailed:
      close();
      break;
    default:
      break;
  }
}

bool TProgressForm::SaveDownload() {
  try {
    SimpleFileBackup(fFileName);
    // Writing over an older file that could not be moved aside would lose it.
    if (FileExists(fFileName))
      throw EFCreateError("The older file \"" + fFileName + "\" cannot be moved aside.");
    if (IsFirmware(Target)) ReverseBits(fDataStream->Memory(), fDataStream->Size());
    try {
      fDataStream->SaveToFile(fFileName);
    } catch (...) {
      // No half-written file keeps the chosen name; the older file stays aside.
      DeleteFile(fFileName);
      throw;
    }
    fFileSaved = true;
    if (Main) Main->Log("File download and save succeeded.", false);
    return true;
  } catch (const std::exception& E) {
    // The caller tells the user that the download failed, and why.
    fFailureReason = E.what();
    return false;
  } catch (...) {
    return false;
  }
}

void TProgressForm::CancelBtnClick(QObject* /*Sender*/) {
  // Waits for a step that is running, so that the step cannot write over the cancel.
  fCancelRequested.store(true, std::memory_order_release);
  TRiloLockScope lock(*fLock);
  SetStatus(psCanceled);
  fCancelRequested.store(false, std::memory_order_release);
}

void TProgressForm::FormCloseQuery(QObject* /*Sender*/, bool& CanClose) {
  // Waits for the timer thread without holding fLock, so a step waiting for it can finish.
  ProcessTimer.SetEnabled(false);
  MonitoringTimer->stop();
  CanClose = true;
}

void TProgressForm::closeEvent(QCloseEvent* Event) {
  bool canClose = true;
  RunHandler(this, [&] { FormCloseQuery(this, canClose); });
  if (!canClose) {
    Event->ignore();
    return;
  }
  QDialog::closeEvent(Event);
}

void TProgressForm::keyPressEvent(QKeyEvent* Event) {
  // The window has no key that closes it: Escape does not end a job.
  if (Event->key() == Qt::Key_Escape) {
    Event->accept();
    return;
  }
  QDialog::keyPressEvent(Event);
}

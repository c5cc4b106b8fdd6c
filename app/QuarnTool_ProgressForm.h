// The transfer engine: the progress window runs one flash job at a time, writing a block of data
// into an area of the device (erase, write, verify) or reading an area into a file (read, read
// again and compare). The device steps run on a thread timer; the window shows the progress.
#pragma once

#include <QDialog>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/TimerEX.h"
#include "platform/Types.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QTimer;
class TMemoryStream;
class TRiloLockableObject;
class TsButton;

enum TProcessMode : int32_t { pmUpload, pmDownload };
enum TProcessStatus : int32_t {
  psReady,
  psEraseSector,
  psTransfering,
  psVerifing,
  psDone,
  psCanceled,
  psFailed
};
extern const char* const ProcessStatusStr[7];

class TProgressForm : public QDialog {
  Q_OBJECT
 public:
  // FormCreate.
  explicit TProgressForm(QWidget* Parent = nullptr);
  // FormDestroy.
  ~TProgressForm() override;

  // Writes Size bytes from PBuffer into the area of Target; true when the job ended in psDone.
  // The caller's bytes are copied and never changed. An empty upload, or one larger than the
  // area's room, is refused before the device is touched (false, state unchanged).
  bool Upload(const void* PBuffer, int32_t Size);
  // Reads the area of Target into FileName; true only when the job ended in psDone and the file
  // was written.
  bool Download(const std::string& FileName);
  // The state in which the last job ended.
  TProcessStatus ProcessStatus() const;
  // True when the last job began to erase its area: an upload that then failed or was cancelled
  // left the area incomplete on the device.
  bool AreaChanged() const { return fAreaChanged.load(std::memory_order_acquire); }
  // Why the last Upload or Download failed, for the user, where the engine knows more than that
  // it failed; empty otherwise.
  const std::string& FailureReason() const { return fFailureReason; }

  // True from the start of Upload or Download until it returns.
  bool Busy() const { return fBusy; }

 signals:
  // On the main thread when Upload or Download is about to return, once Busy is false again;
  // every call ends with it, also one that gave up early.
  void JobEnded();

 public:
  QLineEdit* InfoEdit = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QLabel* sLabel1 = nullptr;
  TsButton* CancelBtn = nullptr;
  // One device step every 2 ms on its own thread, while the window is shown.
  TTimer2 ProcessTimer;
  // Every 250 ms on the main thread: shows the state, starts the job, saves, closes.
  QTimer* MonitoringTimer = nullptr;

  // The window's events.
  void FormCreate();
  void FormDestroy();
  void FormCloseQuery(QObject* Sender, bool& CanClose);
  void CancelBtnClick(QObject* Sender);
  // One step of the job, on the timer thread.
  void ProcessTimerTimer(void* Sender, int LagCount);
  void MonitoringTimerTimer(QObject* Sender);

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  class TJobScope;

  // Readies a job of Mode over the bytes in fDataStream: state psReady, position 0, and the
  // caption "<area> <Title>".
  void PrepareJob(TProcessMode Mode, const char* Title);
  // Switches the timers on, shows the window modally and returns when it has closed.
  void RunJob();
  // Quarn_EnterExitToMemory(true) with the windows kept painted while the device makes the
  // tool wait for its grant.
  bool EnterMemoryMode();
  void SetStatus(TProcessStatus Value);
  // The steps of the passes (fLock held).
  void EraseStep(int32_t Position, int32_t JobSize);
  void BlockStep(TProcessStatus Status, int32_t Position, int32_t JobSize);
  // Writes a finished download to fFileName; false when any part of it raised.
  bool SaveDownload();
  // A logo download sized by a header that its own data does not hold (the header read that sized
  // it was wrong) is as wrong as one whose passes differ.
  bool HeaderMatches() const;

  std::unique_ptr<TMemoryStream> fDataStream;
  std::unique_ptr<TMemoryStream> fVerifyStream;
  TProcessMode fProcessMode = pmUpload;
  // Written by the timer thread with release, read by the main thread with acquire, so that a
  // reader that sees psDone also sees every byte the steps read.
  std::atomic<TProcessStatus> fProcessStatus{psReady};
  uint64_t fTargetAddr = 0;
  std::unique_ptr<TRiloLockableObject> fLock;
  std::string fFileName;
  std::atomic<int32_t> fDataStream_Position{0};
  // Set while a cancel waits for the lock: the steps that find it do nothing.
  std::atomic<bool> fCancelRequested{false};
  std::atomic<bool> fAreaChanged{false};
  // The logo header that sized a logo download; absent for the other jobs.
  std::optional<TSmallPoint> fLogoHeader;
  // The downloaded file was written in full.
  bool fFileSaved = false;
  std::string fFailureReason;
  bool fBusy = false;
};

// The one progress window, created at start-up right after the main window.
extern TProgressForm* ProgressForm;

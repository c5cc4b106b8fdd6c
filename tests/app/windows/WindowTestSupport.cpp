/*
 * Holds the helpers that the window tests share: dialogs that record each call and answer from
 * queues, builders of test bytes, a USB event source fed through a pipe, and the fixture that puts
 * the windows over the emulated device. The fixture's constructor installs the emulated backend
 * and the scripted dialogs. CreateWindows must run before Show, UsbEvent or Flash-based checks on
 * the window's work. The destructor deletes the windows before it closes the device, then restores
 * the global Target. Wait and WaitFor drive Qt's loop in slices of 5 ms, which is how queued USB
 * events and posted work reach the window.
 */
#include "tests/app/windows/WindowTestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <cstring>
#include <filesystem>

#include "app/AlphaHints.h"
#include "app/BinaryImageData.h"
#include "app/QuarnTool_MainForm.h"
#include "app/QuarnTool_ProgressForm.h"
#include "device/D2xxBackend.h"
#include "device/QuarnAPI.h"
#include "platform/Dispatcher.h"
#include "platform/SysUtils.h"

// The call is stored before WhileOpen runs, so the callback already finds this call at the end of
// Calls.
void TScriptedDialogs::Record(TCall Call) {
  Calls.push_back(std::move(Call));
  if (WhileOpen) WhileOpen();
}

void TScriptedDialogs::ShowMessage(QWidget*, const std::string& Text) {
  // Only messages record which thread asked; the other kinds keep OnMainThread's default of true.
  Record({"message", "", Text, {}, TDispatcher::IsMainThread()});
}

bool TScriptedDialogs::AskYesNo(QWidget*, const std::string& Caption, const std::string& Text) {
  Record({"question", Caption, Text, {}});
  // An empty queue answers No, as a cancelled question would.
  if (fAnswers.empty()) return false;
  const bool yes = fAnswers.front();
  fAnswers.pop_front();
  return yes;
}

bool TScriptedDialogs::OpenFile(QWidget*, const TFileDialogOptions& Options,
                                std::string& FileName) {
  Record({"open", "", "", Options});
  if (fFiles.empty()) return false;
  FileName = fFiles.front();
  fFiles.pop_front();
  // An empty queued name is still popped and returns false, so ChooseFile("") cancels exactly one
  // dialog.
  return !FileName.empty();
}

bool TScriptedDialogs::SaveFile(QWidget*, const TFileDialogOptions& Options,
                                std::string& FileName) {
  Record({"save", "", "", Options});
  if (fFiles.empty()) return false;
  FileName = fFiles.front();
  fFiles.pop_front();
  return !FileName.empty();
}

// Bit n moves to bit 7 - n: 0x01 becomes 0x80 and 0x06 becomes 0x60.
uint8_t BitReversed(uint8_t B) {
  uint8_t r = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (B & (1 << bit)) r |= static_cast<uint8_t>(0x80 >> bit);
  return r;
}

std::vector<uint8_t> BitReversed(std::vector<uint8_t> Bytes) {
  for (uint8_t& b : Bytes)
    b = BitReversed(b);
  return Bytes;
}

std::vector<uint8_t> Pattern(size_t Size, uint8_t Seed) {
  std::vector<uint8_t> bytes(Size);
  for (size_t i = 0; i < Size; ++i)
    bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 8) + Seed);
  return bytes;
}

std::vector<uint8_t> LogoRecord(int16_t Width, int16_t Height) {
  std::vector<uint8_t> record = Pattern(BinaryImageDataSize(Width, Height));
  const TSmallPoint header{Width, Height};
  // The header overwrites the first sizeof(TSmallPoint) pattern bytes; the rest stay pattern
  // bytes.
  std::memcpy(record.data(), &header, sizeof header);
  return record;
}

std::string AsString(const std::vector<uint8_t>& Bytes) {
  return std::string(Bytes.begin(), Bytes.end());
}

std::vector<uint8_t> AsBytes(const std::string& S) {
  return std::vector<uint8_t>(S.begin(), S.end());
}

TFakeUSBEventSource::TFakeUSBEventSource() {
  // With the non-blocking read end, Receive returns false instead of blocking when no byte waits;
  // if the pipe cannot be made, both ends are -1 and Receive always returns false.
  if (pipe2(fPipe, O_NONBLOCK | O_CLOEXEC) != 0) fPipe[0] = fPipe[1] = -1;
}

TFakeUSBEventSource::~TFakeUSBEventSource() {
  for (int fd : fPipe)
    if (fd >= 0) close(fd);
}

bool TFakeUSBEventSource::Receive(TUSBDeviceInfo& Info) {
  char byte;
  // Each queued event has one pipe byte, and both are taken together, so the queue and the pipe's
  // readiness stay in step.
  if (fEvents.empty() || read(fPipe[0], &byte, 1) != 1) return false;
  Info = fEvents.front();
  fEvents.pop_front();
  return true;
}

void TFakeUSBEventSource::Push(const std::string& Action) {
  TUSBDeviceInfo info;
  info.Action = Action;
  info.SysPath = "/sys/devices/test/usb1/1-1";
  // The event is queued before its byte is written, so a watcher woken by the byte always finds
  // the event.
  fEvents.push_back(info);
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(fPipe[1], &byte, 1);
}

// fTarget keeps the global Target as it was, so the destructor can restore it after a test changes
// it.
TWindowFixture::TWindowFixture() : DataDir(Dir.Path() + "Data/"), fTarget(Target) {
  std::filesystem::create_directories(DataDir);
  fBackend = std::make_unique<TScopedD2xxBackend>(Device);
  SetDialogs(&Dialogs);
}

TWindowFixture::~TWindowFixture() {
  if (MainWindow) {
    MainWindow->close();
    delete Progress;
    delete MainWindow;
    // Clearing these pointers keeps anything that reads them from reaching the deleted windows.
    ProgressForm = nullptr;
    Main = nullptr;
  }
  Quarn_Close();
  SetDialogs(nullptr);
  fBackend.reset();
  Target = fTarget;
}

void TWindowFixture::CreateWindows(const std::string& Mode,
                                   std::unique_ptr<TUSBEventSource> UsbSource) {
  std::vector<const char*> argv = {"quarntool"};
  if (!Mode.empty()) argv.push_back(Mode.c_str());
  // argv holds Mode.c_str(), which stays valid only while Mode lives.
  SetCommandLine(static_cast<int>(argv.size()), argv.data());
  if (!UsbSource) {
    auto usb = std::make_unique<TFakeUSBEventSource>();
    // Usb keeps a plain pointer while ownership moves to the main window; it stays null when the
    // caller passes its own source.
    Usb = usb.get();
    UsbSource = std::move(usb);
  }
  Main = MainWindow = new TMain(std::move(UsbSource), DataDir);
  ProgressForm = Progress = new TProgressForm(MainWindow);
  QObject::connect(MainWindow->sAlphaHints, &TsAlphaHints::HintShown,
                   [this](const QString& Text) { Hints.push_back(Text.toStdString()); });
}

void TWindowFixture::Show() {
  // The log is empty until the first activation writes to it; the wait of up to 5 s does not
  // report a time-out.
  MainWindow->show();
  // The first activation opens the device.
  WaitFor([this] { return !LogLines().empty(); }, 5000);
}

void TWindowFixture::Wait(int Ms) {
  QElapsedTimer timer;
  timer.start();
  do {
    // Each pass handles events for at most 5 ms, so Wait can overrun Ms by one pass, and Wait(0)
    // still runs one pass.
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  } while (timer.elapsed() < Ms);
}

void TWindowFixture::UsbEvent(const std::string& Action) {
  const size_t before = LogLines().size();
  Usb->Push(Action);
  // Waits for the log to grow, then 10 ms more for work the event set off.
  WaitFor([&] { return LogLines().size() > before; }, 5000);
  Wait(10);
}

std::vector<uint8_t> TWindowFixture::Flash(int Chip, uint32_t Addr, size_t Size) {
  // Addr + Size must lie inside the chip's memory.
  const uint8_t* p = Device.Flash(Chip).Memory() + Addr;
  return std::vector<uint8_t>(p, p + Size);
}

void TWindowFixture::PutFlash(int Chip, uint32_t Addr, const std::vector<uint8_t>& Bytes) {
  std::memcpy(Device.Flash(Chip).Memory() + Addr, Bytes.data(), Bytes.size());
}

std::vector<std::string> TWindowFixture::LogLines() const {
  std::vector<std::string> lines;
  if (!MainWindow) return lines;
  const QString text = MainWindow->LogMemo->toPlainText();
  // An empty log gives no lines, rather than the single empty line that splitting an empty text
  // would give.
  if (text.isEmpty()) return lines;
  for (const QString& line : text.split('\n'))
    lines.push_back(line.toStdString());
  return lines;
}

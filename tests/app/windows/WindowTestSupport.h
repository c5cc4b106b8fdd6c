// What the window tests share: dialogs answered by the test, a USB event source fed by the
// test, the bytes of test files and flash areas, and a fixture with the main window and the
// progress window over an emulated device.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Dialogs.h"
#include "device/EmulatedDevice.h"
#include "device/Quarn_EEPROM.h"
#include "device/USBdetector.h"
#include "tests/support/TestSupport.h"

class TMain;
class TProgressForm;

// Answers every dialog from what the test queued, and records what was asked. A dialog with no
// answer queued is cancelled (a question is answered No).
class TScriptedDialogs : public TDialogs {
 public:
  struct TCall {
    std::string Kind;  // "message", "question", "open", "save"
    std::string Caption;
    std::string Text;
    TFileDialogOptions Options;
    bool OnMainThread = true;
  };

  void ShowMessage(QWidget* Owner, const std::string& Text) override;
  bool AskYesNo(QWidget* Owner, const std::string& Caption, const std::string& Text) override;
  bool OpenFile(QWidget* Owner, const TFileDialogOptions& Options, std::string& FileName) override;
  bool SaveFile(QWidget* Owner, const TFileDialogOptions& Options, std::string& FileName) override;

  // Answers for the next questions (true: Yes).
  void AnswerYes(int Times = 1) { fAnswers.insert(fAnswers.end(), Times, true); }
  void AnswerNo(int Times = 1) { fAnswers.insert(fAnswers.end(), Times, false); }
  // The file that the next open or save dialog returns; an empty name cancels it.
  void ChooseFile(const std::string& FileName) { fFiles.push_back(FileName); }

  std::vector<TCall> Calls;
  // Runs inside every dialog before it is answered, as events run while a real dialog is open.
  std::function<void()> WhileOpen;

 private:
  void Record(TCall Call);

  std::deque<bool> fAnswers;
  std::deque<std::string> fFiles;
};

// A byte, or every byte, with its bit order reversed, as the device holds firmware.
uint8_t BitReversed(uint8_t B);
std::vector<uint8_t> BitReversed(std::vector<uint8_t> Bytes);

// Size bytes that differ from their neighbours and from the bytes 256 places away; Seed shifts
// every byte, so that two files made with different seeds differ.
std::vector<uint8_t> Pattern(size_t Size, uint8_t Seed = 0);
// The record of a Width x Height logo: its header, then pattern bytes as its pixels.
std::vector<uint8_t> LogoRecord(int16_t Width, int16_t Height);
std::string AsString(const std::vector<uint8_t>& Bytes);
std::vector<uint8_t> AsBytes(const std::string& S);

// USB events put in by the test; they reach the detector through the dispatcher's watch on a
// pipe, as the system's events do.
class TFakeUSBEventSource : public TUSBEventSource {
 public:
  TFakeUSBEventSource();
  ~TFakeUSBEventSource() override;
  int Fd() const override { return fPipe[0]; }
  bool Receive(TUSBDeviceInfo& Info) override;
  // Queues an event with Action ("add", "remove", ...).
  void Push(const std::string& Action);

 private:
  int fPipe[2] = {-1, -1};
  std::deque<TUSBDeviceInfo> fEvents;
};

// The main window and the progress window over an emulated device with instant replies, with
// dialogs answered by the test and a data folder of the test's own. The window is not shown
// until Show() (so that the device is not opened before the test has set it up).
class TWindowFixture : public ::testing::Test {
 protected:
  TWindowFixture();
  ~TWindowFixture() override;

  // Creates the windows with the first argument Mode ("" none; "Firmware Updater"). UsbSource:
  // where the main window learns of USB events; nullptr: the fake source Usb.
  void CreateWindows(const std::string& Mode = "",
                     std::unique_ptr<TUSBEventSource> UsbSource = nullptr);
  // Shows the main window; its first activation opens the device.
  void Show();
  // Lets the event loop run for Ms milliseconds.
  static void Wait(int Ms);
  // Runs the event loop until Done() holds or TimeoutMs has passed; false on time-out.
  template <class F>
  static bool WaitFor(F Done, int TimeoutMs = 10000);
  // Sends an USB event through the fake source and lets the window act on it.
  void UsbEvent(const std::string& Action);
  // Size bytes of the emulated flash chip Chip from Addr on, and writing into it.
  std::vector<uint8_t> Flash(int Chip, uint32_t Addr, size_t Size);
  void PutFlash(int Chip, uint32_t Addr, const std::vector<uint8_t>& Bytes);
  // The log's lines.
  std::vector<std::string> LogLines() const;
  // The texts shown as hints since the windows were made.
  std::vector<std::string> Hints;

  TTempDir Dir;
  std::string DataDir;  // Dir/Data/, the main window's data folder
  TEmulatedDevice Device;
  TScriptedDialogs Dialogs;
  TFakeUSBEventSource* Usb = nullptr;  // owned by the main window's detector, when it has it
  TMain* MainWindow = nullptr;
  TProgressForm* Progress = nullptr;

 private:
  std::unique_ptr<class TScopedD2xxBackend> fBackend;
  TTargetData fTarget;
};

template <class F>
bool TWindowFixture::WaitFor(F Done, int TimeoutMs) {
  for (int waited = 0; !Done(); waited += 5) {
    if (waited >= TimeoutMs) return false;
    Wait(5);
  }
  return true;
}

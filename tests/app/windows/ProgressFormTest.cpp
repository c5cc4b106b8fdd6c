// The transfer engine against the emulated device, with its real timers and thread: the passes
// and their blocks as they go over the wire, bit reversal of firmware, backups, cancel, every
// kind of failure and early return, and the uploads and headers that are refused.
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/QuarnTool_MainForm.h"
#include "app/QuarnTool_ProgressForm.h"
#include "app/SkinControls.h"
#include "device/D2xxBackend.h"
#include "device/QuarnAPI.h"
#include "platform/Dispatcher.h"
#include "tests/app/windows/WindowTestSupport.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Short names for the SPI flash instructions that the wire log filters on.
constexpr uint8_t InstWriteDisable = EEPROM_SPI_INST_WRDI;
constexpr uint8_t InstProgram = EEPROM_SPI_INST_WRITE;
constexpr uint8_t InstRead = EEPROM_SPI_INST_READ;
constexpr uint8_t InstErase = EEPROM_SPI_INST_ERASE_SECTOR;

// One flash command as it went over the wire: the instruction, and for the commands with an
// address the address and the number of data bytes.
struct TCommand {
  uint8_t Instruction;
  uint32_t Addr;
  // Data bytes after the instruction and the three address bytes. It is 0 for an erase, and for
  // commands without an address.
  uint32_t Length;
};

struct TBlock {
  uint32_t Addr;
  uint32_t Length;
  bool operator==(const TBlock&) const = default;
};

// Lets gtest print a block in failure messages: {0x10000, 256} prints as "0x10000+256".
void PrintTo(const TBlock& B, std::ostream* Os) {
  *Os << "0x" << std::hex << B.Addr << std::dec << "+" << B.Length;
}

// Sits between the tool and the emulated device: records every flash command and can make a
// chosen command fail, or take longer, on the wire.
class TWireLog : public TD2xxBackend {
 public:
  // Passes every call on to Device. Only Write is inspected, and it may be delayed or made to
  // fail.
  explicit TWireLog(TD2xxBackend& Device) : fDevice(Device) {}

  // Returns a copy under the lock, because the transfer thread appends commands while the main
  // thread reads them.
  std::vector<TCommand> Commands() const {
    std::lock_guard<std::mutex> lock(fLock);
    return fCommands;
  }
  // The address and length of each command with Instruction, in the order they went over the wire.
  std::vector<TBlock> Blocks(uint8_t Instruction) const {
    std::vector<TBlock> blocks;
    for (const TCommand& c : Commands())
      if (c.Instruction == Instruction) blocks.push_back({c.Addr, c.Length});
    return blocks;
  }
  size_t Count(uint8_t Instruction) const { return Blocks(Instruction).size(); }
  // The command that follows the last one with Instruction (0 when none follows).
  uint8_t After(uint8_t Instruction) const {
    const std::vector<TCommand> all = Commands();
    // Scans backwards: for the sequence Program, Write-disable, Read, After(InstProgram) gives
    // InstWriteDisable, and a trailing Program gives 0.
    for (size_t i = all.size(); i-- > 0;)
      if (all[i].Instruction == Instruction) return i + 1 < all.size() ? all[i + 1].Instruction : 0;
    return 0;
  }
  // The Nth command (from 1) with Instruction, counted from now, fails.
  void FailCommand(uint8_t Instruction, int Nth) {
    std::lock_guard<std::mutex> lock(fLock);
    // Only one instruction can be armed at a time. Nth 1 fails the next matching command.
    fFailInstruction = Instruction;
    fFailIn = Nth;
  }
  // Every pin set-up of the bridge fails while On.
  void FailPinSetup(bool On) {
    std::lock_guard<std::mutex> lock(fLock);
    fFailSetup = On;
  }
  // Every command with Instruction takes Ms longer.
  void Delay(uint8_t Instruction, int Ms) {
    std::lock_guard<std::mutex> lock(fLock);
    fDelayInstruction = Instruction;
    fDelayMs = Ms;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(fLock);
    fCommands.clear();
  }

  FT_STATUS Write(FT_HANDLE Handle, const void* Buffer, uint32_t ToWrite,
                  uint32_t& Written) override {
    const auto* bytes = static_cast<const uint8_t*>(Buffer);
    bool fail = false;
    int delayMs = 0;
    {
      std::lock_guard<std::mutex> lock(fLock);
      // A failing set-up is neither recorded nor passed on to the device.
      if (fFailSetup && bytes[0] == 0x8A) fail = true;
      // A flash command: a clock-out or clock-in-out command whose first byte is the instruction.
      if (ToWrite >= 4 && (bytes[0] == 0x11 || bytes[0] == 0x35)) {
        // Byte 3 is the instruction. Bytes 1 and 2 hold the length field of the clocked command.
        TCommand c{bytes[3], 0, 0};
        if (ToWrite >= 7 && (c.Instruction == InstProgram || c.Instruction == InstRead ||
                             c.Instruction == InstErase)) {
          // The 24-bit address is sent high byte first in bytes 4 to 6.
          c.Addr = uint32_t{bytes[4]} << 16 | uint32_t{bytes[5]} << 8 | bytes[6];
          // The field is one less than the bytes clocked, sent low byte first. A field of 259
          // means 260 bytes, of which 4 are the header and 256 are data; an erase's field of 3
          // gives a length of 0.
          c.Length = (uint32_t{bytes[1]} | uint32_t{bytes[2]} << 8) + 1 - 4;
        }
        fCommands.push_back(c);
        // The countdown moves only on matching commands and stays at 0 afterwards, so exactly one
        // command fails.
        if (c.Instruction == fFailInstruction && fFailIn > 0 && --fFailIn == 0) fail = true;
        if (c.Instruction == fDelayInstruction) delayMs = fDelayMs;
      }
    }
    // The sleep happens outside the lock, so the main thread can still read the log while a
    // delayed command waits.
    if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    // A failed command never reaches the device, so the flash keeps what it held.
    if (fail) return FT_IO_ERROR;
    return fDevice.Write(Handle, Buffer, ToWrite, Written);
  }

  FT_STATUS CreateDeviceInfoList(uint32_t& NumDevs) override {
    return fDevice.CreateDeviceInfoList(NumDevs);
  }
  FT_STATUS GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* Dest, uint32_t& NumDevs) override {
    return fDevice.GetDeviceInfoList(Dest, NumDevs);
  }
  FT_STATUS Open(int32_t Index, FT_HANDLE& Handle) override { return fDevice.Open(Index, Handle); }
  FT_STATUS Close(FT_HANDLE Handle) override { return fDevice.Close(Handle); }
  FT_STATUS ResetDevice(FT_HANDLE Handle) override { return fDevice.ResetDevice(Handle); }
  FT_STATUS GetQueueStatus(FT_HANDLE Handle, uint32_t& RxBytes) override {
    return fDevice.GetQueueStatus(Handle, RxBytes);
  }
  FT_STATUS Read(FT_HANDLE Handle, void* Buffer, uint32_t ToRead, uint32_t& Returned) override {
    return fDevice.Read(Handle, Buffer, ToRead, Returned);
  }
  FT_STATUS SetUSBParameters(FT_HANDLE Handle, uint32_t InSize, uint32_t OutSize) override {
    return fDevice.SetUSBParameters(Handle, InSize, OutSize);
  }
  FT_STATUS SetChars(FT_HANDLE Handle, uint8_t EventChar, uint8_t EventEnabled, uint8_t ErrorChar,
                     uint8_t ErrorEnabled) override {
    return fDevice.SetChars(Handle, EventChar, EventEnabled, ErrorChar, ErrorEnabled);
  }
  FT_STATUS SetTimeouts(FT_HANDLE Handle, uint32_t ReadMs, uint32_t WriteMs) override {
    return fDevice.SetTimeouts(Handle, ReadMs, WriteMs);
  }
  FT_STATUS SetLatencyTimer(FT_HANDLE Handle, uint8_t Ms) override {
    return fDevice.SetLatencyTimer(Handle, Ms);
  }
  FT_STATUS SetFlowControl(FT_HANDLE Handle, uint16_t Flow, uint8_t Xon, uint8_t Xoff) override {
    return fDevice.SetFlowControl(Handle, Flow, Xon, Xoff);
  }
  FT_STATUS SetBitMode(FT_HANDLE Handle, uint8_t Mask, uint8_t Mode) override {
    return fDevice.SetBitMode(Handle, Mask, Mode);
  }

 private:
  TD2xxBackend& fDevice;
  // Mutable so that the const readers can lock it.
  mutable std::mutex fLock;
  std::vector<TCommand> fCommands;
  uint8_t fFailInstruction = 0;
  int fFailIn = 0;
  bool fFailSetup = false;
  uint8_t fDelayInstruction = 0;
  int fDelayMs = 0;
};

// Counts how often a widget is shown.
class TShowCounter : public QObject {
 public:
  int Count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::Show) ++Count;
    // Returns false so the show event still reaches the widget.
    return false;
  }
};

class ProgressFormTest : public TWindowFixture {
 protected:
  // The wire log wraps the fixture's emulated device, so commands still reach the same flash.
  ProgressFormTest() : Wire(Device) {}
  ~ProgressFormTest() override {
    // The fixture closes the device after this object has gone.
    SetD2xxBackend(&Device);
  }

  void SetUp() override {
    // The windows are built before the wire log is installed, so their connection traffic is not
    // recorded.
    CreateWindows();
    SetD2xxBackend(&Wire);
    Device.SetBusyReads(0);
    std::string err;
    ASSERT_TRUE(Quarn_Open(err)) << err;
    // The open's own traffic is cleared, so each test sees only the commands of its jobs.
    Wire.Clear();
    Progress->installEventFilter(&Shows);
    QObject::connect(Progress->InfoEdit, &QLineEdit::textChanged,
                     [this](const QString& Text) { Texts.push_back(Text.toStdString()); });
    QObject::connect(Progress->ProgressBar, &QProgressBar::valueChanged,
                     [this](int Value) { GaugeValues.push_back(Value); });
  }

  bool Upload(TTargetData Area, const TBytes& Data) {
    // The transfer reads the area from the shared Target, so it is set before every call.
    Target = Area;
    return Progress->Upload(Data.data(), static_cast<int32_t>(Data.size()));
  }
  bool Download(TTargetData Area, const std::string& FileName) {
    Target = Area;
    return Progress->Download(FileName);
  }

  void PutLogoHeader(int16_t Width, int16_t Height) {
    const TSmallPoint header{Width, Height};
    TBytes bytes(sizeof header);
    // The two 16-bit sizes are copied in host byte order, width first, to the start of the Logo1
    // area, where a backup reads its header.
    std::memcpy(bytes.data(), &header, sizeof header);
    PutFlash(0, FLASH_LOGO1_ADDR, bytes);
  }

  // Runs Action on the main thread every millisecond while a job runs, until it returns true.
  void WhileRunning(std::function<bool()> Action) {
    Watcher.setInterval(1);
    // Each call adds a connection to the watcher. A test that runs a second job after using this
    // helper must disconnect it first.
    QObject::connect(&Watcher, &QTimer::timeout, [this, Action] {
      if (Action()) Watcher.stop();
    });
    Watcher.start();
  }

  // The job ended and the window closed with both timers off.
  void ExpectClosed() {
    EXPECT_FALSE(Progress->isVisible());
    // A null thread means the transfer thread has ended.
    EXPECT_EQ(Progress->ProcessTimer.Thread(), nullptr);
    EXPECT_FALSE(Progress->MonitoringTimer->isActive());
  }

  bool Logged(const std::string& Line) {
    const std::vector<std::string> lines = LogLines();
    return std::find(lines.begin(), lines.end(), Line) != lines.end();
  }

  TWireLog Wire;
  TShowCounter Shows;
  std::vector<std::string> Texts;
  std::vector<int> GaugeValues;
  QTimer Watcher;
};

TEST_F(ProgressFormTest, VersionRecordIsErasedWrittenDisabledAndReadBackOnce) {
  // An 8-byte record fits the version area exactly. A 9-byte record is refused elsewhere in this
  // file.
  const TBytes record = {1, 5, 1, 4, 6, 0, 7, 24};
  ASSERT_TRUE(Upload(tdVersion, record));
  EXPECT_EQ(Progress->ProcessStatus(), psDone);
  EXPECT_EQ(Progress->windowTitle().toStdString(), "Version Update Progress...");
  // The erase shows length 0 because it sends an address but no data.
  EXPECT_EQ(Wire.Blocks(InstErase), (std::vector<TBlock>{{FLASH_VERSION_ADDR, 0}}));
  EXPECT_EQ(Wire.Blocks(InstProgram), (std::vector<TBlock>{{FLASH_VERSION_ADDR, 8}}));
  EXPECT_EQ(Wire.Blocks(InstRead), (std::vector<TBlock>{{FLASH_VERSION_ADDR, 8}}));
  // A write-disable follows the last program command.
  EXPECT_EQ(Wire.After(InstProgram), InstWriteDisable);
  EXPECT_EQ(Flash(0, FLASH_VERSION_ADDR, 8), record);
  ASSERT_FALSE(Texts.empty());
  EXPECT_EQ(Texts.front(), "Ready 0/8");
  EXPECT_EQ(Texts.back(), "Done 0/8");
  // The window was shown once, for this single job.
  EXPECT_EQ(Shows.Count, 1);
  ExpectClosed();
}

struct TBlockCase {
  // Bytes uploaded to Logo1. Sectors are the 64 KiB erases, Writes the number of 256-byte program
  // commands, and Verify the read-back blocks of at most 32768 bytes.
  int32_t Size;
  std::vector<TBlock> Sectors;
  size_t Writes;
  TBlock LastWrite;
  std::vector<TBlock> Verify;
};

class ProgressFormBlocks : public ProgressFormTest,
                           public ::testing::WithParamInterface<TBlockCase> {};

TEST_P(ProgressFormBlocks, UploadErasesWritesAndVerifiesInItsBlocks) {
  const TBlockCase& c = GetParam();
  const TBytes data = Pattern(c.Size);
  ASSERT_TRUE(Upload(tdLogo1, data));
  EXPECT_EQ(Wire.Blocks(InstErase), c.Sectors);
  const std::vector<TBlock> writes = Wire.Blocks(InstProgram);
  ASSERT_EQ(writes.size(), c.Writes);
  // Every program command except the last is a full 256-byte page following on from the previous
  // one. The last may be shorter.
  for (size_t i = 0; i + 1 < writes.size(); ++i)
    ASSERT_EQ(writes[i], (TBlock{FLASH_LOGO1_ADDR + static_cast<uint32_t>(i) * 256, 256}));
  EXPECT_EQ(writes.back(), c.LastWrite);
  EXPECT_EQ(Wire.Blocks(InstRead), c.Verify);
  EXPECT_EQ(Flash(0, FLASH_LOGO1_ADDR, data.size()), data);
  // Every pass ends with the position back at 0: the gauge never shows 100 %.
  EXPECT_LT(*std::max_element(GaugeValues.begin(), GaugeValues.end()), c.Size);
  EXPECT_EQ(Texts.back(), "Done 0/" + std::to_string(c.Size));
}

constexpr uint32_t L1 = FLASH_LOGO1_ADDR;

// 65536 bytes take one sector, 256 pages and two 32768-byte reads. One more byte adds a second
// sector, a 257th page of 1 byte at L1+65536, and a third read of 1 byte.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ProgressFormBlocks,
    ::testing::Values(
        TBlockCase{
            65536, {{L1, 0}}, 256, {L1 + 255 * 256, 256}, {{L1, 32768}, {L1 + 32768, 32768}}},
        TBlockCase{65537,
                   {{L1, 0}, {L1 + 65536, 0}},
                   257,
                   {L1 + 65536, 1},
                   {{L1, 32768}, {L1 + 32768, 32768}, {L1 + 65536, 1}}}));

TEST_F(ProgressFormTest, FirmwareIsBitReversedOnTheWireAndTheCallersBytesStay) {
  TBytes firmware = Pattern(3000);
  // 0x01 (00000001) reversed is 0x80 (10000000). 0x12 (00010010) reversed is 0x48 (01001000).
  firmware[0] = 0x01;
  firmware[1] = 0x12;
  const TBytes original = firmware;
  ASSERT_TRUE(Upload(tdFirmware1, firmware));
  // The caller's buffer is unchanged, so the reversal is done on other bytes than the caller's.
  EXPECT_EQ(firmware, original);
  const TBytes held = Flash(0, FLASH_FIRMWARE1_ADDR, firmware.size());
  EXPECT_EQ(held[0], 0x80);
  EXPECT_EQ(held[1], 0x48);
  for (size_t i = 0; i < held.size(); ++i)
    ASSERT_EQ(held[i], BitReversed(firmware[i])) << "byte " << i;
  EXPECT_EQ(Progress->windowTitle().toStdString(), "Firmware1 Update Progress...");
}

TEST_F(ProgressFormTest, FirmwareBackupReadsTwiceAndSavesTheFileBitReversed) {
  const TBytes held = Pattern(FLASH_FIRMWARE1_SIZE);
  PutFlash(0, FLASH_FIRMWARE1_ADDR, held);
  const std::string file = Dir.WriteFile("5v14.bin", "older");
  ASSERT_TRUE(Download(tdFirmware1, file));
  EXPECT_EQ(Progress->ProcessStatus(), psDone);
  const std::vector<TBlock> reads = Wire.Blocks(InstRead);
  // Two passes of 44 reads of 32768 bytes cover the 1441792-byte firmware area: one pass to read
  // and one to verify.
  ASSERT_EQ(reads.size(), 88u);
  for (size_t i = 0; i < reads.size(); ++i)
    ASSERT_EQ(reads[i], (TBlock{static_cast<uint32_t>(i % 44) * 32768, 32768})) << i;
  const TBytes expected = BitReversed(held);
  EXPECT_EQ(ReadWholeFile(file), AsString(expected));
  // The file that was already there is kept with its extension changed to ".~bin".
  EXPECT_EQ(ReadWholeFile(Dir.Path() + "5v14.~bin"), "older");
  EXPECT_TRUE(Logged("File download and save succeeded."));
  EXPECT_EQ(Progress->windowTitle().toStdString(), "Firmware1 Backup Progress...");
  ExpectClosed();
}

TEST_F(ProgressFormTest, LogoBackupTakesItsSizeFromTheHeader) {
  const TBytes logo = LogoRecord(200, 100);
  PutFlash(0, FLASH_LOGO1_ADDR, logo);
  const std::string file = Dir.Path() + "logo1.bin";
  ASSERT_TRUE(Download(tdLogo1, file));
  // A 200 x 100 logo is 80004 bytes (200 × 100 × 4 + 4): two full blocks and one of 14468. The
  // 4-byte header read comes first, then both passes.
  const std::vector<TBlock> pass = {{L1, 32768}, {L1 + 32768, 32768}, {L1 + 65536, 14468}};
  std::vector<TBlock> expected = {{L1, 4}};
  expected.insert(expected.end(), pass.begin(), pass.end());
  expected.insert(expected.end(), pass.begin(), pass.end());
  EXPECT_EQ(Wire.Blocks(InstRead), expected);
  EXPECT_EQ(ReadWholeFile(file), AsString(logo));
}

TEST_F(ProgressFormTest, EachJobNamesItsAreaAndKindInTheCaption) {
  std::vector<std::string> captions;
  WhileRunning([&] {
    // Records each new caption seen while the window is shown, so repeated ticks add nothing.
    if (Progress->isVisible() &&
        (captions.empty() || captions.back() != Progress->windowTitle().toStdString()))
      captions.push_back(Progress->windowTitle().toStdString());
    return false;
  });
  ASSERT_TRUE(Upload(tdLogo2, Pattern(64)));
  PutLogoHeader(2, 2);
  ASSERT_TRUE(Download(tdLogo1, Dir.Path() + "logo1.bin"));
  // Refused before a job is prepared: the caption stays.
  PutLogoHeader(-1, -1);
  EXPECT_FALSE(Download(tdLogo1, Dir.Path() + "empty.bin"));
  EXPECT_EQ(Progress->FailureReason(), "The Logo1 area holds no logo (its header reads -1 x -1).");
  EXPECT_EQ(captions,
            (std::vector<std::string>{"Logo2 Update Progress...", "Logo1 Backup Progress..."}));
  EXPECT_EQ(Progress->windowTitle().toStdString(), "Logo1 Backup Progress...");
}

TEST_F(ProgressFormTest, BackupWhoseWindowClosesBeforeTheFileIsWrittenFails) {
  const std::string file = Dir.WriteFile("user.bin", "older");
  WhileRunning([&] {
    // The tick that would save has not come yet when the window is closed.
    if (Progress->ProcessStatus() == psVerifing) Progress->MonitoringTimer->stop();
    if (Progress->ProcessStatus() != psDone) return false;
    Progress->close();
    return true;
  });
  EXPECT_FALSE(Download(tdUserData, file));
  EXPECT_EQ(ReadWholeFile(file), "older");
  EXPECT_FALSE(Logged("File download and save succeeded."));
  ExpectClosed();
}

TEST_F(ProgressFormTest, LogoBackupWhoseDataDisagreesWithTheHeaderThatSizedItFails) {
  PutFlash(0, FLASH_LOGO1_ADDR, LogoRecord(200, 100));
  // The header read that sized the job gave 200 x 100; both passes then read 200 x 99, as when
  // a bit of that first read was wrong.
  WhileRunning([&] {
    if (!Progress->isVisible()) return false;
    PutLogoHeader(200, 99);
    return true;
  });
  const std::string file = Dir.Path() + "logo1.bin";
  EXPECT_FALSE(Download(tdLogo1, file));
  EXPECT_EQ(Progress->ProcessStatus(), psFailed);
  // One header read, then two passes of three blocks each, all sized by the first header.
  EXPECT_EQ(Wire.Count(InstRead), 1u + 2 * 3);
  // The mismatch leaves no file behind.
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(ProgressFormTest, BackupAfterAnUploadReadsWhatWasWritten) {
  // Leaving memory mode after the upload puts the bridge into reset mode.
  const TBytes data = Pattern(1024);
  ASSERT_TRUE(Upload(tdUserData, data));
  const std::string file = Dir.Path() + "user.bin";
  ASSERT_TRUE(Download(tdUserData, file));
  EXPECT_EQ(ReadWholeFile(file), AsString(data));
}

struct THeaderCase {
  // Logo dimensions written into the header before a backup.
  int16_t Width;
  int16_t Height;
};

class ProgressFormHeaders : public ProgressFormTest,
                            public ::testing::WithParamInterface<THeaderCase> {};

TEST_P(ProgressFormHeaders, UnusableLogoHeaderIsRefusedWithoutShowingTheWindow) {
  PutLogoHeader(GetParam().Width, GetParam().Height);
  const std::string file = Dir.Path() + "logo1.bin";
  EXPECT_FALSE(Download(tdLogo1, file));
  // Only the header was read: no oversized read.
  EXPECT_EQ(Wire.Blocks(InstRead), (std::vector<TBlock>{{L1, 4}}));
  EXPECT_EQ(Shows.Count, 0);
  EXPECT_FALSE(std::filesystem::exists(file));
}

// Dimensions of zero, of -1, or of 513 and above in either direction are all refused after the
// 4-byte header read.
INSTANTIATE_TEST_SUITE_P(Headers, ProgressFormHeaders,
                         ::testing::Values(THeaderCase{0, 100}, THeaderCase{100, 0},
                                           THeaderCase{-1, -1}, THeaderCase{513, 100},
                                           THeaderCase{100, 513}, THeaderCase{32767, 32767}));

struct TRoomCase {
  TTargetData Area;
  int32_t Size;
};

class ProgressFormRoom : public ProgressFormTest,
                         public ::testing::WithParamInterface<TRoomCase> {};

TEST_P(ProgressFormRoom, UploadBeyondTheAreaOrOfNothingIsRefusedBeforeTheDevice) {
  // At least one byte is allocated, so a size of 0 or -1 still passes a valid pointer.
  const TBytes data = Pattern(std::max(GetParam().Size, 1));
  Target = GetParam().Area;
  EXPECT_FALSE(Progress->Upload(data.data(), GetParam().Size));
  EXPECT_TRUE(Wire.Commands().empty());
  EXPECT_EQ(Shows.Count, 0);
  // The caption is still the initial "Progress", so the refusal came before any job was prepared.
  EXPECT_EQ(Progress->windowTitle().toStdString(), "Progress");
}

// Each size is one byte over its area: Logo1 and Logo2 hold 1048580 bytes, Firmware1 1441792,
// Firmware2 1048576, user data 1024 and the version 8. A size of 0 or -1 is refused as well.
INSTANTIATE_TEST_SUITE_P(Areas, ProgressFormRoom,
                         ::testing::Values(TRoomCase{tdLogo1, 1048581}, TRoomCase{tdLogo2, 1048581},
                                           TRoomCase{tdFirmware1, 1441793},
                                           TRoomCase{tdFirmware2, 1048577},
                                           TRoomCase{tdUserData, 1025}, TRoomCase{tdVersion, 9},
                                           TRoomCase{tdUserData, 0}, TRoomCase{tdLogo1, -1}));

TEST_F(ProgressFormTest, CancelDuringTheEraseStopsAfterTheSectorUnderWay) {
  // 1048580 bytes need 17 sectors of 65536 (16 full sectors plus 4 bytes).
  const TBytes logo = Pattern(1048580);
  // Zeros first, so each erased sector shows as 0xFF and the count of erased sectors can be
  // checked below.
  PutFlash(0, FLASH_LOGO1_ADDR, TBytes(17 * 65536, 0x00));
  // Each erase takes 30 ms longer, so the cancel lands while the erasing is still in progress.
  Wire.Delay(InstErase, 30);
  size_t erasesBeforeCancel = 0, erasesWhenCancelled = 0;
  WhileRunning([&] {
    erasesBeforeCancel = Wire.Count(InstErase);
    if (erasesBeforeCancel == 0) return false;
    Progress->CancelBtn->click();
    erasesWhenCancelled = Wire.Count(InstErase);
    return true;
  });
  EXPECT_FALSE(Upload(tdLogo1, logo));
  EXPECT_EQ(Progress->ProcessStatus(), psCanceled);
  // The step under way finished; none began after the cancel.
  EXPECT_EQ(Wire.Count(InstErase), erasesWhenCancelled);
  // The steps follow each other without a pause here: the cancel must not wait for more than
  // the one under way (at most one more may have begun just before the click).
  EXPECT_LE(erasesWhenCancelled, erasesBeforeCancel + 1);
  EXPECT_LT(erasesWhenCancelled, 17u);
  // The job never reached its writing pass.
  EXPECT_EQ(Wire.Count(InstProgram), 0u);
  for (size_t sector = 0; sector < 17; ++sector) {
    const uint8_t expected = sector < erasesWhenCancelled ? 0xFF : 0x00;
    EXPECT_EQ(Flash(0, L1 + sector * 65536, 65536), TBytes(65536, expected)) << sector;
  }
  EXPECT_EQ(Texts.back().rfind("Canceled ", 0), 0u) << Texts.back();
  ExpectClosed();
}

struct TFailCase {
  const char* Name;
  bool Upload;
  // Nth counts the matching commands, starting from 1.
  uint8_t Instruction;  // the command that fails on the wire (0: none)
  int Nth;
  // Reads return a flipped bit, so the verify comparison fails without any wire error.
  bool FlipReadBit;
};

void PrintTo(const TFailCase& C, std::ostream* Os) {
  *Os << C.Name;
}

class ProgressFormFailures : public ProgressFormTest,
                             public ::testing::WithParamInterface<TFailCase> {};

TEST_P(ProgressFormFailures, FailingStepEndsTheJobAsFailed) {
  const TFailCase& c = GetParam();
  if (c.Instruction) Wire.FailCommand(c.Instruction, c.Nth);
  if (c.FlipReadBit) Device.SetFault(TEmulatedFault::FlippedBit, true);
  const std::string file = Dir.Path() + "user.bin";
  const bool result = c.Upload ? Upload(tdUserData, Pattern(1000)) : Download(tdUserData, file);
  EXPECT_FALSE(result);
  EXPECT_EQ(Progress->ProcessStatus(), psFailed);
  EXPECT_EQ(Texts.back().rfind("Failed ", 0), 0u) << Texts.back();
  // A failing erase ends the job before any page is written.
  if (c.Instruction == InstErase) {
    EXPECT_EQ(Wire.Count(InstProgram), 0u);
  }
  // A failing write is followed by a write-disable, and nothing is read back.
  if (c.Instruction == InstProgram) {
    EXPECT_EQ(Wire.After(InstProgram), InstWriteDisable);
    EXPECT_EQ(Wire.Count(InstRead), 0u);
  }
  if (!c.Upload) {
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(Logged("File download and save succeeded."));
  }
  ExpectClosed();
}

// Write fails the third page command. VerifyCompare fails only through the flipped bit. The two
// download cases fail the first and the second read command. The last argument names each case
// after its Name.
INSTANTIATE_TEST_SUITE_P(Steps, ProgressFormFailures,
                         ::testing::Values(TFailCase{"Erase", true, InstErase, 1, false},
                                           TFailCase{"Write", true, InstProgram, 3, false},
                                           TFailCase{"VerifyRead", true, InstRead, 1, false},
                                           TFailCase{"VerifyCompare", true, 0, 0, true},
                                           TFailCase{"DownloadRead", false, InstRead, 1, false},
                                           TFailCase{"DownloadVerifyRead", false, InstRead, 2,
                                                     false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(ProgressFormTest, DownloadWhoseFileCannotBeCreatedFails) {
  // The folder "missing" does not exist, so the file cannot be created.
  const std::string file = Dir.Path() + "missing/user.bin";
  EXPECT_FALSE(Download(tdUserData, file));
  EXPECT_EQ(Progress->ProcessStatus(), psFailed);
  // The caller can say why.
  EXPECT_NE(Progress->FailureReason().find(file), std::string::npos) << Progress->FailureReason();
  EXPECT_FALSE(Logged("File download and save succeeded."));
  ExpectClosed();
}

TEST_F(ProgressFormTest, ProcessStatusAfterEachKindOfEarlyReturn) {
  const TBytes record = {1, 5, 1, 4, 6, 0, 7, 24};
  const std::string file = Dir.Path() + "x.bin";
  ASSERT_TRUE(Upload(tdVersion, record));
  // Given up before a job was prepared: the last job's state stays.
  EXPECT_FALSE(Download(tdVersion, file));
  EXPECT_EQ(Progress->ProcessStatus(), psDone);
  PutLogoHeader(-1, -1);
  EXPECT_FALSE(Download(tdLogo1, file));
  EXPECT_EQ(Progress->ProcessStatus(), psDone);
  EXPECT_FALSE(Upload(tdVersion, Pattern(9)));
  EXPECT_EQ(Progress->ProcessStatus(), psDone);

  // Given up after preparing one: the pin set-up failed.
  Wire.FailPinSetup(true);
  EXPECT_FALSE(Upload(tdVersion, record));
  // The job was prepared (psReady) but never started, because the pin set-up failed.
  EXPECT_EQ(Progress->ProcessStatus(), psReady);
  Wire.FailPinSetup(false);
  ASSERT_TRUE(Upload(tdVersion, record));
  Wire.FailPinSetup(true);
  EXPECT_FALSE(Download(tdUserData, file));
  EXPECT_EQ(Progress->ProcessStatus(), psReady);
  Wire.FailPinSetup(false);
  ASSERT_TRUE(Upload(tdVersion, record));

  // With the device closed, even the logo header read fails.
  Quarn_Close();
  // The header cannot be read: nothing prepared.
  EXPECT_FALSE(Download(tdLogo1, file));
  EXPECT_EQ(Progress->ProcessStatus(), psDone);
  // Memory mode cannot be entered: prepared, not started.
  EXPECT_FALSE(Upload(tdVersion, record));
  EXPECT_EQ(Progress->ProcessStatus(), psReady);
  // Three: one for each of the three finished version uploads. None of the refused or failed calls
  // showed the window.
  EXPECT_EQ(Shows.Count, 3);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(ProgressFormTest, BusyDuringEachCallAndJobEndedAfterEveryOne) {
  std::vector<bool> busyAtEnd;
  QObject::connect(Progress, &TProgressForm::JobEnded, [&] {
    // JobEnded arrives on the main thread.
    EXPECT_TRUE(TDispatcher::IsMainThread());
    busyAtEnd.push_back(Progress->Busy());
  });
  bool busyWhileShown = false;
  WhileRunning([&] {
    if (!Progress->isVisible()) return false;
    busyWhileShown = Progress->Busy();
    return true;
  });
  const TBytes record = {1, 5, 1, 4, 6, 0, 7, 24};
  EXPECT_TRUE(Upload(tdVersion, record));
  EXPECT_FALSE(Upload(tdVersion, Pattern(9)));
  EXPECT_FALSE(Download(tdVersion, Dir.Path() + "x.bin"));
  Quarn_Close();
  EXPECT_FALSE(Upload(tdVersion, record));
  EXPECT_TRUE(busyWhileShown);
  // Four calls, four JobEnded signals, each with Busy already false. This includes the calls
  // refused before any job was prepared.
  EXPECT_EQ(busyAtEnd, std::vector<bool>(4, false));
  EXPECT_FALSE(Progress->Busy());
}

TEST_F(ProgressFormTest, EscapeDoesNotEndTheJobButClosingTheWindowDoes) {
  bool escaped = false;
  WhileRunning([&] {
    // Acts only once the transfer pass is under way.
    if (Progress->ProcessStatus() != psTransfering) return false;
    if (!escaped) {
      QTest::keyClick(Progress, Qt::Key_Escape);
      escaped = true;
      EXPECT_TRUE(Progress->isVisible());
      return false;
    }
    Progress->close();
    return true;
  });
  EXPECT_FALSE(Upload(tdLogo1, Pattern(65536)));
  EXPECT_TRUE(escaped);
  // Closing the window ends the call but leaves the status at psTransfering.
  EXPECT_EQ(Progress->ProcessStatus(), psTransfering);
  ExpectClosed();
  // The window serves the next job as before.
  Watcher.disconnect();
  EXPECT_TRUE(Upload(tdVersion, {1, 5, 1, 4, 6, 0, 7, 24}));
}

}  // namespace

// Opening, closing, memory mode and the device-level loops, checked on the wire.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "device/QuarnAPI.h"
#include "tests/device/DeviceFixture.h"
#include "tests/device/ScriptedD2xx.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Answers the synchronisation, status reads with scripted statuses and data reads from a
// pattern, and keeps the page programs, erases and reads it saw.
class TFlashResponder {
 public:
  // One record per command of at least seven bytes other than a status read: byte 3 is the
  // instruction, bytes 4 to 6 the address, and everything after byte 7 is kept in Data, so Length
  // is always Bytes.size() - 7 and equals Data.size().
  struct TCommand {
    uint8_t Instruction;
    uint32_t Addr;
    TBytes Data;  // a program's data; a read's length in Length
    uint32_t Length;
  };

  // Installing OnWrite here means every write the code under test makes reaches Answer. A test
  // that later assigns Device.OnWrite itself, as the purge and memory-mode tests do, replaces the
  // responder for the rest of that test.
  explicit TFlashResponder(TScriptedD2xx& Device) : fDevice(Device) {
    Device.OnWrite = [this](const TBytes& Bytes) { Answer(Bytes); };
  }

  // Data a read returns for each address, mixing in the address's upper bits so that blocks at
  // different pages differ. For example, address 1 gives 13, and 0x123400 gives 0x00 + 0x1234,
  // truncated to 0x34.
  static uint8_t Pattern(uint32_t Addr) { return static_cast<uint8_t>(Addr * 13 + (Addr >> 8)); }

  // Each status read takes the front entry; once the queue is empty, every further read answers
  // Status.
  std::deque<uint8_t> Statuses;  // the next status replies, then Status
  uint8_t Status = 0;
  // Computes each byte a read returns from its address; tests swap it to plant fixed records.
  std::function<uint8_t(uint32_t)> Byte = Pattern;
  // Every recorded command in the order it was sent; status reads are left out so polling loops
  // don't fill it.
  std::vector<TCommand> Commands;

 private:
  // The synchronisation byte is answered first. Every other write that counts must be at least
  // four bytes long and start with 0x35 or 0x11. Shorter commands, such as the four-byte 0x06 and
  // 0x04 ones the tests expect, end at the length check below without being recorded or answered.
  void Answer(const TBytes& Bytes) {
    // The echo must arrive in this order: the test that queues 0xAB then 0xFA expects the opening
    // to fail.
    if (Bytes == TBytes{0xAB}) fDevice.Rx.insert(fDevice.Rx.end(), {0xFA, 0xAB});
    if (Bytes.size() < 4 || (Bytes[0] != 0x35 && Bytes[0] != 0x11)) return;
    const uint8_t instruction = Bytes[3];
    // A status read queues two reply bytes, a filler 0xFF and then the scripted status, and
    // returns before anything is recorded.
    if (instruction == 0x05) {
      fDevice.Rx.push_back(0xFF);
      if (Statuses.empty()) {
        fDevice.Rx.push_back(Status);
      } else {
        fDevice.Rx.push_back(Statuses.front());
        Statuses.pop_front();
      }
      return;
    }
    if (Bytes.size() < 7) return;
    // Big-endian 24-bit address: bytes 0x71, 0x00, 0x00 give 0x710000, the sector the erase test
    // checks.
    const uint32_t addr = Bytes[4] << 16 | Bytes[5] << 8 | Bytes[6];
    const uint32_t length = static_cast<uint32_t>(Bytes.size() - 7);
    Commands.push_back({instruction, addr, TBytes(Bytes.begin() + 7, Bytes.end()), length});
    // A read answers four 0xFF bytes and then one Byte(addr + i) for each requested byte. For
    // example, a four-byte read at 0x900000 gets 0xFF x4, then whatever Byte gives for 0x900000 to
    // 0x900003.
    if (instruction == 0x03) {
      fDevice.Rx.insert(fDevice.Rx.end(), 4, 0xFF);
      for (uint32_t i = 0; i < length; ++i)
        fDevice.Rx.push_back(Byte(addr + i));
    }
  }

  // The referenced device belongs to the fixture base, which is built before Flash and destroyed
  // after it.
  TScriptedD2xx& fDevice;
};

// Runs every test against the scripted D2XX back end, with Flash answering its writes unless a
// test replaces OnWrite.
class Operations : public TDeviceFixture<TScriptedD2xx> {
 protected:
  // Opens the second entry of a two-channel list and forgets the calls that took.
  void Open() {
    // Two entries are needed: the opening only looks at the second, and a one-entry list fails.
    Device.Devices = {{"kaQuarn A"}, {"kaQuarn B"}};
    std::string err;
    ASSERT_TRUE(Quarn_Open(err)) << err;
    // Clearing the calls and sleeps means later counts and the Writes() indices cover only the
    // test's own operations, not the 50 ms opening pause or the set-up writes.
    Device.Calls.clear();
    Clock.ClearSleeps();
  }
  // The names of the recorded calls, in the order they were made.
  std::vector<std::string> Ops() const {
    std::vector<std::string> ops;
    for (const auto& call : Device.Calls)
      ops.push_back(call.Op);
    return ops;
  }
  // The status reads' 2 ms polls are left out.
  size_t LoopPauses() const { return Pauses(SleepTime); }

  // Declared as a member so every test starts with the responder attached.
  TFlashResponder Flash{Device};
};

// A table of device lists, each checked for the result, the error text and the list indices passed
// to Open. The rows show that a match must start with "kaQuarn B" exactly, letter case included;
// that an entry flagged as opened is skipped; that a failing entry moves on to the next; and that
// the last failing status is named in the error.
TEST_F(Operations, WhichEntryOpens) {
  using TEntry = TScriptedD2xx::TEntry;
  struct TCase {
    const char* Name;
    std::vector<TEntry> Devices;
    bool Opened;
    const char* Err;
    std::vector<uint32_t> OpenCalls;
  };
  const TCase cases[] = {
      {"empty list", {}, false, "Device is not found.", {}},
      {"one entry", {{"kaQuarn B"}}, false, "Device is not found.", {}},
      {"A then B", {{"kaQuarn A"}, {"kaQuarn B"}}, true, "", {1}},
      {"longer description", {{"x"}, {"kaQuarn B rev 2"}}, true, "", {1}},
      {"prefix not at start", {{"kaQuarn A"}, {" kaQuarn B"}}, false, "", {}},
      {"other letter case", {{"kaQuarn A"}, {"KAQUARN B"}}, false, "", {}},
      {"already opened", {{"kaQuarn A"}, {"kaQuarn B", FT_FLAGS_OPENED}}, false, "", {}},
      {"first fails to open",
       {{"kaQuarn B", 0, FT_DEVICE_NOT_OPENED}, {"kaQuarn B"}},
       true,
       "",
       {0, 1}},
      {"every one fails",
       {{"kaQuarn B", 0, FT_IO_ERROR}, {"kaQuarn B", 0, FT_DEVICE_NOT_OPENED}},
       false,
       "DEVICE_NOT_OPENED",
       {0, 1}},
      {"opens without a handle", {{"kaQuarn A"}, {"kaQuarn B", 0, FT_OK, true}}, false, "", {1}},
      {"status outside the table",
       {{"kaQuarn A"}, {"kaQuarn B", 0, 42}},
       false,
       "UNKNOWN_STATUS_42",
       {1}},
  };
  // Each case clears the calls first and closes afterwards, so no case starts with a device left
  // open by the one before.
  for (const TCase& c : cases) {
    Device.Calls.clear();
    Device.Devices = c.Devices;
    // Starting from a non-empty string shows that Quarn_Open overwrites err in every case,
    // including with an empty string on success.
    std::string err = "stale";
    EXPECT_EQ(Quarn_Open(err), c.Opened) << c.Name;
    EXPECT_EQ(err, c.Err) << c.Name;
    std::vector<uint32_t> opens;
    for (const auto& call : Device.Calls)
      if (call.Op == "Open") opens.push_back(call.Args[0]);
    EXPECT_EQ(opens, c.OpenCalls) << c.Name;
    Quarn_Close();
  }
}

// FailCall's index counts calls of that operation from zero. The first open fails at its
// CreateDeviceInfoList. The second open makes CreateDeviceInfoList call 1, which succeeds, and
// then fails at its GetDeviceInfoList call 0. Neither gets as far as Open.
TEST_F(Operations, FailingListGivesTheStatusName) {
  Device.Devices = {{"kaQuarn A"}, {"kaQuarn B"}};
  Device.FailCall("CreateDeviceInfoList", 0, FT_INSUFFICIENT_RESOURCES);
  Device.FailCall("GetDeviceInfoList", 0, FT_DEVICE_LIST_NOT_READY);
  std::string err;
  EXPECT_FALSE(Quarn_Open(err));
  EXPECT_EQ(err, "INSUFFICIENT_RESOURCES");
  EXPECT_FALSE(Quarn_Open(err));
  EXPECT_EQ(err, "DEVICE_LIST_NOT_READY");
  EXPECT_EQ(Device.Count("Open"), 0);
}

// The whole opening sequence in order: the list, opening entry 1, the channel settings, two
// bit-mode calls, the three synchronisation writes each preceded by a queue check, and the four
// pin set-up writes. There is exactly one sleep, of 50 ms.
TEST_F(Operations, OpeningInitialisesTheChannelInOrder) {
  Device.Devices = {{"kaQuarn A"}, {"kaQuarn B"}};
  std::string err;
  ASSERT_TRUE(Quarn_Open(err));
  EXPECT_EQ(err, "");
  EXPECT_EQ(Ops(), (std::vector<std::string>{"CreateDeviceInfoList",
                                             "GetDeviceInfoList",
                                             "Open",
                                             "ResetDevice",
                                             "GetQueueStatus",
                                             "SetUSBParameters",
                                             "SetChars",
                                             "SetTimeouts",
                                             "SetLatencyTimer",
                                             "SetFlowControl",
                                             "SetBitMode",
                                             "SetBitMode",
                                             "Write",
                                             "GetQueueStatus",
                                             "Write",
                                             "GetQueueStatus",
                                             "Read",
                                             "Write",
                                             "GetQueueStatus",
                                             "Write",
                                             "Write",
                                             "Write",
                                             "Write"}));
  // Returns the arguments of the N-th call (counting from zero) of Op. N is decremented at each
  // match, so N = 1 skips the first SetBitMode. It returns an empty vector when there is no such
  // call.
  auto args = [&](const std::string& Op, int N = 0) {
    for (const auto& call : Device.Calls)
      if (call.Op == Op && N-- == 0) return call.Args;
    return std::vector<uint32_t>{};
  };
  EXPECT_EQ(args("SetUSBParameters"), (std::vector<uint32_t>{65536, 65535}));
  EXPECT_EQ(args("SetChars"), (std::vector<uint32_t>{0, 0, 0, 0}));
  EXPECT_EQ(args("SetTimeouts"), (std::vector<uint32_t>{0, 5000}));
  EXPECT_EQ(args("SetLatencyTimer"), (std::vector<uint32_t>{1}));
  EXPECT_EQ(args("SetFlowControl"), (std::vector<uint32_t>{0x0100, 0, 0}));
  EXPECT_EQ(args("SetBitMode", 0), (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(args("SetBitMode", 1), (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(Device.Writes(), (std::vector<TBytes>{{0x84},
                                                  {0xAB},
                                                  {0x85},
                                                  {0x8A, 0x97, 0x8D},
                                                  {0x86, 0x00, 0x00},
                                                  {0x80, 0x08, 0xFB},
                                                  {0x82, 0x00, 0x10}}));
  // Calls made without a handle, such as the list queries, are skipped. Every other call must use
  // the handle of entry 1.
  for (const auto& call : Device.Calls) {
    if (call.Handle) {
      EXPECT_EQ(call.Handle, TScriptedD2xx::HandleOf(1));
    }
  }
  EXPECT_EQ(Clock.Sleeps(), std::vector<uint32_t>{50});
}

// The purge and the echo read take every waiting byte, however many.
TEST_F(Operations, PurgeAndEchoTakeEveryWaitingByte) {
  // Both reads must drain everything: 10000 bytes before the opening, then 5000 more plus the echo
  // and a trailing 0x01. An empty Rx shows nothing was left behind.
  Device.Rx.assign(10000, 0x55);
  Device.OnWrite = [this](const TBytes& Bytes) {
    if (Bytes != TBytes{0xAB}) return;
    Device.Rx.assign(5000, 0x00);
    Device.Rx.insert(Device.Rx.end(), {0xFA, 0xAB, 0x01});
  };
  Open();
  EXPECT_TRUE(Device.Rx.empty());
}

// Both entries match, yet Open is called only once: a failed synchronisation closes the channel
// and ends the search. Only a missing echo costs EchoTimeoutMs; the other failures return without
// waiting.
TEST_F(Operations, FailedSynchronisationClosesAndTriesNoOtherEntry) {
  struct TCase {
    const char* Name;
    std::function<void(const TBytes&)> OnWrite;
    // The total is checked to within 2 ms.
    uint32_t Slept;  // besides the 50 ms pause
  };
  const TCase cases[] = {
      {"no echo", [](const TBytes&) {}, EchoTimeoutMs},
      {"echo without the bad-command byte",
       [this](const TBytes& B) {
         // The two echo bytes arrive in the reverse order.
         if (B == TBytes{0xAB}) Device.Rx.insert(Device.Rx.end(), {0xAB, 0xFA});
       },
       0},
      {"stray byte after loopback on",
       [this](const TBytes& B) {
         // One unexpected byte arrives after the first synchronisation write.
         if (B == TBytes{0x84}) Device.Rx.push_back(0x00);
       },
       0},
      {"stray byte after loopback off",
       [this](const TBytes& B) {
         // The echo is correct, but one unexpected byte arrives after 0x85.
         if (B == TBytes{0xAB}) Device.Rx.insert(Device.Rx.end(), {0xFA, 0xAB});
         if (B == TBytes{0x85}) Device.Rx.push_back(0x00);
       },
       0},
  };
  for (const TCase& c : cases) {
    Device.Calls.clear();
    Device.Rx.clear();
    Clock.ClearSleeps();
    Device.Devices = {{"kaQuarn B"}, {"kaQuarn B"}};
    Device.OnWrite = c.OnWrite;
    std::string err;
    EXPECT_FALSE(Quarn_Open(err)) << c.Name;
    EXPECT_EQ(err, "OTHER_ERROR") << c.Name;
    EXPECT_EQ(Device.Count("Open"), 1) << c.Name;
    EXPECT_EQ(Device.Calls.back().Op, "Close") << c.Name;
    EXPECT_NEAR(Clock.TotalSlept(), 50.0 + c.Slept, 2) << c.Name;
    // Nothing counts as open afterwards.
    Device.Calls.clear();
    // With no calls recorded, this shows no handle was kept after the failure.
    EXPECT_FALSE(Quarn_WriteEnable(true)) << c.Name;
    EXPECT_TRUE(Device.Calls.empty()) << c.Name;
  }
}

// The failing step stops the sequence: the later SetFlowControl never runs, the channel is closed
// once, and err names the status.
TEST_F(Operations, FailingInitialisationStepGivesItsStatus) {
  Device.Devices = {{"kaQuarn A"}, {"kaQuarn B"}};
  Device.FailCall("SetLatencyTimer", 0, FT_INVALID_PARAMETER);
  std::string err;
  EXPECT_FALSE(Quarn_Open(err));
  EXPECT_EQ(err, "INVALID_PARAMETER");
  EXPECT_EQ(Device.Count("SetFlowControl"), 0);
  EXPECT_EQ(Device.Count("Close"), 1);
}

// Reopening first resets the bit mode with arguments 0, 0, then closes, and only then lists the
// devices again.
TEST_F(Operations, OpenClosesAnOpenDeviceFirst) {
  Open();
  std::string err;
  ASSERT_TRUE(Quarn_Open(err));
  const auto ops = Ops();
  ASSERT_GE(ops.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(ops.begin(), ops.begin() + 3),
            (std::vector<std::string>{"SetBitMode", "Close", "CreateDeviceInfoList"}));
  EXPECT_EQ(Device.Calls[0].Args, (std::vector<uint32_t>{0, 0}));
}

// Closing with nothing open succeeds without a call. A failing Close returns false, but the device
// still counts as closed: the next operation fails and the next Close succeeds, neither making any
// call.
TEST_F(Operations, CloseWithAndWithoutADevice) {
  EXPECT_TRUE(Quarn_Close());
  EXPECT_TRUE(Device.Calls.empty());
  Open();
  Device.FailCall("Close", 0, FT_IO_ERROR);
  EXPECT_FALSE(Quarn_Close());
  Device.Calls.clear();
  EXPECT_FALSE(Quarn_WriteEnable(true));  // closed all the same
  EXPECT_TRUE(Quarn_Close());
  EXPECT_TRUE(Device.Calls.empty());
}

// Every operation fails without touching the back end; the pin set-up reports FT_INVALID_HANDLE.
TEST_F(Operations, WithoutADeviceEveryOperationFails) {
  TQuarnVersionInfo version{};
  TSmallPoint size{};
  uint8_t buffer[16] = {};
  EXPECT_FALSE(Quarn_EnterExitToMemory(true));
  EXPECT_FALSE(Quarn_WriteEnable(true));
  EXPECT_FALSE(Quarn_EraseSector(0));
  EXPECT_FALSE(Quarn_UploadData(0, buffer, 16));
  EXPECT_FALSE(Quarn_DownloadData(0, buffer, 16));
  EXPECT_FALSE(Quarn_GetVersion(version, false));
  EXPECT_FALSE(Quarn_GetLogo1Size(size));
  EXPECT_EQ(Quarn_MPSSE_Setup(), FT_INVALID_HANDLE);
  EXPECT_TRUE(Device.Calls.empty());
}

// For tdFirmware2, the last two set-up writes carry that area's values from the pin tables. With
// the third write failing, the set-up returns that write's status.
TEST_F(Operations, PinSetUpFollowsTheAreaAndTheTables) {
  Open();
  Target = tdFirmware2;
  ASSERT_EQ(Quarn_MPSSE_Setup(), FT_OK);
  EXPECT_EQ(Device.Writes(),
            (std::vector<TBytes>{
                {0x8A, 0x97, 0x8D}, {0x86, 0x00, 0x00}, {0x80, 0x18, 0xFB}, {0x82, 0x02, 0x46}}));
  Device.Calls.clear();
  Device.FailCall("Write", 2, FT_IO_ERROR);
  EXPECT_EQ(Quarn_MPSSE_Setup(), FT_IO_ERROR);
  EXPECT_EQ(Device.Writes().size(), 3u);
}

// Firmware and version areas only switch the bit mode. Logo and user-data areas also rewrite the
// pins around a 0x06 command. Entering additionally sends 0x83 0x87 and reads one byte. Entering
// sets bit mode 2 as the first call; leaving sets 0 as the last.
TEST_F(Operations, MemoryModePerArea) {
  Open();
  const TBytes wrenLow = {0x80, 0x00, 0xFB}, wren = {0x11, 0x00, 0x00, 0x06},
               wrenHigh = {0x80, 0x08, 0xFB};
  struct TCase {
    TTargetData Area;
    bool Enter;
    std::vector<std::string> Ops;
    std::vector<TBytes> Writes;
  };
  // Replacing OnWrite detaches Flash, so the only reply is 0x20 to the 0x83 0x87 pair. Without
  // that reply, entering fails, as the next test shows.
  Device.OnWrite = [this](const TBytes& B) {
    if (B == TBytes{0x83, 0x87}) Device.Rx.push_back(0x20);
  };
  const TCase cases[] = {
      {tdFirmware1, true, {"SetBitMode"}, {}},
      {tdVersion, false, {"SetBitMode"}, {}},
      {tdLogo1,
       true,
       {"SetBitMode", "Write", "Write", "Write", "Write", "Write", "Read"},
       {wrenLow, wren, wrenHigh, {0x82, 0x00, 0x10}, {0x83, 0x87}}},
      {tdUserData,
       false,
       {"Write", "Write", "Write", "Write", "SetBitMode"},
       {wrenLow, wren, wrenHigh, {0x82, 0x10, 0x10}}},
  };
  for (const TCase& c : cases) {
    Device.Calls.clear();
    Target = c.Area;
    EXPECT_TRUE(Quarn_EnterExitToMemory(c.Enter)) << TargetName[c.Area];
    EXPECT_EQ(Ops(), c.Ops) << TargetName[c.Area];
    EXPECT_EQ(Device.Writes(), c.Writes) << TargetName[c.Area];
    // Entering switches the bit mode first; leaving switches it last.
    const auto& mode = c.Enter ? Device.Calls.front() : Device.Calls.back();
    EXPECT_EQ(mode.Args, (std::vector<uint32_t>{0, c.Enter ? 2u : 0u}));
  }
  // The release stays in the table: the next pin set-up for user data keeps access released.
  Device.Calls.clear();
  // The fixture destructor restores the tables after the test, so this change does not leak into
  // other tests.
  ASSERT_EQ(Quarn_MPSSE_Setup(), FT_OK);
  EXPECT_EQ(Device.Writes().back(), (TBytes{0x82, 0x10, 0x10}));
}

// Flash never answers 0x83 0x87, so entering reads 100 times with 99 pauses of 500 ms between, and
// then clears bit 0x10 of the area's CBus data.
TEST_F(Operations, EnteringWithoutGrantFailsAfter100Reads) {
  Open();
  Target = tdLogo2;
  EXPECT_FALSE(Quarn_EnterExitToMemory(true));
  EXPECT_EQ(Device.Count("Read"), 100);
  EXPECT_EQ(Pauses(500), 99u);
  EXPECT_EQ(gt_CBusData[tdLogo2] & 0x10, 0);
}

// When the bit mode fails, nothing at all is written.
TEST_F(Operations, EnteringFailsWhenTheBitModeFails) {
  Open();
  Target = tdLogo1;
  Device.FailCall("SetBitMode", 0, FT_IO_ERROR);
  EXPECT_FALSE(Quarn_EnterExitToMemory(true));
  EXPECT_EQ(Device.Writes().size(), 0u);
}

// The first status read returns 0x02, and the erase is sent with no loop pause. The write enable
// sits at Writes()[1], ahead of the erase.
TEST_F(Operations, EraseWhenReadyAtOnce) {
  Open();
  Flash.Statuses = {0x02};
  EXPECT_TRUE(Quarn_EraseSector(0x710000));
  ASSERT_EQ(Flash.Commands.size(), 1u);
  EXPECT_EQ(Flash.Commands[0].Instruction, 0xD8);
  EXPECT_EQ(Flash.Commands[0].Addr, 0x710000u);
  EXPECT_EQ(LoopPauses(), 0u);
  EXPECT_EQ(Device.Writes()[1], (TBytes{0x11, 0x00, 0x00, 0x06}));  // a write enable first
}

// Each status keeps its loop idle until it gives up. Erase and upload are held by 0x03 and 0x00;
// download is held by 0x02, 0x1C and 0x80. The cycle count is a ceiling division by 12 ms: a 1000
// ms minimum would give 1011 / 12 = 84 cycles.
TEST_F(Operations, LoopsGiveUpWhenTheFlashIsNeverReady) {
  Open();
  uint8_t buffer[300] = {};
  struct TCase {
    const char* Name;
    uint8_t Status;
    std::function<bool()> Run;
  };
  const TCase cases[] = {
      {"erase, busy", 0x03, [] { return Quarn_EraseSector(0); }},
      {"erase, no latch", 0x00, [] { return Quarn_EraseSector(0); }},
      {"upload, busy", 0x03, [&] { return Quarn_UploadData(0x700000, buffer, 300); }},
      {"download, latch set", 0x02, [&] { return Quarn_DownloadData(0, buffer, 300); }},
      {"download, block protect", 0x1C, [&] { return Quarn_DownloadData(0, buffer, 300); }},
      {"download, write disable bit", 0x80, [&] { return Quarn_DownloadData(0, buffer, 300); }},
  };
  for (const TCase& c : cases) {
    Device.Calls.clear();
    Clock.ClearSleeps();
    Flash.Commands.clear();
    Flash.Status = c.Status;
    EXPECT_FALSE(c.Run()) << c.Name;
    // 100 idle cycles are not enough: the loop also waits ReadyWaitMinMs, here in cycles of a
    // 10 ms pause and a 2 ms status-read wait.
    const size_t cycles = (ReadyWaitMinMs + 11) / 12;
    EXPECT_EQ(LoopPauses(), cycles) << c.Name;
    EXPECT_EQ(Pauses(2), cycles) << c.Name;  // one status read a cycle
    // No erase, program or read is sent while the flash never becomes ready.
    EXPECT_TRUE(Flash.Commands.empty()) << c.Name;
  }
}

// 600 bytes from 0x700000 split into 256 + 256 + 88 bytes at 0x700000, 0x700100 and 0x700200, each
// page carrying its own slice of the data.
TEST_F(Operations, UploadSplitsIntoPagesFromTheStartAddress) {
  Open();
  Flash.Status = 0x02;
  TBytes data(600);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i ^ (i >> 8));
  EXPECT_TRUE(Quarn_UploadData(0x700000, data.data(), 600));
  ASSERT_EQ(Flash.Commands.size(), 3u);
  const uint32_t addrs[] = {0x700000, 0x700100, 0x700200};
  const size_t lengths[] = {256, 256, 88};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Flash.Commands[i].Instruction, 0x02);
    EXPECT_EQ(Flash.Commands[i].Addr, addrs[i]);
    EXPECT_EQ(Flash.Commands[i].Data,
              TBytes(data.begin() + i * 256, data.begin() + i * 256 + lengths[i]));
  }
  EXPECT_EQ(LoopPauses(), 0u);
}

// A zero length still sends one program and one read, each with no bytes, and leaves the buffer
// alone. A null buffer or a negative length fails before any command is sent.
TEST_F(Operations, UploadAndDownloadOfNothing) {
  Open();
  uint8_t byte = 0x42;
  Flash.Status = 0x02;
  EXPECT_TRUE(Quarn_UploadData(0x900000, &byte, 0));
  Flash.Status = 0x00;
  EXPECT_TRUE(Quarn_DownloadData(0x900000, &byte, 0));
  ASSERT_EQ(Flash.Commands.size(), 2u);
  EXPECT_EQ(Flash.Commands[0].Instruction, 0x02);
  EXPECT_EQ(Flash.Commands[0].Length, 0u);
  EXPECT_EQ(Flash.Commands[1].Instruction, 0x03);
  EXPECT_EQ(Flash.Commands[1].Length, 0u);
  EXPECT_EQ(byte, 0x42);
  EXPECT_FALSE(Quarn_UploadData(0, nullptr, 1));
  EXPECT_FALSE(Quarn_DownloadData(0, &byte, -1));
  EXPECT_EQ(Flash.Commands.size(), 2u);
}

// The give-up count and time start again after each piece: the wait after the first piece ends
// the loop once its idle cycles (a 10 ms pause and a 2 ms status-read wait each) reach
// ReadyWaitMinMs.
TEST_F(Operations, GiveUpCountRestartsAfterEachPiece) {
  // The first status read, 0x02, lets the first page go; then notReady busy replies follow before
  // the final 0x02. With limit - 1 of them, the second page is written; with limit, the loop gives
  // up after one page.
  Open();
  uint8_t data[512] = {};
  const int limit = (ReadyWaitMinMs + 11) / 12;
  for (int notReady : {limit - 1, limit}) {
    Flash.Commands.clear();
    Flash.Statuses = {0x02};
    Flash.Statuses.insert(Flash.Statuses.end(), notReady, 0x03);
    Flash.Status = 0x02;
    EXPECT_EQ(Quarn_UploadData(0x700000, data, 512), notReady < limit) << notReady;
    EXPECT_EQ(Flash.Commands.size(), notReady < limit ? 2u : 1u) << notReady;
  }
}

// 70000 = 2 x 32768 + 4464. Each block's address advances by 32768 from 0x123400, and every byte
// must match Pattern at its address.
TEST_F(Operations, DownloadSplitsInto32KBlocks) {
  Open();
  TBytes data(70000);
  EXPECT_TRUE(Quarn_DownloadData(0x123400, data.data(), 70000));
  ASSERT_EQ(Flash.Commands.size(), 3u);
  const uint32_t lengths[] = {32768, 32768, 4464};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Flash.Commands[i].Addr, 0x123400 + i * 32768);
    EXPECT_EQ(Flash.Commands[i].Length, lengths[i]);
  }
  for (uint32_t i = 0; i < data.size(); ++i)
    ASSERT_EQ(data[i], TFlashResponder::Pattern(0x123400 + i)) << i;
  // Every cycle begins with a write disable.
  EXPECT_EQ(Device.Writes()[1], (TBytes{0x11, 0x00, 0x00, 0x04}));
}

// The fourth read is the second block's. The first block's 32768 bytes are kept, and from byte
// 32768 onward the 0xEE fill is untouched.
TEST_F(Operations, DownloadKeepsThePiecesReadBeforeAFailure) {
  Open();
  TBytes data(40000, 0xEE);
  Device.FailCall("Read", 3, FT_IO_ERROR);  // status, block, status, block
  EXPECT_FALSE(Quarn_DownloadData(0, data.data(), 40000));
  EXPECT_EQ(data[32767], TFlashResponder::Pattern(32767));
  EXPECT_EQ(data[32768], 0xEE);
}

// Only the first page's program reaches the responder, so the failing write ends the loop with
// false before a second program is recorded.
TEST_F(Operations, FailingCommandEndsALoop) {
  Open();
  Flash.Status = 0x02;
  uint8_t data[600] = {};
  // Per page: 3 writes of write enable, 3 of status, 3 of program; the second page's program.
  Device.FailCall("Write", 13, FT_IO_ERROR);
  EXPECT_FALSE(Quarn_UploadData(0x700000, data, 600));
  EXPECT_EQ(Flash.Commands.size(), 1u);
}

// With every byte 0xFF, GetVersion with true still fills the record but returns false, while
// GetVersion with false returns true, and logo 1 reads as -1 x -1. Logo 2's size is read as four
// bytes at 0x900000, low byte first: 0x0140 = 320 and 0x00F0 = 240.
TEST_F(Operations, VersionAndLogoSizes) {
  Open();
  Flash.Byte = [](uint32_t) { return uint8_t{0xFF}; };
  TQuarnVersionInfo version{};
  EXPECT_FALSE(Quarn_GetVersion(version, true));
  EXPECT_EQ(version.DeviceID, 0xFF);
  EXPECT_EQ(version.Checksum, 0xFF);
  EXPECT_TRUE(Quarn_GetVersion(version, false));
  TSmallPoint size{};
  EXPECT_TRUE(Quarn_GetLogo1Size(size));
  EXPECT_EQ(size.X, -1);
  EXPECT_EQ(size.Y, -1);

  const uint8_t record[8] = {1, 5, 1, 4, 6, 0, 7, 24};
  Flash.Byte = [&](uint32_t Addr) {
    if (Addr >= 0xB00000 && Addr < 0xB00008) return record[Addr - 0xB00000];
    const uint8_t logo2[4] = {0x40, 0x01, 0xF0, 0x00};  // 320 x 240
    if (Addr >= 0x900000 && Addr < 0x900004) return logo2[Addr - 0x900000];
    return uint8_t{0};
  };
  EXPECT_TRUE(Quarn_GetVersion(version, true));
  EXPECT_EQ(version.VerToStr(), "5v14, 6v07");
  EXPECT_TRUE(Quarn_GetLogo2Size(size));
  EXPECT_EQ(size.X, 320);
  EXPECT_EQ(size.Y, 240);
  EXPECT_EQ(Flash.Commands.back().Addr, 0x900000u);
  EXPECT_EQ(Flash.Commands.back().Length, 4u);

  // A failed read leaves the record alone.
  Device.QueueReport = 0;
  TQuarnVersionInfo untouched{};
  untouched.DeviceID = 9;
  EXPECT_FALSE(Quarn_GetVersion(untouched, false));
  EXPECT_EQ(untouched.DeviceID, 9);
}

}  // namespace

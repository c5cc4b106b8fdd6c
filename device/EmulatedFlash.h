// A 16 MiB SPI NOR flash chip of the W25Q128 class, as the emulated device holds two of, in SPI
// mode 0 on its standard single-line instructions:
//   0x06 write enable, 0x04 write disable, 0x50 volatile status write enable,
//   0x05 / 0x35 read status register 1 / 2, 0x01 write status register 1 (and 2), 0x31 write 2,
//   0x03 read, 0x0B fast read, 0x02 page program (only clears bits, wraps within its 256 bytes),
//   0x20 / 0x52 / 0xD8 erase 4 KiB / 32 KiB / 64 KiB, 0x60 and 0xC7 chip erase,
//   0x9F JEDEC ID (EF 40 18), 0x90 manufacturer and device ID (EF 17), 0xB9 power down and 0xAB
//   release power down and device ID (17).
// Programs, erases and status writes keep the chip busy for a time of their own (TFlashTiming);
// while busy it answers only the status reads, and its write-enable latch stays set until the
// operation ends. The block-protect bits (BP0-2, TB, SEC with CMP) guard their area from program
// and erase. The write-protect pin is held high on the board, so SRP0 alone locks nothing; SRP1
// locks the status registers. Times are nanoseconds on the emulated device's clock.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// How long the chip is busy with each operation, in microseconds.
struct TFlashTiming {
  uint32_t PageProgramUs;
  uint32_t Erase4KUs;
  uint32_t Erase32KUs;
  uint32_t Erase64KUs;
  uint32_t ChipEraseUs;
  uint32_t WriteStatusUs;

  // Every operation over the moment its instruction ends.
  static constexpr TFlashTiming Instant() { return {0, 0, 0, 0, 0, 0}; }
  // The typical and the maximum figures of a W25Q128-class datasheet.
  static constexpr TFlashTiming Typical() {
    return {700, 45'000, 120'000, 150'000, 40'000'000, 10'000};
  }
  static constexpr TFlashTiming WorstCase() {
    return {3'000, 400'000, 1'600'000, 2'000'000, 200'000'000, 15'000};
  }
};

class TSpiNorFlash {
 public:
  static constexpr uint32_t Capacity = 16u << 20;
  static constexpr uint32_t PageSize = 256;
  static constexpr uint32_t SectorSize = 65536;

  // An erased chip held in memory, with the typical timing and all status bits clear.
  TSpiNorFlash();
  ~TSpiNorFlash();
  TSpiNorFlash(const TSpiNorFlash&) = delete;
  TSpiNorFlash& operator=(const TSpiNorFlash&) = delete;

  // Keeps the contents in FileName from now on: the chip takes what the file holds, and each
  // program and erase writes the bytes it changed to the file. The file gets all its room on
  // disk here, so that a full disk shows now and not in the middle of a transfer. What a short
  // file lacks is erased (Created: it held nothing). A file longer than 16 MiB is cut to
  // 16 MiB first: the bytes past the chip's size are gone from it, even when it then cannot be
  // used. Create: a missing file is made; else it cannot be used. False, with the reason in
  // Error, when the file cannot be used; the chip is then left as it was. A file in use before
  // is let go of when the new one can be used.
  bool UseFile(const std::string& FileName, bool Create, bool& Created, std::string& Error);
  // Lets go of the file; the chip keeps its contents in memory.
  void CloseFile();
  // Whether every program and erase reached the file (true for a chip without a file);
  // FileError says why not.
  bool FileIntact() const { return fFileError.empty(); }
  // Why the file is no longer where it was opened (deleted, moved away, or another file put in
  // its place); empty while it is there, and for a chip without a file.
  std::string WhyFileGone() const;
  const std::string& FileError() const { return fFileError; }

  // The SPI side: chip select low, one bit or one byte (most significant bit first) each way per
  // clock, chip select high. An instruction that writes takes effect when chip select rises after
  // a whole number of bytes.
  void Select();
  bool TransferBit(bool In, uint64_t Now);
  uint8_t Transfer(uint8_t In, uint64_t Now);
  void Deselect(uint64_t Now);

  // Puts Size bytes at Addr as the factory does, without the rules of a program, and into the
  // file.
  void Preload(uint32_t Addr, const uint8_t* Bytes, uint32_t Size);
  // The contents, for setting up and checking tests; changes made here do not reach the file.
  uint8_t* Memory() { return fMemory.data(); }

  void SetTiming(const TFlashTiming& Timing) { fTiming = Timing; }
  // Status reads for which the chip stays busy after a program, an erase or a status write, on
  // top of its time.
  void SetBusyReads(uint32_t Reads) { fBusyReads = Reads; }
  // Sets the writable bits of status registers 1 and 2 (block protect, TB, SEC, SRP0; SRP1, QE,
  // LB1-3, CMP) without the conditions of a status write.
  void SetStatusRegisters(uint8_t Status1, uint8_t Status2);
  // Faults: always busy; the lowest bit of the first byte of every read flipped.
  void SetStuckBusy(bool On) { fStuckBusy = On; }
  void SetFlipReadBit(bool On) { fFlipReadBit = On; }

 private:
  // Ends the running operation when its time and its busy reads are over.
  void Settle(uint64_t Now);
  bool Busy(uint64_t Now) const;
  uint8_t ReadStatus1(uint64_t Now);
  uint32_t Address() const;
  // What the chip drives during byte Index of the transaction.
  uint8_t Output(uint32_t Index, uint64_t Now);
  void Take(uint8_t In, uint64_t Now);
  void Execute(uint64_t Now);
  void StartOperation(uint32_t DurationUs, uint64_t Now);
  void WriteStatus(uint8_t Status1, uint8_t Status2, uint64_t Now);
  // Whether any byte of [Addr, Addr + Size) lies in the protected area.
  bool Protected(uint32_t Addr, uint32_t Size) const;
  // Programs the page latch into the addressed page, unless it is protected.
  void Program(uint64_t Now);
  // Erases the Size-aligned block of Size bytes holding the address, unless it is protected.
  void Erase(uint32_t Size, uint32_t DurationUs, uint64_t Now);
  // Writes the contents from Addr on to the file; a write that fails spoils the file for good.
  void Store(uint32_t Addr, uint32_t Size);

  std::vector<uint8_t> fMemory;
  // The file that keeps the contents (-1: none) and why it no longer does (empty: it does).
  int fFile = -1;
  std::string fFileName;
  // The file's identity, to tell it from another put at its name.
  dev_t fFileDev = 0;
  ino_t fFileIno = 0;
  std::string fFileError;

  TFlashTiming fTiming = TFlashTiming::Typical();
  uint8_t fStatus1 = 0;  // the stored bits 2-7; busy and the latch are kept apart
  uint8_t fStatus2 = 0;
  bool fWriteEnabled = false;
  bool fVolatileStatusWrite = false;
  bool fPoweredDown = false;
  bool fRunning = false;  // an operation was started and has not ended
  uint64_t fBusyUntil = 0;
  uint32_t fBusyReads = 0;
  uint32_t fBusyReadsLeft = 0;
  bool fStuckBusy = false;
  bool fFlipReadBit = false;

  // The transaction in progress.
  bool fSelected = false;
  bool fIgnored = false;  // its instruction came while the chip could not take it
  uint8_t fInstruction = 0;
  uint32_t fBytesIn = 0;
  uint32_t fBitsIn = 0;  // bits of the byte being shifted in
  uint8_t fShiftIn = 0;
  uint8_t fOut = 0;              // the byte being shifted out
  uint8_t fHead[4] = {};         // the bytes after the instruction: address, dummy or status data
  uint8_t fPage[PageSize] = {};  // the page latch of a program
};

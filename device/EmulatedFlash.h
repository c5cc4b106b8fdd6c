// A 16 MiB SPI NOR flash chip as the emulated device holds two of: status register with the
// write-enable latch and a busy bit, read, 256-byte page program that only clears bits and wraps
// within its page, 64 KB sector erase. Commands other than a status read are ignored while the
// chip is busy, and programming and erasing need the latch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TSpiNorFlash {
 public:
  static constexpr uint32_t Capacity = 16u << 20;
  static constexpr uint32_t PageSize = 256;
  static constexpr uint32_t SectorSize = 65536;

  // An erased chip held in memory.
  TSpiNorFlash();
  ~TSpiNorFlash();
  TSpiNorFlash(const TSpiNorFlash&) = delete;
  TSpiNorFlash& operator=(const TSpiNorFlash&) = delete;

  // Keeps the contents in FileName from now on; a missing file starts erased and Created is set.
  // False (with the reason in Error) when the file cannot be used.
  bool UseFile(const std::string& FileName, bool& Created, std::string& Error);

  // The SPI side: chip select low, one byte each way per clocked byte, chip select high. An
  // instruction takes effect when chip select rises.
  void Select();
  uint8_t Transfer(uint8_t In);
  void Deselect();

  // The contents, for setting up and checking tests.
  uint8_t* Memory() { return fMemory; }

  // Status reads for which the chip stays busy after a program or an erase (0: at once ready).
  void SetBusyReads(uint32_t Reads) { fBusyReads = Reads; }
  // Faults: always busy; the lowest bit of the first byte of every read flipped.
  void SetStuckBusy(bool On) { fStuckBusy = On; }
  void SetFlipReadBit(bool On) { fFlipReadBit = On; }

 private:
  uint8_t Status() const;
  bool Busy() const { return fStuckBusy || fBusyLeft > 0; }
  uint32_t Address() const;
  void Execute();

  uint8_t* fMemory = nullptr;
  std::vector<uint8_t> fOwned;
  void* fMapped = nullptr;

  bool fWriteEnabled = false;
  uint32_t fBusyReads = 0;
  uint32_t fBusyLeft = 0;
  bool fStuckBusy = false;
  bool fFlipReadBit = false;

  // The transaction in progress.
  bool fSelected = false;
  uint8_t fInstruction = 0;
  uint32_t fBytesIn = 0;
  uint8_t fAddr[3] = {};
  uint8_t fPage[PageSize] = {};  // the page latch of a program
};

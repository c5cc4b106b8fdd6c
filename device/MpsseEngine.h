// The MPSSE command processor of an emulated bridge channel: it takes the byte stream the host
// writes, drives the pins and the SPI lines of the board behind it, and produces the reply
// bytes. Commands may be split across writes.
#pragma once

#include <cstdint>
#include <vector>

// What the engine's pins are wired to.
class TMpsseBoard {
 public:
  virtual ~TMpsseBoard() = default;
  virtual void SetLowByte(uint8_t Levels, uint8_t Directions) = 0;
  virtual void SetHighByte(uint8_t Levels, uint8_t Directions) = 0;
  virtual uint8_t ReadHighByte() = 0;
  // One byte clocked out on the data-out line; returns the byte sampled on the data-in line.
  virtual uint8_t ClockByte(uint8_t Out) = 0;
};

class TMpsseEngine {
 public:
  explicit TMpsseEngine(TMpsseBoard& Board) : fBoard(Board) {}

  // Runs the commands in Bytes; reply bytes are appended to Reply.
  void Feed(const uint8_t* Bytes, uint32_t Count, std::vector<uint8_t>& Reply);
  // Fault: the answer 0xFA and the byte to an invalid command is left out.
  void SetAnswerBadCommands(bool On) { fAnswerBadCommands = On; }

 private:
  void Start(uint8_t Opcode, std::vector<uint8_t>& Reply);
  void Finish();

  TMpsseBoard& fBoard;
  bool fAnswerBadCommands = true;
  bool fLoopback = false;

  // The command being received: its opcode, the argument bytes still missing, and for the clock
  // commands the data bytes still to come.
  uint8_t fOpcode = 0;
  uint8_t fArgs[2] = {};
  uint32_t fArgsWanted = 0;
  uint32_t fArgsHave = 0;
  uint32_t fDataLeft = 0;
};

// The MPSSE command processor of an emulated bridge channel: it takes the byte stream the host
// writes, drives the pins and the SPI lines of the board behind it, and hands the reply bytes to
// the channel's receive path. Commands may be split across writes. Times are nanoseconds on the
// emulated device's clock; the engine keeps its own, which runs ahead of the host while it is
// still shifting data it was given earlier.
#pragma once

#include <cstdint>

// What the engine's pins are wired to.
class TMpsseBoard {
 public:
  virtual ~TMpsseBoard() = default;
  // The levels and directions (1 = output) of the low byte and the high byte. Directions 0
  // release every line, as after a reset.
  virtual void SetLowByte(uint8_t Levels, uint8_t Directions, uint64_t Now) = 0;
  virtual void SetHighByte(uint8_t Levels, uint8_t Directions) = 0;
  // The lines as the engine reads them back.
  virtual uint8_t ReadLowByte() = 0;
  virtual uint8_t ReadHighByte() = 0;
  // One clock on the SPI lines: Out on the data-out line; returns the level of the data-in line.
  virtual bool ClockBit(bool Out, uint64_t Now) = 0;
  // Eight clocks, most significant bit first.
  virtual uint8_t ClockByte(uint8_t Out, uint64_t Now);
};

// Where the engine's reply bytes go: the bridge's receive buffer.
class TMpsseReplySink {
 public:
  virtual ~TMpsseReplySink() = default;
  // A reply byte, complete at time At.
  virtual void Put(uint8_t Byte, uint64_t At) = 0;
  // Send-immediate: what is waiting goes to the host now.
  virtual void SendImmediate(uint64_t At) = 0;
};

class TMpsseEngine {
 public:
  // Starts as after power-up (see Reset).
  explicit TMpsseEngine(TMpsseBoard& Board);

  // Runs the commands in Bytes, which reach the engine at Now; the engine takes them up when it
  // has finished the earlier ones.
  void Feed(const uint8_t* Bytes, uint32_t Count, uint64_t Now, TMpsseReplySink& Sink);
  // Starts afresh: no command in progress and no stall, every pin released, loopback, adaptive and
  // three-phase clocking off, the 12 MHz base clock (divide-by-5 on) with divisor 0.
  void Reset(uint64_t Now);
  // When the engine will have finished everything it was given.
  uint64_t Time() const { return fTime; }
  // On: shifting takes the time of the set clock. Off: every command is done at once.
  void SetTimed(bool On) { fTimed = On; }
  // Fault: the answer 0xFA and the byte to an invalid command is left out.
  void SetAnswerBadCommands(bool On) { fAnswerBadCommands = On; }

 private:
  void Start(uint8_t Opcode, TMpsseReplySink& Sink);
  void Finish(TMpsseReplySink& Sink);
  void ShiftByte(uint8_t Out, TMpsseReplySink& Sink);
  void ShiftBits(uint8_t Out, uint32_t Bits, TMpsseReplySink& Sink);
  void ClockWithoutData(uint32_t Bits);
  // The level the data-out line holds between commands, as a full byte.
  uint8_t HeldDataOut() const;
  void Elapse(uint32_t Bits);
  // Adaptive clocking waits for the return clock on GPIOL3; nothing on the board drives it, so
  // the first clock stalls the engine until a reset.
  bool Stalls();

  TMpsseBoard& fBoard;
  bool fAnswerBadCommands = true;
  bool fTimed = false;
  uint64_t fTime = 0;
  // The part of a nanosecond left over from the last Elapse, in 1/120 ns.
  uint64_t fTimeRest = 0;

  // The settings a reset brings back.
  bool fLoopback = false;
  bool fDivideBy5 = true;
  bool fThreePhase = false;
  bool fAdaptive = false;
  bool fStalled = false;
  uint16_t fDivisor = 0;
  uint8_t fLowLevels = 0;  // for the level the data-out line holds

  // The command being received: its opcode, its argument bytes, and for a shift command the
  // data bytes still to come.
  uint8_t fOpcode = 0;
  uint8_t fArgs[2] = {};
  uint32_t fArgsWanted = 0;
  uint32_t fArgsHave = 0;
  uint32_t fDataLeft = 0;
};

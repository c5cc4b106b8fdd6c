#include "device/MpsseEngine.h"

#include <algorithm>

#include "platform/Endian.h"

namespace {
// The fields of a data-shifting opcode (0x10 to 0x3F).
constexpr uint8_t kBitMode = 0x02;
constexpr uint8_t kLsbFirst = 0x08;
constexpr uint8_t kWriteData = 0x10;
constexpr uint8_t kReadData = 0x20;

constexpr uint8_t kSetLow = 0x80;
constexpr uint8_t kGetLow = 0x81;
constexpr uint8_t kSetHigh = 0x82;
constexpr uint8_t kGetHigh = 0x83;
constexpr uint8_t kLoopbackOn = 0x84;
constexpr uint8_t kLoopbackOff = 0x85;
constexpr uint8_t kSetDivisor = 0x86;
constexpr uint8_t kSendImmediate = 0x87;
constexpr uint8_t kWaitIoHigh = 0x88;
constexpr uint8_t kWaitIoLow = 0x89;
constexpr uint8_t kDivideBy5Off = 0x8A;
constexpr uint8_t kDivideBy5On = 0x8B;
constexpr uint8_t kThreePhaseOn = 0x8C;
constexpr uint8_t kThreePhaseOff = 0x8D;
constexpr uint8_t kClockBits = 0x8E;
constexpr uint8_t kClockBytes = 0x8F;
constexpr uint8_t kClockUntilIoHigh = 0x94;
constexpr uint8_t kClockUntilIoLow = 0x95;
constexpr uint8_t kAdaptiveOn = 0x96;
constexpr uint8_t kAdaptiveOff = 0x97;
constexpr uint8_t kClockBytesUntilIoHigh = 0x9C;
constexpr uint8_t kClockBytesUntilIoLow = 0x9D;
constexpr uint8_t kBadCommand = 0xFA;

constexpr uint8_t kDataOutBit = 0x02;

bool IsShift(uint8_t Opcode) {
  return (Opcode & 0xC0) == 0 && (Opcode & (kWriteData | kReadData)) != 0;
}

uint32_t ArgumentCount(uint8_t Opcode) {
  if (IsShift(Opcode)) {
    // A bit shift takes its length and, when it writes, its data byte; a byte shift its length.
    if (Opcode & kBitMode) return (Opcode & kWriteData) ? 2 : 1;
    return 2;
  }
  switch (Opcode) {
    case kSetLow:
    case kSetHigh:
    case kSetDivisor:
    case kClockBytes:
    case kClockBytesUntilIoHigh:
    case kClockBytesUntilIoLow:
      return 2;
    case kClockBits:
      return 1;
    default:
      return 0;
  }
}

uint8_t Reverse(uint8_t Byte) {
  Byte = static_cast<uint8_t>((Byte & 0xF0) >> 4 | (Byte & 0x0F) << 4);
  Byte = static_cast<uint8_t>((Byte & 0xCC) >> 2 | (Byte & 0x33) << 2);
  return static_cast<uint8_t>((Byte & 0xAA) >> 1 | (Byte & 0x55) << 1);
}
}  // namespace

uint8_t TMpsseBoard::ClockByte(uint8_t Out, uint64_t Now) {
  uint8_t in = 0;
  for (int bit = 7; bit >= 0; --bit)
    in = static_cast<uint8_t>(in << 1 | (ClockBit((Out >> bit) & 1, Now) ? 1 : 0));
  return in;
}

TMpsseEngine::TMpsseEngine(TMpsseBoard& Board) : fBoard(Board) {}

void TMpsseEngine::Feed(const uint8_t* Bytes, uint32_t Count, uint64_t Now, TMpsseReplySink& Sink) {
  if (Now > fTime) {
    fTime = Now;
    fTimeRest = 0;
  }
  for (uint32_t i = 0; i < Count && !fStalled; ++i) {
    const uint8_t byte = Bytes[i];
    if (fDataLeft > 0) {
      --fDataLeft;
      ShiftByte(byte, Sink);
    } else if (fArgsHave < fArgsWanted) {
      fArgs[fArgsHave++] = byte;
      if (fArgsHave == fArgsWanted) Finish(Sink);
    } else {
      Start(byte, Sink);
    }
  }
}

void TMpsseEngine::Reset(uint64_t Now) {
  fTime = std::max(fTime, Now);
  fTimeRest = 0;
  fOpcode = 0;
  fArgsWanted = fArgsHave = fDataLeft = 0;
  fLoopback = fThreePhase = fAdaptive = fStalled = false;
  fDivideBy5 = true;
  fDivisor = 0;
  fLowLevels = 0;
  fBoard.SetLowByte(0, 0, fTime);
  fBoard.SetHighByte(0, 0);
}

void TMpsseEngine::Start(uint8_t Opcode, TMpsseReplySink& Sink) {
  fOpcode = Opcode;
  fArgsHave = 0;
  fArgsWanted = ArgumentCount(Opcode);
  if (fArgsWanted > 0) return;
  switch (Opcode) {
    case kGetLow:
      Sink.Put(fBoard.ReadLowByte(), fTime);
      break;
    case kGetHigh:
      Sink.Put(fBoard.ReadHighByte(), fTime);
      break;
    case kLoopbackOn:
    case kLoopbackOff:
      fLoopback = Opcode == kLoopbackOn;
      break;
    case kSendImmediate:
      Sink.SendImmediate(fTime);
      break;
    case kDivideBy5Off:
    case kDivideBy5On:
      fDivideBy5 = Opcode == kDivideBy5On;
      break;
    case kThreePhaseOn:
    case kThreePhaseOff:
      fThreePhase = Opcode == kThreePhaseOn;
      break;
    case kAdaptiveOn:
    case kAdaptiveOff:
      fAdaptive = Opcode == kAdaptiveOn;
      break;
    case kWaitIoHigh:
    case kWaitIoLow:
    case kClockUntilIoHigh:
    case kClockUntilIoLow:
      // Nothing on the board changes GPIOL1 on its own, so there is nothing to wait for.
      break;
    default:
      if (fAnswerBadCommands) {
        Sink.Put(kBadCommand, fTime);
        Sink.Put(Opcode, fTime);
      }
      break;
  }
}

void TMpsseEngine::Finish(TMpsseReplySink& Sink) {
  switch (fOpcode) {
    case kSetLow:
      fLowLevels = fArgs[0];
      fBoard.SetLowByte(fArgs[0], fArgs[1], fTime);
      break;
    case kSetHigh:
      fBoard.SetHighByte(fArgs[0], fArgs[1]);
      break;
    case kSetDivisor:
      fDivisor = GetLE16(fArgs);
      break;
    case kClockBits:
      ClockWithoutData((fArgs[0] & 7) + 1u);
      break;
    case kClockBytes:
      ClockWithoutData((GetLE16(fArgs) + 1u) * 8);
      break;
    case kClockBytesUntilIoHigh:
    case kClockBytesUntilIoLow:
      // As with the waits: GPIOL1 does not change, so the clocking ends at once.
      break;
    default:  // a data shift; counts are the length - 1, least significant byte first
      if (fOpcode & kBitMode) {
        ShiftBits((fOpcode & kWriteData) ? fArgs[1] : HeldDataOut(), (fArgs[0] & 7) + 1u, Sink);
      } else if (fOpcode & kWriteData) {
        fDataLeft = GetLE16(fArgs) + 1u;
      } else {
        for (uint32_t n = GetLE16(fArgs) + 1u; n > 0 && !fStalled; --n)
          ShiftByte(HeldDataOut(), Sink);
      }
      break;
  }
}

void TMpsseEngine::ShiftByte(uint8_t Out, TMpsseReplySink& Sink) {
  if (Stalls()) return;
  const bool lsbFirst = fOpcode & kLsbFirst;
  const uint8_t wire = lsbFirst ? Reverse(Out) : Out;
  uint8_t in = fBoard.ClockByte(wire, fTime);
  if (fLoopback) in = wire;
  if (fOpcode & kWriteData)
    fLowLevels = static_cast<uint8_t>((fLowLevels & ~kDataOutBit) | ((wire & 1) ? kDataOutBit : 0));
  Elapse(8);
  if (fOpcode & kReadData) Sink.Put(lsbFirst ? Reverse(in) : in, fTime);
}

void TMpsseEngine::ShiftBits(uint8_t Out, uint32_t Bits, TMpsseReplySink& Sink) {
  if (Stalls()) return;
  const bool lsbFirst = fOpcode & kLsbFirst;
  // Most significant first: the bits go from bit 7 down and come in from bit 0 up, so that the
  // first bit read ends at bit Bits - 1. Least significant first mirrors both.
  uint8_t in = 0;
  for (uint32_t i = 0; i < Bits; ++i) {
    const bool out = lsbFirst ? (Out >> i) & 1 : (Out >> (7 - i)) & 1;
    bool bit = fBoard.ClockBit(out, fTime);
    if (fLoopback) bit = out;
    if (fOpcode & kWriteData)
      fLowLevels = static_cast<uint8_t>((fLowLevels & ~kDataOutBit) | (out ? kDataOutBit : 0));
    if (lsbFirst)
      in = static_cast<uint8_t>(in >> 1 | (bit ? 0x80 : 0));
    else
      in = static_cast<uint8_t>(in << 1 | (bit ? 1 : 0));
  }
  Elapse(Bits);
  if (fOpcode & kReadData) Sink.Put(in, fTime);
}

void TMpsseEngine::ClockWithoutData(uint32_t Bits) {
  if (Stalls()) return;
  const bool level = fLowLevels & kDataOutBit;
  for (uint32_t i = 0; i < Bits; ++i)
    fBoard.ClockBit(level, fTime);
  Elapse(Bits);
}

uint8_t TMpsseEngine::HeldDataOut() const {
  return (fLowLevels & kDataOutBit) ? 0xFF : 0x00;
}

void TMpsseEngine::Elapse(uint32_t Bits) {
  if (!fTimed) return;
  // A clock period is (1 + divisor) * 2 cycles of the 60 MHz or 12 MHz base clock; with
  // three-phase clocking a bit takes one and a half periods. In units of 1/120 ns a base cycle
  // is 2,000 or 10,000 units and a bit (1 + divisor) * cycle * 2, or * 3 with three phases.
  constexpr uint64_t kUnitsPerNs = 120;
  const uint64_t cycle = fDivideBy5 ? 10'000 : 2'000;
  const uint64_t units =
      uint64_t{Bits} * (1u + fDivisor) * cycle * (fThreePhase ? 3u : 2u) + fTimeRest;
  fTime += units / kUnitsPerNs;
  fTimeRest = units % kUnitsPerNs;
}

bool TMpsseEngine::Stalls() {
  if (fAdaptive) fStalled = true;
  return fStalled;
}

#include "device/MpsseEngine.h"

#include "platform/Endian.h"

namespace {
constexpr uint8_t kSetLow = 0x80;
constexpr uint8_t kSetHigh = 0x82;
constexpr uint8_t kGetHigh = 0x83;
constexpr uint8_t kSendImmediate = 0x87;
constexpr uint8_t kClockOut = 0x11;
constexpr uint8_t kClockInOut = 0x35;
constexpr uint8_t kSetDivisor = 0x86;
constexpr uint8_t kDivideBy5Off = 0x8A;
constexpr uint8_t kAdaptiveOff = 0x97;
constexpr uint8_t kThreePhaseOff = 0x8D;
constexpr uint8_t kLoopbackOn = 0x84;
constexpr uint8_t kLoopbackOff = 0x85;
constexpr uint8_t kBadCommand = 0xFA;

bool TakesTwoArguments(uint8_t Opcode) {
  return Opcode == kSetLow || Opcode == kSetHigh || Opcode == kSetDivisor || Opcode == kClockOut ||
         Opcode == kClockInOut;
}
}  // namespace

void TMpsseEngine::Feed(const uint8_t* Bytes, uint32_t Count, std::vector<uint8_t>& Reply) {
  for (uint32_t i = 0; i < Count; ++i) {
    const uint8_t byte = Bytes[i];
    if (fDataLeft > 0) {
      const uint8_t in = fBoard.ClockByte(byte);
      if (fOpcode == kClockInOut) Reply.push_back(fLoopback ? byte : in);
      --fDataLeft;
    } else if (fArgsHave < fArgsWanted) {
      fArgs[fArgsHave++] = byte;
      if (fArgsHave == fArgsWanted) Finish();
    } else {
      Start(byte, Reply);
    }
  }
}

void TMpsseEngine::Start(uint8_t Opcode, std::vector<uint8_t>& Reply) {
  fOpcode = Opcode;
  fArgsHave = 0;
  fArgsWanted = TakesTwoArguments(Opcode) ? 2 : 0;
  if (fArgsWanted > 0) return;
  switch (Opcode) {
    case kGetHigh:
      Reply.push_back(fBoard.ReadHighByte());
      break;
    case kLoopbackOn:
      fLoopback = true;
      break;
    case kLoopbackOff:
      fLoopback = false;
      break;
    case kSendImmediate:
    case kDivideBy5Off:
    case kAdaptiveOff:
    case kThreePhaseOff:
      break;
    default:
      if (fAnswerBadCommands) {
        Reply.push_back(kBadCommand);
        Reply.push_back(Opcode);
      }
      break;
  }
}

void TMpsseEngine::Finish() {
  switch (fOpcode) {
    case kSetLow:
      fBoard.SetLowByte(fArgs[0], fArgs[1]);
      break;
    case kSetHigh:
      fBoard.SetHighByte(fArgs[0], fArgs[1]);
      break;
    case kSetDivisor:  // the emulation runs at any clock
      break;
    default:  // the clock commands: length - 1, least significant byte first
      fDataLeft = GetLE16(fArgs) + 1u;
      break;
  }
}

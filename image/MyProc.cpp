#include "image/MyProc.h"

std::string Right(const std::string& Text, uint16_t Count) {
  size_t start = Text.size();
  for (uint16_t taken = 0; taken < Count && start > 0; ++taken) {
    // Step back over the continuation bytes (10xxxxxx) to the first byte of the character.
    do {
      --start;
    } while (start > 0 && (static_cast<uint8_t>(Text[start]) & 0xC0) == 0x80);
  }
  return Text.substr(start);
}

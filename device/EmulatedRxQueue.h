// The receive path of an emulated bridge channel, from the MPSSE engine to the host's queue.
// Delivered as USB does: reply bytes wait in the chip until a packet is full, until the latency
// timer runs out after the first of them, or until a send-immediate, and only then can the host
// read them. Times are nanoseconds on the emulated device's clock.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "device/MpsseEngine.h"

class TEmulatedRxQueue : public TMpsseReplySink {
 public:
  // A high-speed bulk packet of 512 bytes carries two modem status bytes and 510 data bytes.
  static constexpr uint32_t PacketPayload = 510;
  // The chip's latency timer after power-up.
  static constexpr uint8_t DefaultLatencyMs = 16;

  // On: bytes travel in packets as above. Off: a byte is readable the moment it is made.
  void SetPacketised(bool On) { fPacketised = On; }
  void SetLatency(uint8_t Ms) { fLatencyMs = Ms; }

  void Put(uint8_t Byte, uint64_t At) override;
  void SendImmediate(uint64_t At) override;

  // The bytes the host can read at Now.
  uint32_t Readable(uint64_t Now);
  // Moves up to Count bytes readable at Now to Dest; returns how many.
  uint32_t Take(uint8_t* Dest, uint32_t Count, uint64_t Now);
  // When the next byte that is not readable at Now will be; none when no byte is on its way.
  std::optional<uint64_t> NextArrival(uint64_t Now);
  // Drops everything, in the chip and on the way.
  void Clear();

 private:
  struct TByte {
    uint8_t Value;
    uint64_t ReadyAt;
  };
  // Sends the chip's partial packet when its latency timer has run out by Now.
  void Expire(uint64_t Now);
  void Send(uint64_t At);

  bool fPacketised = false;
  uint8_t fLatencyMs = DefaultLatencyMs;
  std::vector<uint8_t> fChip;  // made, not yet sent
  uint64_t fChipSince = 0;     // when the first of them was made
  std::deque<TByte> fSent;     // on the way to the host or readable, oldest first
};

/*
 * Holds an emulated channel's reply bytes and times when the host may read them. In packetised
 * mode, Put gathers bytes in the chip until a full payload, the latency timer or SendImmediate
 * sends them, stamped with that moment, into the sent queue. Readable, Take and NextArrival first
 * expire any overdue partial packet at Now.
 */
#include "device/EmulatedRxQueue.h"

#include <algorithm>

namespace {
constexpr uint64_t kNsPerMs = 1'000'000;
}  // namespace

void TEmulatedRxQueue::Put(uint8_t Byte, uint64_t At) {
  if (!fPacketised) {
    fSent.push_back({Byte, At});
    return;
  }
  // Sends a partial packet that was already overdue first, at its due time, so this byte opens a
  // new one. Example: latency 16 ms, chip opened at 0, byte at 20 ms: the old bytes become ready
  // at 16 ms and the chip restarts at 20 ms.
  Expire(At);
  if (fChip.empty()) fChipSince = At;
  fChip.push_back(Byte);
  if (fChip.size() == PacketPayload) Send(At);
}

void TEmulatedRxQueue::SendImmediate(uint64_t At) {
  Expire(At);
  Send(At);
}

void TEmulatedRxQueue::Expire(uint64_t Now) {
  // A latency of 0 makes any partial packet due at the moment its first byte was made.
  const uint64_t due = fChipSince + fLatencyMs * kNsPerMs;
  if (!fChip.empty() && due <= Now) Send(due);
}

void TEmulatedRxQueue::Send(uint64_t At) {
  for (uint8_t byte : fChip)
    fSent.push_back({byte, At});
  fChip.clear();
}

uint32_t TEmulatedRxQueue::Readable(uint64_t Now) {
  Expire(Now);
  // Bytes leave in order, so the readable ones are a run at the front.
  const auto firstLater =
      std::find_if(fSent.begin(), fSent.end(), [Now](const TByte& B) { return B.ReadyAt > Now; });
  return static_cast<uint32_t>(firstLater - fSent.begin());
}

uint32_t TEmulatedRxQueue::Take(uint8_t* Dest, uint32_t Count, uint64_t Now) {
  // A Count of 0, or nothing readable, moves nothing and returns 0.
  const uint32_t taken = std::min(Count, Readable(Now));
  for (uint32_t i = 0; i < taken; ++i)
    Dest[i] = fSent[i].Value;
  fSent.erase(fSent.begin(), fSent.begin() + taken);
  return taken;
}

std::optional<uint64_t> TEmulatedRxQueue::NextArrival(uint64_t Now) {
  const uint32_t readable = Readable(Now);
  // Bytes already sent but not yet ready come first; otherwise the chip's timer is the next
  // arrival, which Readable's Expire has left in the future.
  if (readable < fSent.size()) return fSent[readable].ReadyAt;
  if (!fChip.empty()) return fChipSince + fLatencyMs * kNsPerMs;
  return std::nullopt;
}

void TEmulatedRxQueue::Clear() {
  fChip.clear();
  fSent.clear();
}

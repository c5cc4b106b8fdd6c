#include "app/FileVersionNote.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/SysUtils.h"

namespace {

constexpr uint32_t PT_NOTE = 4;
// Note segments are small; a larger one is not ours and is not read.
constexpr uint64_t MaxNoteSegment = 1 << 20;
constexpr char NoteName[] = "Quarn";
constexpr uint8_t ElfMagic[] = {0x7F, 'E', 'L', 'F'};

class TElfReader {
 public:
  TElfReader(TStream& Stream, bool BigEndian) : fStream(Stream), fBigEndian(BigEndian) {}

  // Reads Count bytes at Offset; false when the stream does not hold them all.
  bool ReadAt(uint64_t Offset, void* Buffer, uint64_t Count) {
    const int64_t size = fStream.Size();
    if (size < 0 || Count > static_cast<uint64_t>(size) ||
        Offset > static_cast<uint64_t>(size) - Count)
      return false;
    fStream.SetPosition(static_cast<int64_t>(Offset));
    return fStream.Read(Buffer, static_cast<int32_t>(Count)) == static_cast<int32_t>(Count);
  }

  // An unsigned number of Width bytes at P, in the file's byte order.
  uint64_t Number(const uint8_t* P, int Width) const {
    uint64_t v = 0;
    for (int i = 0; i < Width; ++i)
      v = (v << 8) | P[fBigEndian ? i : Width - 1 - i];
    return v;
  }

 private:
  TStream& fStream;
  bool fBigEndian;
};

// Looks through the notes of one note segment for ours.
std::string FindVersionNote(const TElfReader& Elf, const std::vector<uint8_t>& Notes,
                            uint64_t Align) {
  uint64_t pos = 0;
  const uint64_t size = Notes.size();
  // Each note starts, and its description starts, at a multiple of Align in the segment.
  auto padded = [Align](uint64_t N) { return (N + Align - 1) / Align * Align; };
  while (size >= 12 && pos <= size - 12) {
    const uint8_t* head = Notes.data() + pos;
    const uint64_t namesz = Elf.Number(head, 4), descsz = Elf.Number(head + 4, 4);
    const uint64_t type = Elf.Number(head + 8, 4);
    const uint64_t nameAt = pos + 12, descAt = padded(nameAt + namesz);
    if (descAt > size || padded(descsz) > size - descAt) break;
    if (type == QUARN_VERSION_NOTE_TYPE && namesz == sizeof(NoteName) && descsz == 8 &&
        std::memcmp(Notes.data() + nameAt, NoteName, sizeof(NoteName)) == 0) {
      const uint8_t* d = Notes.data() + descAt;
      return Format("%d.%d.%d.%d", static_cast<int>(Elf.Number(d, 2)),
                    static_cast<int>(Elf.Number(d + 2, 2)), static_cast<int>(Elf.Number(d + 4, 2)),
                    static_cast<int>(Elf.Number(d + 6, 2)));
    }
    pos = descAt + padded(descsz);
  }
  return std::string();
}

}  // namespace

std::string ReadFileVersionNote(TStream& Stream) {
  uint8_t ident[64] = {};
  TElfReader probe(Stream, false);
  if (!probe.ReadAt(0, ident, 52) || std::memcmp(ident, ElfMagic, sizeof(ElfMagic)) != 0) return {};
  const bool is64 = ident[4] == 2;
  if ((ident[4] != 1 && !is64) || (ident[5] != 1 && ident[5] != 2)) return {};
  if (is64 && !probe.ReadAt(0, ident, 64)) return {};
  TElfReader elf(Stream, ident[5] == 2);

  // The program header table: where it starts, the size of an entry, how many.
  const uint64_t phoff = is64 ? elf.Number(ident + 0x20, 8) : elf.Number(ident + 0x1C, 4);
  const uint64_t phentsize = elf.Number(ident + (is64 ? 0x36 : 0x2A), 2);
  const uint64_t phnum = elf.Number(ident + (is64 ? 0x38 : 0x2C), 2);
  const uint64_t entryNeeded = is64 ? 56 : 32;
  if (phentsize < entryNeeded) return {};

  for (uint64_t i = 0; i < phnum; ++i) {
    uint8_t ph[56];
    if (phoff > UINT64_MAX - i * phentsize) return {};
    if (!elf.ReadAt(phoff + i * phentsize, ph, entryNeeded)) return {};
    if (elf.Number(ph, 4) != PT_NOTE) continue;
    const uint64_t offset = is64 ? elf.Number(ph + 8, 8) : elf.Number(ph + 4, 4);
    const uint64_t filesz = is64 ? elf.Number(ph + 32, 8) : elf.Number(ph + 16, 4);
    const uint64_t align = is64 ? elf.Number(ph + 48, 8) : elf.Number(ph + 28, 4);
    if (filesz > MaxNoteSegment) continue;
    std::vector<uint8_t> notes(filesz);
    if (!elf.ReadAt(offset, notes.data(), filesz)) continue;
    std::string version = FindVersionNote(elf, notes, align == 8 ? 8 : 4);
    if (!version.empty()) return version;
  }
  return {};
}

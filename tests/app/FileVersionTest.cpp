// GetFileVersion and the ELF note reader behind it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/FileVersionNote.h"
#include "app/Fnc.h"
#include "tests/support/TestSupport.h"

namespace {

// A minimal ELF image: the header, one program header (PT_NOTE unless told otherwise) and one
// note segment holding Notes.
class TElfImage {
 public:
  // Builds an ELF file in memory; Is64 picks the 64-bit layout and BigEndian the byte order of
  // every multi-byte field.
  TElfImage(bool Is64, bool BigEndian) : fIs64(Is64), fBig(BigEndian) {}

  // Appends a note with the given name (zero included in NameSize) and description.
  void AddNote(const std::string& Name, uint32_t Type, const std::vector<uint8_t>& Desc,
               uint32_t Align = 4) {
    Put(fNotes, static_cast<uint32_t>(Name.size() + 1), 4);
    Put(fNotes, static_cast<uint32_t>(Desc.size()), 4);
    Put(fNotes, Type, 4);
    fNotes.insert(fNotes.end(), Name.begin(), Name.end());
    fNotes.push_back(0);
    // Padding counts from the start of the note segment, which begins at offset 84 or 120, both
    // multiples of 4, and 120 also of 8, so it lines up in the file too.
    while (fNotes.size() % Align)
      fNotes.push_back(0);
    fNotes.insert(fNotes.end(), Desc.begin(), Desc.end());
    while (fNotes.size() % Align)
      fNotes.push_back(0);
    // Only the last note's Align reaches the program header's alignment field.
    fAlign = Align;
  }
  // Four 16-bit parts in the image's byte order, the eight-byte description a version note
  // carries.
  std::vector<uint8_t> Version(uint16_t A, uint16_t B, uint16_t C, uint16_t D) const {
    std::vector<uint8_t> v;
    for (uint16_t part : {A, B, C, D})
      Put(v, part, 2);
    return v;
  }

  // Lays out the ELF header, one program header straight after it, then the notes; SegmentType 4
  // is PT_NOTE.
  std::string Bytes(uint32_t SegmentType = 4) const {
    const uint64_t ehsize = fIs64 ? 64 : 52, phsize = fIs64 ? 56 : 32;
    std::vector<uint8_t> out(ehsize, 0);
    out[0] = 0x7F, out[1] = 'E', out[2] = 'L', out[3] = 'F';
    out[4] = fIs64 ? 2 : 1;
    out[5] = fBig ? 2 : 1;
    out[6] = 1;
    auto at = [&](size_t Offset, uint64_t V, int Width) {
      std::vector<uint8_t> b;
      Put(b, V, Width);
      std::copy(b.begin(), b.end(), out.begin() + Offset);
    };
    // e_phoff is the header's own size, e_phentsize the program header's size and e_phnum 1, at
    // their 64-bit or 32-bit offsets.
    at(fIs64 ? 0x20 : 0x1C, ehsize, fIs64 ? 8 : 4);
    at(fIs64 ? 0x36 : 0x2A, phsize, 2);
    at(fIs64 ? 0x38 : 0x2C, 1, 2);
    std::vector<uint8_t> ph;
    const uint64_t offset = ehsize + phsize;
    Put(ph, SegmentType, 4);
    // The 64-bit program header puts p_flags right after p_type; the 32-bit one puts it after
    // p_memsz, hence the 4 before the alignment below.
    if (fIs64) {
      Put(ph, 4, 4);  // flags
      for (uint64_t v : {offset, uint64_t{0}, uint64_t{0}, uint64_t{fNotes.size()},
                         uint64_t{fNotes.size()}, uint64_t{fAlign}})
        Put(ph, v, 8);
    } else {
      for (uint64_t v : {offset, uint64_t{0}, uint64_t{0}, uint64_t{fNotes.size()},
                         uint64_t{fNotes.size()}, uint64_t{4}, uint64_t{fAlign}})
        Put(ph, v, 4);
    }
    out.insert(out.end(), ph.begin(), ph.end());
    out.insert(out.end(), fNotes.begin(), fNotes.end());
    return std::string(out.begin(), out.end());
  }

 private:
  void Put(std::vector<uint8_t>& Out, uint64_t V, int Width) const {
    for (int i = 0; i < Width; ++i) {
      // Big-endian writes the highest byte first: Width 2 and V 0x0102 give 01 02, little-endian
      // 02 01.
      const int shift = 8 * (fBig ? Width - 1 - i : i);
      Out.push_back(static_cast<uint8_t>(V >> shift));
    }
  }

  bool fIs64, fBig;
  uint32_t fAlign = 4;
  std::vector<uint8_t> fNotes;
};

std::string VersionOf(const std::string& Bytes) {
  TMemoryStream s;
  s.WriteBuffer(Bytes.data(), static_cast<int32_t>(Bytes.size()));
  return ReadFileVersionNote(s);
}

TEST(GetFileVersion, TheProgramCarriesTheProjectVersion) {
#ifdef QUARNTOOL_PATH
  EXPECT_EQ(GetFileVersion(QUARNTOOL_PATH), "0.9.3.23");
#else
  GTEST_SKIP() << "built without Qt, so there is no program to look at";
#endif
}

TEST(GetFileVersion, TheRunningExecutableIsTheEmptyName) {
  // This test program is stamped as the program is.
  EXPECT_EQ(GetFileVersion(), "0.9.3.23");
}

// Plain text, an empty file, a missing name, a folder and a system shell without the note all give
// the empty text, not an error.
TEST(GetFileVersion, FilesWithoutTheNoteGiveTheEmptyText) {
  TTempDir dir;
  EXPECT_EQ(GetFileVersion(dir.WriteFile("text.bin", "not an executable")), "");
  EXPECT_EQ(GetFileVersion(dir.WriteFile("empty.bin", "")), "");
  EXPECT_EQ(GetFileVersion(dir.Path() + "missing"), "");
  EXPECT_EQ(GetFileVersion(dir.Path()), "");
  EXPECT_EQ(GetFileVersion("/bin/sh"), "");
}

TEST(ReadFileVersionNote, EveryClassAndByteOrder) {
  for (bool is64 : {false, true}) {
    for (bool big : {false, true}) {
      TElfImage elf(is64, big);
      // A GNU note with a 20-byte description comes first, so the reader must step over a note it
      // does not want.
      elf.AddNote("GNU", 3,
                  {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
      elf.AddNote("Quarn", 1, elf.Version(1, 2, 300, 65535));
      EXPECT_EQ(VersionOf(elf.Bytes()), "1.2.300.65535") << is64 << big;
    }
  }
  // With Align 8 the first note's 12-byte description pads from offset 28 to 32, so the second
  // note starts only after that padding.
  TElfImage aligned8(true, false);
  aligned8.AddNote("GNU", 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 8);
  aligned8.AddNote("Quarn", 1, aligned8.Version(0, 9, 3, 23), 8);
  EXPECT_EQ(VersionOf(aligned8.Bytes()), "0.9.3.23");
}

TEST(ReadFileVersionNote, AnythingElseGivesTheEmptyText) {
  TElfImage elf(true, false);
  elf.AddNote("Quarn", 1, elf.Version(0, 9, 3, 23));
  const std::string good = elf.Bytes();
  ASSERT_EQ(VersionOf(good), "0.9.3.23");

  // Each case below differs from good in one respect: note type 2, a name one letter off, a
  // six-byte description, a class byte of 3, or e_phoff at 0x20 set to its largest value.
  TElfImage otherType(true, false), otherName(true, false), shortDesc(true, false);
  otherType.AddNote("Quarn", 2, otherType.Version(0, 9, 3, 23));
  otherName.AddNote("Quark", 1, otherName.Version(0, 9, 3, 23));
  shortDesc.AddNote("Quarn", 1, {0, 0, 9, 0, 3, 0});
  std::string badClass = good, overflowingOffset = good;
  badClass[4] = 3;
  for (int i = 0; i < 8; ++i)
    overflowingOffset[0x20 + i] = '\xFF';

  const std::string cases[] = {
      otherType.Bytes(),
      otherName.Bytes(),
      shortDesc.Bytes(),
      elf.Bytes(1),                     // the note in a segment that is not a note segment
      good.substr(0, good.size() - 1),  // the note segment runs past the end
      good.substr(0, 40),
      "",
      "\x7F"
      "ELF",
      badClass,
      overflowingOffset};
  for (const std::string& bytes : cases)
    EXPECT_EQ(VersionOf(bytes), "") << bytes.size();
}

}  // namespace

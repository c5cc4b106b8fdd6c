/*
 * Checks the file-system and text helpers, mostly through tables whose failure messages name the
 * input. Tests that touch files build what they need in a TTempDir: plain files, folders and
 * symbolic links, one of them pointing nowhere.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(Wildcards, QuestionMarkIsOneCharacterStarAnyRunCaseFolded) {
  struct Case {
    const char* Name;
    const char* Mask;
    bool Match;
  };
  const Case cases[] = {
      {"5v12.bin", "5v??.bin", true},
      {"5v1.bin", "5v??.bin", false},
      {"5v123.bin", "5v??.bin", false},
      {"5V12.BIN", "5v??.bin", true},
      {"UserData.bin", "UserData*.bin", true},
      {"UserData_2.bin", "UserData*.bin", true},
      {"UserData.bin.bak", "UserData*.bin", false},
      {"a", "*", true},
      {"", "*", true},
      {"abc", "a*c*", true},
      {"abc", "*b", false},
      {"aXbYc", "a*b*c", true},
      {"x.bin", "*.bin", true},
      {"xbin", "*.bin", false},
      // Names that hold '*' themselves: the mask's '*' is a wildcard still.
      {"*x.bin", "*.bin", true},
      {"a*b.bin", "a*.bin", true},
      {"**.bin", "*.bin", true},
      {"*", "*", true},
      {"a*b", "a*b", true},
      {"a*c", "a*b", false},
      {"5v*1.bin", "5v??.bin", true},
      {"UserData*.bin", "UserData*.bin", true},
      {"UserData*.bin", "userdata*x.bin", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesMask(c.Name, c.Mask), c.Match) << c.Name << " ~ " << c.Mask;
}

TEST(FileSearch, LeavesOutHiddenEntriesAndFoldersUnlessAsked) {
  TTempDir dir;
  dir.WriteFile("5v10.bin", "x");
  dir.WriteFile("5v11.bin", "x");
  dir.WriteFile(".5v12.bin", "x");
  dir.WriteFile("6v10.bin", "x");
  ASSERT_EQ(mkdir((dir.Path() + "5v13.bin").c_str(), 0700), 0);
  ASSERT_EQ(symlink((dir.Path() + "5v10.bin").c_str(), (dir.Path() + "5v14.bin").c_str()), 0);
  ASSERT_EQ(symlink((dir.Path() + "gone").c_str(), (dir.Path() + "5v15.bin").c_str()), 0);

  auto search = [&](int attr) {
    std::vector<std::string> found;
    TSearchRec f;
    // FindFirst and FindNext return 0 for each match, the first nonzero result ends the loop, and
    // FindClose is called after it.
    for (int r = FindFirst(dir.Path() + "5v??.bin", attr, f); r == 0; r = FindNext(f))
      found.push_back(f.Name + ((f.Attr & faDirectory) ? "/" : ""));
    FindClose(f);
    std::sort(found.begin(), found.end());
    return found;
  };
  // Without faDirectory, the folder 5v13.bin is left out. The link to a file is found, the
  // dangling link 5v15.bin is found in neither search, and 6v10.bin fails the mask.
  EXPECT_EQ(search(0), (std::vector<std::string>{"5v10.bin", "5v11.bin", "5v14.bin"}));
  EXPECT_EQ(search(faDirectory),
            (std::vector<std::string>{"5v10.bin", "5v11.bin", "5v13.bin/", "5v14.bin"}));
  TSearchRec f;
  // A search inside a folder that does not exist returns nonzero.
  EXPECT_NE(FindFirst(dir.Path() + "nothing/*", 0, f), 0);
}

TEST(Files, ExistsDeleteMove) {
  TTempDir dir;
  const std::string a = dir.WriteFile("a.txt", "1");
  const std::string b = dir.WriteFile("b.txt", "2");
  ASSERT_EQ(symlink(a.c_str(), (dir.Path() + "link").c_str()), 0);
  EXPECT_TRUE(FileExists(a));
  // FileExists follows a link to its file and is false for a folder, while DirectoryExists gives
  // the reverse.
  EXPECT_TRUE(FileExists(dir.Path() + "link"));
  EXPECT_FALSE(FileExists(dir.Path()));
  EXPECT_TRUE(DirectoryExists(dir.Path()));
  EXPECT_FALSE(DirectoryExists(a));
  EXPECT_FALSE(MoveFile(a, b));  // never replaces
  EXPECT_TRUE(MoveFile(a, dir.Path() + "c.txt"));
  EXPECT_FALSE(FileExists(a));
  EXPECT_TRUE(DeleteFile(b));
  // Deleting a file that is already gone, or a folder, returns false.
  EXPECT_FALSE(DeleteFile(b));
  EXPECT_FALSE(DeleteFile(dir.Path()));
}

TEST(Names, PathNameAndExtension) {
  struct Case {
    const char* In;
    const char* Path;
    const char* Name;
    const char* Ext;
  };
  const Case cases[] = {
      {"/a/b/c.bin", "/a/b/", "c.bin", ".bin"}, {"c.tar.gz", "", "c.tar.gz", ".gz"},
      {"/a.d/file", "/a.d/", "file", ""},       {"/a/b/", "/a/b/", "", ""},
      {".hidden", "", ".hidden", ".hidden"},    {"x.", "", "x.", "."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.In), c.Path) << c.In;
    EXPECT_EQ(ExtractFileName(c.In), c.Name) << c.In;
    // The path keeps its trailing slash, and the extension starts at the last dot of the name
    // alone. So /a.d/file has none, .hidden is all extension, and x. gives a lone dot.
    EXPECT_EQ(ExtractFileExt(c.In), c.Ext) << c.In;
  }
}

TEST(Text, TrimAndCaseFoldOnlyWhatTheyShould) {
  struct Case {
    std::string In, Trimmed, Lower;
  };
  const Case cases[] = {
      {"  Firmware Updater \t\r\n", "Firmware Updater", "  firmware updater \t\r\n"},
      {std::string("\x01\x1f x \x20", 6), "x", std::string("\x01\x1f x \x20", 6)},
      {"", "", ""},
      {"\xC3\x84"
       "BC",
       "\xC3\x84"
       "BC",
       "\xC3\x84"
       "bc"},  // only A to Z fold
      {"[Z]@", "[Z]@", "[z]@"},
  };
  for (const Case& c : cases) {
    // Trim drops control bytes up to space at both ends, such as 0x01 and 0x1F. LowerCase keeps
    // those bytes and folds only A to Z, leaving the two bytes of a UTF-8 letter and the
    // neighbours [ and @ unchanged.
    EXPECT_EQ(Trim(c.In), c.Trimmed);
    EXPECT_EQ(LowerCase(c.In), c.Lower);
  }
  EXPECT_EQ(StringReplaceAllIgnoreCase("5V1v2.BIN", "v", ""), "512.BIN");
  // Inserted text is not scanned again, so each a becomes aa once, and an empty pattern changes
  // nothing.
  EXPECT_EQ(StringReplaceAllIgnoreCase("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(StringReplaceAllIgnoreCase("abc", "", "x"), "abc");
}

TEST(Text, NumbersAndFormat) {
  struct Case {
    const char* In;
    int32_t Out;
  };
  const Case cases[] = {{"512", 512},
                        {"-7", -7},
                        {"+3", 3},
                        {"007", 7},
                        {"$1F", 31},
                        {"0x10", 16},
                        {"", -1},
                        {" 5", -1},
                        {"5 ", -1},
                        {"12a", -1},
                        {"2147483647", INT32_MAX},
                        {"2147483648", -1},
                        {"-2147483648", INT32_MIN}};
  // A sign, leading zeros, and $ or 0x hex are accepted. Any space, a trailing letter, empty text,
  // or a value past the 32-bit range gives the default.
  for (const Case& c : cases)
    EXPECT_EQ(StrToIntDef(c.In, -1), c.Out) << c.In;
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(Format("%s %d/%d", "Done", 3, 10), "Done 3/10");
  // A 1000-character result comes back whole.
  EXPECT_EQ(Format("%s", std::string(1000, 'x').c_str()).size(), 1000u);
}

TEST(Text, ParamStr) {
  const char* argv[] = {"/usr/bin/quarntool", "Firmware Updater"};
  SetCommandLine(2, argv);
  // The count leaves out argv[0], and an index outside 0 to 1 gives an empty string.
  EXPECT_EQ(ParamCount(), 1);
  EXPECT_EQ(ParamStr(0), "/usr/bin/quarntool");
  EXPECT_EQ(ParamStr(1), "Firmware Updater");
  EXPECT_EQ(ParamStr(2), "");
  EXPECT_EQ(ParamStr(-1), "");
}

}  // namespace

// The name, folder, list and backup routines of the unit Fnc.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/Fnc.h"
#include "platform/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(IsSameString, TrimsAndFoldsOnlyAToZ) {
  struct Case {
    const char* Other;
    bool Same;
  };
  // Leading and trailing spaces and control characters, even \x01, are trimmed before comparing.
  // Only a doubled inner space or an extra character makes a difference.
  const Case cases[] = {
      {"Firmware Updater", true},     {" Firmware Updater ", true},
      {"firmware updater", true},     {"FIRMWARE UPDATER", true},
      {"\tFirmware Updater\n", true}, {"\r\nFirmware Updater\x01", true},
      {"Firmware  Updater", false},   {"", false},
      {"Firmware Updater.", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsSameString("Firmware Updater", c.Other), c.Same) << '"' << c.Other << '"';
  // The two byte sequences differ only in a non-ASCII letter, which is not case-folded.
  EXPECT_FALSE(IsSameString("\xC3\x84", "\xC3\xA4")) << "A and a with diaeresis";
  // Both sides trim to the empty string and so compare equal.
  EXPECT_TRUE(IsSameString("  ", ""));
}

TEST(FileNameParts, NameWithoutExtAndExtWithoutDot) {
  struct Case {
    const char* FN;
    const char* NameWithoutExt;
    const char* ExtWithoutDot;
  };
  // Only a dot after the last slash starts an extension, so the dot in "/x.y/" is ignored and a
  // trailing dot gives an empty extension. For ".bin" the name keeps the dot while the extension
  // is still "bin".
  const Case cases[] = {
      {"/opt/quarn/Data/5v12.bin", "5v12", "bin"},
      {"5v12.bin", "5v12", "bin"},
      {"/x/a.tar.gz", "a.tar", "gz"},
      {"/x/name.", "name", ""},
      {"/x/.bin", ".bin", "bin"},
      {"/x.y/name", "name", ""},
      {"/x.y/", "", ""},
      {"data", "data", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFileNameWithoutExt(c.FN), c.NameWithoutExt) << c.FN;
    EXPECT_EQ(ExtractFileExtWithoutDot(c.FN), c.ExtWithoutDot) << c.FN;
  }
}

TEST(DirectoryNameBojung, AppendsOneSlashUnlessEmptyOrPresent) {
  // An empty name stays empty rather than becoming the root "/".
  EXPECT_EQ(DirectoryNameBojung(""), "");
  EXPECT_EQ(DirectoryNameBojung("/opt/Data/"), "/opt/Data/");
  EXPECT_EQ(DirectoryNameBojung("/opt/Data"), "/opt/Data/");
  EXPECT_EQ(DirectoryNameBojung("Data"), "Data/");
}

TEST(GetAppDir, IsTheFolderOfTheRunningExecutable) {
  const std::string dir = GetAppDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_EQ(dir.front(), '/');
  char self[4096] = {};
  // readlink does not terminate the string; the zeroed buffer, one byte shorter in the call,
  // supplies the terminator.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  // The folder joined with the executable's file name must give back the resolved path of
  // /proc/self/exe.
  EXPECT_EQ(dir + ExtractFileName(self), self);
}

TEST(DropMessageEnableOnUAC, HasNothingToOpenOnLinux) {
  EXPECT_TRUE(DropMessageEnableOnUAC());
}

class SimpleFileBackupTest : public ::testing::Test {
 protected:
  // Each test gets its own folder; Path() ends with a slash, so names are appended directly.
  TTempDir dir;
};

TEST_F(SimpleFileBackupTest, MovesTheFileAsideReplacingAnOlderBackup) {
  struct Case {
    const char* Name;
    const char* Backup;
  };
  // The backup name puts '~' in front of the extension, or appends ".~" when there is none. An
  // existing backup is overwritten by the moved file.
  const Case cases[] = {{"logo1.bin", "logo1.~bin"}, {"5v12.bin", "5v12.~bin"}, {"data", "data.~"}};
  for (const Case& c : cases) {
    dir.WriteFile(c.Name, "new");
    dir.WriteFile(c.Backup, "older backup");
    SimpleFileBackup(dir.Path() + c.Name);
    EXPECT_FALSE(FileExists(dir.Path() + c.Name)) << c.Name;
    EXPECT_EQ(ReadWholeFile(dir.Path() + c.Backup), "new") << c.Name;
  }
}

TEST_F(SimpleFileBackupTest, WithoutTheFileNothingHappens) {
  dir.WriteFile("logo1.~bin", "older backup");
  SimpleFileBackup(dir.Path() + "logo1.bin");
  EXPECT_EQ(ReadWholeFile(dir.Path() + "logo1.~bin"), "older backup");
  // An empty name only has to return.
  SimpleFileBackup("");
}

TEST_F(SimpleFileBackupTest, FollowsALinkAndMovesTheLinkItself) {
  dir.WriteFile("target.bin", "data");
  // logo.bin is a symbolic link to target.bin.
  ASSERT_EQ(symlink((dir.Path() + "target.bin").c_str(), (dir.Path() + "logo.bin").c_str()), 0);
  SimpleFileBackup(dir.Path() + "logo.bin");
  EXPECT_FALSE(FileExists(dir.Path() + "logo.bin"));
  // The link itself is renamed, so the backup still reads the target's data and the target stays
  // in place.
  EXPECT_EQ(ReadWholeFile(dir.Path() + "logo.~bin"), "data");
  EXPECT_EQ(ReadWholeFile(dir.Path() + "target.bin"), "data");
}

class GetFileNameListTest : public ::testing::Test {
 protected:
  TTempDir dir;
  // Prefilled so each case can tell whether the list was cleared, replaced or left alone.
  std::vector<std::string> list{"kept", "as it was"};
};

TEST_F(GetFileNameListTest, MissingFolderOrListLeavesEverythingAsItWas) {
  // A missing folder returns 0 without touching the list.
  EXPECT_EQ(GetFileNameList(dir.Path() + "missing", "*", &list, false), 0);
  EXPECT_EQ(list, (std::vector<std::string>{"kept", "as it was"}));
  dir.WriteFile("5v10.bin", "x");
  // A null list is accepted and returns 0 even though a matching file exists.
  EXPECT_EQ(GetFileNameList(dir.Path(), "*", nullptr, false), 0);
}

TEST_F(GetFileNameListTest, NoMatchEmptiesTheList) {
  dir.WriteFile("6v10.bin", "x");
  // A readable folder with no match clears the list rather than leaving it.
  EXPECT_EQ(GetFileNameList(dir.Path(), "5v??.bin", &list, false), 0);
  EXPECT_TRUE(list.empty());
}

TEST_F(GetFileNameListTest, SortedSoThatTheLastIsTheHighestVersion) {
  for (const char* name : {"5v10.bin", "5v09.bin", "5V11.bin", "5v1.bin", "5v12.txt", ".5v13.bin",
                           "UserData_b.bin", "userdata_a.bin", "UserData.bin", "UserData_A.bin"})
    dir.WriteFile(name, "x");
  mkdir((dir.Path() + "5v14.bin").c_str(), 0700);
  // Without the slash at its end the folder is found too.
  EXPECT_EQ(GetFileNameList(dir.Path().substr(0, dir.Path().size() - 1), "5v??.bin", &list, false),
            3);
  EXPECT_EQ(list, (std::vector<std::string>{"5v09.bin", "5v10.bin", "5V11.bin"}));
  EXPECT_EQ(GetFileNameList(dir.Path(), "UserData*.bin", &list, false), 4);
  // Sorting ignores case, with an upper-case letter first on a tie. '.' sorts before '_', which
  // puts "UserData.bin" first, and the last entry is the highest version.
  EXPECT_EQ(list, (std::vector<std::string>{"UserData.bin", "UserData_A.bin", "userdata_a.bin",
                                            "UserData_b.bin"}));
}

TEST_F(GetFileNameListTest, IncludeSubDirListsMatchingFoldersWithASlash) {
  dir.WriteFile("sub.bin", "x");
  mkdir((dir.Path() + "sub").c_str(), 0700);
  mkdir((dir.Path() + ".hidden").c_str(), 0700);
  // With the last argument true, matching folders are listed with a trailing slash. "sub.bin"
  // comes first because '.' sorts before '/'.
  EXPECT_EQ(GetFileNameList(dir.Path(), "sub*", &list, true), 2);
  EXPECT_EQ(list, (std::vector<std::string>{"sub.bin", "sub/"}));
  EXPECT_EQ(GetFileNameList(dir.Path(), "sub*", &list, false), 1);
  EXPECT_EQ(list, (std::vector<std::string>{"sub.bin"}));
}

}  // namespace

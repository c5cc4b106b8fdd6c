// The firmware page against the emulated device: the file lists, uploads with the version
// record, "Upload All" and where it stops, backups of every area with the folders their dialogs
// start in and the saves that fail, and files too large for their area.
#include <pwd.h>
#include <unistd.h>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>

#include "app/QuarnTool_MainForm.h"
#include "app/QuarnTool_ProgressForm.h"
#include "app/SkinControls.h"
#include "tests/app/windows/WindowTestSupport.h"
#include "tests/support/FailingFileCalls.h"

namespace {

using TBytes = std::vector<uint8_t>;

// The version record the emulated device starts with in these tests, read at connection as "5v12,
// 6v07". Tests that must leave the record alone compare against it. In every record here the
// eighth byte is the sum of the first seven modulo 256: 1+5+1+2+6+0+7 = 22.
const TBytes FreshVersion = {1, 5, 1, 2, 6, 0, 7, 22};
// The confirmation asked before a firmware upload. The tests compare it word for word, so a change
// to the program's wording must be made here too.
const char* const UploadQuestion = "Are you sure you want to data upload to device?";

// For the rest of the scope the program runs as the desktop entries start it: in its own folder
// Root/bin, beside the data folder, with the home folder Root/home.
class TScopedDesktopStart {
 public:
  // Root must end with a slash, because the folders are made by plain concatenation: a Root of
  // "/t/" gives "/t/home" and "/t/bin".
  explicit TScopedDesktopStart(const std::string& Root)
      : Home(Root + "home"), fOldFolder(std::filesystem::current_path()) {
    // The home folder has to exist, because a HOME that is no folder is passed over by the
    // dialogs.
    std::filesystem::create_directories(Home);
    std::filesystem::create_directories(Root + "bin");
    // With Root/bin as the working folder, Root/Data is the data folder beside it, as for a
    // program started from its desktop entry.
    std::filesystem::current_path(Root + "bin");
  }
  // HOME is restored afterwards by fHomeEnv's destructor. Members are destroyed after this body
  // runs, so the folder and HOME are both back when the object is gone.
  ~TScopedDesktopStart() { std::filesystem::current_path(fOldFolder); }

  // Declared before fHomeEnv, so it is already built when fHomeEnv takes its c_str. Reordering
  // these members would hand HOME an unbuilt string.
  const std::string Home;

 private:
  std::filesystem::path fOldFolder;
  // Set for the whole life of the object; the old HOME returns when it is destroyed.
  TScopedEnv fHomeEnv{"HOME", Home.c_str()};
};

// One finished job, as the JobEnded hook saw it: the area it was for and how it ended. The
// defaulted == lets EXPECT_EQ compare whole lists of them.
struct TTransfer {
  TTargetData Area;
  TProcessStatus Status;
  bool operator==(const TTransfer&) const = default;
};

// Makes gtest failure messages show "area:status" names, taken from TargetName and
// ProcessStatusStr indexed by the enum values, instead of raw bytes.
void PrintTo(const TTransfer& T, std::ostream* Os) {
  *Os << TargetName[T.Area] << ":" << ProcessStatusStr[T.Status];
}

// Each test writes its data files first and then calls Start, since the window lists the data
// folder when it is made.
class FWPageTest : public TWindowFixture {
 protected:
  // Writes a firmware (or user-data) file of Size bytes into the data folder.
  TBytes WriteDataFile(const std::string& Name, size_t Size, uint8_t Seed = 0x11) {
    // Different seeds give different contents, so a test with two files can tell which one reached
    // which area.
    const TBytes bytes = Pattern(Size, Seed);
    Dir.WriteFile("Data/" + Name, AsString(bytes));
    return bytes;
  }

  // The firmware updater, connected to the device; every transfer is recorded from then on.
  void Start() {
    // Must come after WriteDataFile, because the file lists are filled here.
    CreateWindows("Firmware Updater");
    Show();
    ASSERT_TRUE(MainWindow->DeviceConnected());
    // Log lines written while connecting, such as a failed version read, fall before this mark and
    // so are left out of NewLog.
    fLogMark = LogLines().size();
    // The area comes from the fixture's Target at the moment the job ends. A job ended before this
    // connection is made is never recorded.
    QObject::connect(Progress, &TProgressForm::JobEnded, [this] {
      Transfers.push_back({Target, Progress->ProcessStatus()});
    });
  }

  // The log lines since Start.
  std::vector<std::string> NewLog() const {
    // If the log now has fewer lines than the mark, min makes the result empty instead of starting
    // past the end.
    const std::vector<std::string> lines = LogLines();
    return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(fLogMark, lines.size())),
            lines.end()};
  }

  // Only question dialogs count, not save dialogs, so this counts upload confirmations.
  int Questions() const {
    return static_cast<int>(std::count_if(Dialogs.Calls.begin(), Dialogs.Calls.end(),
                                          [](const auto& C) { return C.Kind == "question"; }));
  }

  // The 8-byte version record at FLASH_VERSION_ADDR on chip 0.
  TBytes VersionRecord() { return Flash(0, FLASH_VERSION_ADDR, 8); }

  // Runs Act once a transfer to Area is shown.
  void OnTransferTo(TTargetData Area, std::function<void()> Act) {
    // Parented to the window, so a poll whose transfer never comes is deleted along with it.
    auto* poll = new QTimer(MainWindow);
    QObject::connect(poll, &QTimer::timeout, [this, poll, Area, Act] {
      // Ticks that come before the progress window shows a transfer to Area do nothing. Act is
      // meant for the first tick of the matching transfer, and deleteLater then ends the polling.
      if (!Progress->isVisible() || Target != Area) return;
      Act();
      poll->deleteLater();
    });
    // A 1 ms interval lets Act land early in the transfer, before it can finish on its own.
    poll->start(1);
  }
  // Presses Cancel in the progress window once a transfer to Area is shown.
  void CancelTransferTo(TTargetData Area) {
    // The job then ends as psCanceled, as the stop cases expect.
    OnTransferTo(Area, [this] { Progress->CancelBtn->click(); });
  }

  // In the order the jobs ended; for example, an upload gives the firmware area and then
  // tdVersion.
  std::vector<TTransfer> Transfers;

 private:
  // At 0, NewLog before Start returns the whole log.
  size_t fLogMark = 0;
};

TEST_F(FWPageTest, ListsSelectTheLastFileAndButtonsFollowSelectionAndConnection) {
  WriteDataFile("5v12.bin", 16);
  WriteDataFile("5v14.bin", 16);
  WriteDataFile("4v01.bin", 16);
  CreateWindows("Firmware Updater");

  // Only the two 5v files are listed for Firmware1; 4v01.bin is in neither list checked here.
  ASSERT_EQ(MainWindow->FW1FileNameList->count(), 2);
  EXPECT_EQ(MainWindow->FW1FileNameList->itemText(0), "5v12.bin");
  // The last file in the list is the one selected, so 5v14 rather than 5v12.
  EXPECT_EQ(MainWindow->FW1FileNameList->currentText(), "5v14.bin");
  // There is no 6v file, so the Firmware2 list has no selection and its row stays unticked.
  EXPECT_EQ(MainWindow->FW2FileNameList->currentIndex(), -1);
  EXPECT_TRUE(MainWindow->FW1CheckBox->isChecked());
  EXPECT_FALSE(MainWindow->FW2CheckBox->isChecked());
  // Not connected yet: nothing can be started.
  for (TsButton* button : {MainWindow->FW1UploadBtn, MainWindow->FWUploadAllBtn,
                           MainWindow->FW1DownloadBtn, MainWindow->FW2DownloadBtn})
    EXPECT_FALSE(button->isEnabled());
  // No device has been read yet, so the version is unknown.
  EXPECT_EQ(MainWindow->FWVersionLabel->text(), "Unknown");

  // Showing the window connects to the emulated device and reads the version record.
  Show();
  ASSERT_TRUE(MainWindow->DeviceConnected());
  EXPECT_TRUE(MainWindow->FW1UploadBtn->isEnabled());
  EXPECT_TRUE(MainWindow->FWUploadAllBtn->isEnabled());
  // Firmware2 has no file to upload, yet it can still be backed up, because a backup needs no
  // file.
  EXPECT_FALSE(MainWindow->FW2UploadBtn->isEnabled());
  EXPECT_TRUE(MainWindow->FW2DownloadBtn->isEnabled());
  // Built from the record's digits 5,1,2 and 6,0,7.
  EXPECT_EQ(MainWindow->FWVersionLabel->text(), "5v12, 6v07");
  EXPECT_TRUE(MainWindow->sPanel4->isHidden());
  // The user cannot tick a row without a file.
  QTest::mouseClick(MainWindow->FW2CheckBox, Qt::LeftButton);
  EXPECT_FALSE(MainWindow->FW2CheckBox->isChecked());
}

TEST_F(FWPageTest, SaveDialogsOfferBinaryFiles) {
  CreateWindows("Firmware Updater");
  for (const TFileDialogOptions* dialog :
       {&MainWindow->SaveImageDialog, &MainWindow->SaveFWDialog}) {
    // QtFileFilter gives the filter in Qt's ";;"-separated form. Both save dialogs must offer .bin
    // first and then everything.
    EXPECT_EQ(QtFileFilter(dialog->Filter), "Binary files (*.bin);;All formats (*)");
    EXPECT_EQ(dialog->DefaultExt, "bin");
  }
}

// The folder that the save dialog of a backup with Button was asked to open in; the dialog is
// cancelled.
std::string BackupDialogStart(TMain& Window, TScriptedDialogs& Dialogs, TsButton* Button) {
  // No file is queued, so the dialog cancels and nothing is read; only the options it was opened
  // with are left to inspect.
  Window.BackupBtnClick(Button);
  return Dialogs.Calls.back().Options.InitialDir;
}

// For a folder with a trailing slash, parent_path drops only the slash: "/t/Data/" gives
// "/t/Data".
std::string WithoutSlash(const std::string& Folder) {
  return std::filesystem::path(Folder).parent_path().string();
}

TEST_F(FWPageTest, BackupDialogsStartInTheDataFolderElseWhereLastSavedElseHome) {
  // Made beforehand, so the logo file chosen below has an existing folder to remember.
  std::filesystem::create_directories(Dir.Path() + "saved");
  // Runs the program from Dir/bin with HOME at Dir/home, so Dir/Data is the data folder it finds.
  const TScopedDesktopStart desktop(Dir.Path());
  const std::string& home = desktop.Home;
  Start();
  TMain& m = *MainWindow;
  // canonical resolves links and drops the trailing slash, matching the folder form the dialog is
  // given.
  const std::string data = std::filesystem::canonical(DataDir).string();

  // Firmware backups start in the data folder; logo backups have no folder of their own and start
  // at home.
  EXPECT_EQ(BackupDialogStart(m, Dialogs, m.FW2DownloadBtn), data);
  EXPECT_EQ(BackupDialogStart(m, Dialogs, m.Logo1DownloadBtn), home);

  // The logo dialog remembers the folder of a confirmed file, even when the backup then fails.
  Dialogs.ChooseFile(Dir.Path() + "saved/logo.bin");
  // No logo was put in flash, so this backup fails after the file was confirmed.
  m.BackupBtnClick(m.Logo1DownloadBtn);
  EXPECT_EQ(NewLog().back(), "Download failed.");
  // The Logo2 dialog starts where the Logo1 file went, so the two logo buttons share one
  // remembered folder.
  EXPECT_EQ(BackupDialogStart(m, Dialogs, m.Logo2DownloadBtn), Dir.Path() + "saved");
  // The firmware dialog is not affected by the logo dialogs' memory.
  EXPECT_EQ(BackupDialogStart(m, Dialogs, m.FW2DownloadBtn), data);

  // Without a data folder beside the working folder the firmware dialog has no folder of its
  // own yet; each dialog keeps its own memory.
  std::filesystem::rename(DataDir, Dir.Path() + "Data.moved");
  EXPECT_EQ(BackupDialogStart(m, Dialogs, m.FW2DownloadBtn), home);
  // A folder last used that has gone since is passed over too.
  Dialogs.ChooseFile(Dir.Path() + "bin/missing/fw2.bin");
  m.BackupBtnClick(m.FW2DownloadBtn);
  // The missing folder does not become the firmware dialog's start; home does.
  EXPECT_EQ(BackupDialogStart(m, Dialogs, m.FW2DownloadBtn), home);
  // The logo memory from before is still there after all the firmware steps.
  EXPECT_EQ(BackupDialogStart(m, Dialogs, m.Logo1DownloadBtn), Dir.Path() + "saved");

  // A HOME that is no folder: the account's home folder.
  TScopedEnv noHome("HOME", (Dir.Path() + "none").c_str());
  // The account entry from the password database gives the home folder; "/" is expected if that is
  // no folder either.
  const passwd* account = getpwuid(getuid());
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(BackupDialogStart(m, Dialogs, m.FW2DownloadBtn),
            std::filesystem::is_directory(account->pw_dir) ? account->pw_dir : "/");
}

struct TRefusedSaveCase {
  const char* Name;
  const char* File;   // the name chosen, in the test folder
  const char* Place;  // what cannot be saved to, in the test folder
  // The system's error text for the failing place, which ends the logged line.
  const char* Reason;
};

void PrintTo(const TRefusedSaveCase& C, std::ostream* Os) {
  *Os << C.Name;
}

class FWPageRefusedSaveTest : public FWPageTest,
                              public ::testing::WithParamInterface<TRefusedSaveCase> {};

// Each case names a path that cannot be saved to. The refusal must come before any transfer, so no
// job is recorded.
TEST_P(FWPageRefusedSaveTest, NothingIsReadForAFileThatCannotBeSaved) {
  const TRefusedSaveCase& c = GetParam();
  // "plain" is a file used as a folder in one case; "taken" is a folder used as the file name in
  // another.
  Dir.WriteFile("plain", "a file");
  std::filesystem::create_directories(Dir.Path() + "taken");
  Start();
  Dialogs.ChooseFile(Dir.Path() + c.File);
  MainWindow->FW2DownloadBtn->click();
  // Place is the part of the path that fails: for "missing/fw2.bin" that is the folder "missing",
  // not the file.
  EXPECT_EQ(NewLog(), (std::vector<std::string>{
                          std::string("Cannot save to ") + Dir.Path() + c.Place + ": " + c.Reason,
                          "Download failed."}));
  EXPECT_EQ(Hints.back(), "Download failed.");
  EXPECT_TRUE(Transfers.empty());
}

INSTANTIATE_TEST_SUITE_P(Places, FWPageRefusedSaveTest,
                         ::testing::Values(TRefusedSaveCase{"MissingFolder", "missing/fw2.bin",
                                                            "missing", "No such file or directory"},
                                           TRefusedSaveCase{"FolderIsAFile", "plain/fw2.bin",
                                                            "plain", "Not a directory"},
                                           TRefusedSaveCase{"NameIsAFolder", "taken", "taken",
                                                            "Is a directory"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(FWPageTest, AFolderTheUserCannotWriteIsNeitherOfferedNorSavedTo) {
  // Root passes permission checks, so the refusal could not happen.
  if (geteuid() == 0) GTEST_SKIP() << "root may write any folder";
  const TScopedDesktopStart desktop(Dir.Path());
  // The write bit is taken away before Start, so the program sees an unwritable data folder from
  // the first dialog on.
  std::filesystem::permissions(DataDir, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  Start();
  Dialogs.ChooseFile(DataDir + "fw2.bin");
  MainWindow->FW2DownloadBtn->click();
  // Put back before any assertion, so a failed expectation cannot leave behind a folder whose
  // contents cannot be removed.
  std::filesystem::permissions(DataDir, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  // The unwritable data folder is not offered; the dialog opens at home.
  EXPECT_EQ(Dialogs.Calls.back().Options.InitialDir, desktop.Home);
  // DataDir ends with a slash and the message names the folder without one, hence WithoutSlash.
  EXPECT_EQ(NewLog(), (std::vector<std::string>{
                          "Cannot save to " + WithoutSlash(DataDir) + ": Permission denied",
                          "Download failed."}));
  EXPECT_TRUE(Transfers.empty());
}

struct TFailedSaveCase {
  const char* Name;
  // Sets up the failure for the file File in Folder; gives the reason logged.
  std::string (*Fail)(const std::string& Folder, const std::string& File);
  // True when the failure comes after the older file was renamed aside, so the chosen name is left
  // empty instead of half written.
  bool OlderFileAside;  // else the older file keeps its name
};

void PrintTo(const TFailedSaveCase& C, std::ostream* Os) {
  *Os << C.Name;
}

class FWPageFailedSaveTest : public FWPageTest,
                             public ::testing::WithParamInterface<TFailedSaveCase> {};

TEST_P(FWPageFailedSaveTest, TheBackupFailsWithItsReasonAndTheOlderFileStays) {
  const TFailedSaveCase& c = GetParam();
  // The area is filled, so the read succeeds and only the save can fail.
  PutFlash(0, FLASH_USER_DATA_ADDR, Pattern(FLASH_USER_DATA_SIZE, 0x44));
  const std::string file = Dir.WriteFile("user.bin", "older");
  // The case arranges its failure before the window exists and gives back the exact line expected
  // in the log.
  const std::string reason = c.Fail(Dir.Path(), file);
  Start();
  Dialogs.ChooseFile(file);
  MainWindow->UserDataDownloadBtn->click();

  // The read from the device ran and is recorded as failed, because the save step failed after it.
  EXPECT_EQ(Transfers, (std::vector<TTransfer>{{tdUserData, psFailed}}));
  EXPECT_EQ(NewLog(), (std::vector<std::string>{reason, "Download failed."}));
  if (c.OlderFileAside) {
    // No half-written file under the chosen name.
    EXPECT_FALSE(std::filesystem::exists(file));
    // The older file keeps its contents under the aside name: "user.bin" becomes "user.~bin".
    EXPECT_EQ(ReadWholeFile(Dir.Path() + "user.~bin"), "older");
  } else {
    EXPECT_EQ(ReadWholeFile(file), "older");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FWPageFailedSaveTest,
    ::testing::Values(TFailedSaveCase{"FsyncFails",
                                      [](const std::string&, const std::string& File) {
                                        // The expected line joins the file name with the system's
                                        // text for EIO.
                                        FailNextFsync(File, EIO);
                                        return "Cannot write file \"" + File +
                                               "\" to the disk. Input/output error";
                                      },
                                      true},
                      TFailedSaveCase{"CloseFails",
                                      [](const std::string&, const std::string& File) {
                                        // Here the failure comes at close, with the quota text in
                                        // the log.
                                        FailNextClose(File, EDQUOT);
                                        return "Cannot close file \"" + File +
                                               "\". Disk quota exceeded";
                                      },
                                      true},
                      // A folder where the older file would go.
                      TFailedSaveCase{
                          "OlderFileCannotGoAside",
                          [](const std::string& Folder, const std::string& File) {
                            // A folder with something in it stands at the aside name "user.~bin".
                            // The older file cannot be renamed there, so it stays as it was.
                            std::filesystem::create_directories(Folder + "user.~bin/kept");
                            return "The older file \"" + File + "\" cannot be moved aside.";
                          },
                          false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(FWPageTest, UploadWritesTheFirmwareAndTheVersionFromItsName) {
  WriteDataFile("5v12.bin", 16);
  // 5v14 sorts last, so it is the one selected and uploaded; 5v12 only sits in the list.
  const TBytes firmware = WriteDataFile("5v14.bin", 3000);
  Start();
  Dialogs.AnswerYes();
  MainWindow->FW1UploadBtn->click();

  // A single confirmation guards both jobs, the firmware and its version record.
  ASSERT_EQ(Questions(), 1);
  EXPECT_EQ(Dialogs.Calls.back().Caption, "Caution");
  EXPECT_EQ(Dialogs.Calls.back().Text, UploadQuestion);
  // The version record is written as its own job after the firmware, which is why Target ends at
  // tdVersion.
  EXPECT_EQ(Transfers, (std::vector<TTransfer>{{tdFirmware1, psDone}, {tdVersion, psDone}}));
  // The device holds the firmware with each byte's bit order reversed.
  EXPECT_EQ(Flash(0, FLASH_FIRMWARE1_ADDR, firmware.size()), BitReversed(firmware));
  // Only the Firmware1 digits change, from 1,2 to 1,4. Firmware2's 6,0,7 stays, and the last byte
  // becomes 1+5+1+4+6+0+7 = 24.
  EXPECT_EQ(VersionRecord(), (TBytes{1, 5, 1, 4, 6, 0, 7, 24}));
  EXPECT_EQ(NewLog(), (std::vector<std::string>{"New version : 5v14, 6v07", "Upload succeeded."}));
  EXPECT_EQ(Hints.back(), "Upload succeeded.");
  EXPECT_EQ(MainWindow->FWVersionLabel->text(), "5v14, 6v07");
  EXPECT_EQ(Target, tdVersion);
}

TEST_F(FWPageTest, DeclinedUploadsDoNothing) {
  WriteDataFile("5v14.bin", 16);
  Start();
  // A marker value that shows whether a declined handler moved Target. Upload All leaves it, while
  // the single upload sets tdFirmware1 before asking.
  Target = tdLogo2;
  Dialogs.AnswerNo();
  MainWindow->FWUploadAllBtn->click();
  EXPECT_EQ(Target, tdLogo2);
  Dialogs.AnswerNo();
  MainWindow->FW1UploadBtn->click();
  EXPECT_EQ(Target, tdFirmware1);

  // Both declines were asked, yet no log line, job or record change followed.
  EXPECT_EQ(Questions(), 2);
  EXPECT_TRUE(NewLog().empty());
  EXPECT_TRUE(Transfers.empty());
  EXPECT_EQ(VersionRecord(), FreshVersion);
}

struct TVersionCase {
  const char* FileName;
  TTargetData Area;
  std::vector<std::string> Log;
  TBytes Record;
};

class FWPageVersionTest : public FWPageTest, public ::testing::WithParamInterface<TVersionCase> {};

TEST_P(FWPageVersionTest, DigitsComeFromTheFileName) {
  const TVersionCase& c = GetParam();
  WriteDataFile(c.FileName, 300);
  Start();
  Dialogs.AnswerYes();
  (c.Area == tdFirmware1 ? MainWindow->FW1UploadBtn : MainWindow->FW2UploadBtn)->click();
  EXPECT_EQ(NewLog(), c.Log);
  EXPECT_EQ(VersionRecord(), c.Record);
}

// The version digits come from the file name and fill the record. "5V14.BIN" gives the same as
// "5v14.bin", so upper case is accepted. The last byte is recomputed: for 5v07 it is 1+5+0+7+6+0+7
// = 26, and for 6v21 it is 1+5+1+2+6+2+1 = 18. A letter or a sign among the digits is refused, and
// the record stays FreshVersion.
INSTANTIATE_TEST_SUITE_P(
    Names, FWPageVersionTest,
    ::testing::Values(TVersionCase{"5v07.bin",
                                   tdFirmware1,
                                   {"New version : 5v07, 6v07", "Upload succeeded."},
                                   {1, 5, 0, 7, 6, 0, 7, 26}},
                      TVersionCase{"5V14.BIN",
                                   tdFirmware1,
                                   {"New version : 5v14, 6v07", "Upload succeeded."},
                                   {1, 5, 1, 4, 6, 0, 7, 24}},
                      TVersionCase{"6v21.bin",
                                   tdFirmware2,
                                   {"New version : 5v12, 6v21", "Upload succeeded."},
                                   {1, 5, 1, 2, 6, 2, 1, 18}},
                      // Refused before the file is read or anything is sent.
                      TVersionCase{"5v1a.bin", tdFirmware1, {"Invalid version"}, FreshVersion},
                      TVersionCase{"6v-1.bin", tdFirmware2, {"Invalid version"}, FreshVersion}));

TEST_F(FWPageTest, UploadAllRunsFirmware1ThenFirmware2EachWithItsVersionRecord) {
  // Different seeds, so an image written to the wrong chip would fail the comparisons below.
  const TBytes firmware1 = WriteDataFile("5v14.bin", 2000, 0x21);
  const TBytes firmware2 = WriteDataFile("6v21.bin", 3000, 0x42);
  Start();
  Dialogs.AnswerYes();
  MainWindow->FWUploadAllBtn->click();

  // One confirmation covers both firmware uploads.
  EXPECT_EQ(Questions(), 1);
  EXPECT_EQ(
      Transfers,
      (std::vector<TTransfer>{
          {tdFirmware1, psDone}, {tdVersion, psDone}, {tdFirmware2, psDone}, {tdVersion, psDone}}));
  EXPECT_EQ(Flash(0, FLASH_FIRMWARE1_ADDR, firmware1.size()), BitReversed(firmware1));
  EXPECT_EQ(Flash(1, FLASH_FIRMWARE2_ADDR, firmware2.size()), BitReversed(firmware2));
  // Both digit groups are new; the last byte is 1+5+1+4+6+2+1 = 20.
  EXPECT_EQ(VersionRecord(), (TBytes{1, 5, 1, 4, 6, 2, 1, 20}));
  // The first record is written before Firmware2, so its line still shows 6v07.
  EXPECT_EQ(NewLog(), (std::vector<std::string>{"New version : 5v14, 6v07", "Upload succeeded.",
                                                "New version : 5v14, 6v21", "Upload succeeded."}));
}

// No 6v file, so Upload All runs only the Firmware1 job and its record.
TEST_F(FWPageTest, UploadAllWithoutFirmware2UploadsFirmware1Alone) {
  WriteDataFile("5v14.bin", 100);
  Start();
  Dialogs.AnswerYes();
  MainWindow->FWUploadAllBtn->click();
  EXPECT_EQ(Transfers, (std::vector<TTransfer>{{tdFirmware1, psDone}, {tdVersion, psDone}}));
  EXPECT_EQ(VersionRecord(), (TBytes{1, 5, 1, 4, 6, 0, 7, 24}));
}

class FWPageUploadAllStopTest;

struct TStopCase {
  const char* Name;
  std::function<void(FWPageUploadAllStopTest&)> Arrange;
  std::vector<TTransfer> Transfers;
  std::string LastLog;
};

// The using lines make the fixture's protected members public, so the lambdas in the case table
// outside the class can reach them.
class FWPageUploadAllStopTest : public FWPageTest, public ::testing::WithParamInterface<TStopCase> {
 public:
  using FWPageTest::CancelTransferTo;
  using FWPageTest::DataDir;
  using FWPageTest::Device;
  using FWPageTest::OnTransferTo;
};

// Each case stops Upload All at a different step. The log ends with the case's message, and the
// label keeps the old version.
TEST_P(FWPageUploadAllStopTest, Firmware2IsNotTouched) {
  const TStopCase& c = GetParam();
  WriteDataFile("5v14.bin", 2000);
  WriteDataFile("6v21.bin", 2000);
  Start();
  c.Arrange(*this);
  Dialogs.AnswerYes();
  MainWindow->FWUploadAllBtn->click();

  EXPECT_EQ(Transfers, c.Transfers);
  ASSERT_FALSE(NewLog().empty());
  EXPECT_EQ(NewLog().back(), c.LastLog);
  EXPECT_EQ(Hints.back(), c.LastLog);
  // The first erase sector of chip 1 still reads erased, so no erase or write for Firmware2 began.
  EXPECT_EQ(Flash(1, 0, EEPROM_EraseSectorSize), TBytes(EEPROM_EraseSectorSize, 0xFF));
  EXPECT_EQ(MainWindow->FWVersionLabel->text(), "5v12, 6v07");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FWPageUploadAllStopTest,
    ::testing::Values(TStopCase{"Firmware1Fails",
                                [](FWPageUploadAllStopTest& T) {
                                  // Set before the click, so the very first transfer, Firmware1,
                                  // fails.
                                  T.Device.SetFault(TEmulatedFault::FlippedBit, true);
                                },
                                {{tdFirmware1, psFailed}},
                                "Firmware1 is now incomplete on the device and must be uploaded "
                                "again."},
                      TStopCase{"Firmware1Cancelled",
                                [](FWPageUploadAllStopTest& T) { T.CancelTransferTo(tdFirmware1); },
                                {{tdFirmware1, psCanceled}},
                                "Upload failed."},
                      TStopCase{"VersionRecordCancelled",
                                [](FWPageUploadAllStopTest& T) { T.CancelTransferTo(tdVersion); },
                                {{tdFirmware1, psDone}, {tdVersion, psCanceled}},
                                "Version writing failed."},
                      // Erased and written, but the read-back differs.
                      TStopCase{"VersionRecordFails",
                                [](FWPageUploadAllStopTest& T) {
                                  // The fault is set only once the version job shows, so Firmware1
                                  // passes and only the record fails.
                                  T.OnTransferTo(tdVersion, [&T] {
                                    T.Device.SetFault(TEmulatedFault::FlippedBit, true);
                                  });
                                },
                                {{tdFirmware1, psDone}, {tdVersion, psFailed}},
                                "The version record is now incomplete on the device; upload the "
                                "firmware again."},
                      TStopCase{"Firmware1FileVanished",
                                [](FWPageUploadAllStopTest& T) {
                                  // Removed after the lists were filled, so the file is selected
                                  // but gone. No job starts, and the log ends with the program's
                                  // own wording.
                                  std::filesystem::remove(T.DataDir + "5v14.bin");
                                },
                                {},
                                "File is not exists."}),
    [](const auto& Info) { return std::string(Info.param.Name); });

class FWPageRereadTest;

struct TRereadCase {
  const char* Name;
  // Spoils the connection's version reads; Mend makes the record readable again before the
  // upload (nullptr: it stays unreadable).
  std::function<void(FWPageRereadTest&)> Spoil;
  std::function<void(FWPageRereadTest&)> Mend;
  // Shows whether the record was read again before the write, or stayed unknown.
  const char* LabelAtWrite;  // FWVersionLabel while the record is written
  std::vector<std::string> Log;
  TBytes Record;
};

void PrintTo(const TRereadCase& C, std::ostream* Os) {
  *Os << C.Name;
}

class FWPageRereadTest : public FWPageTest, public ::testing::WithParamInterface<TRereadCase> {
 public:
  using FWPageTest::Device;
  using FWPageTest::PutFlash;
};

TEST_P(FWPageRereadTest, ARecordNotReadAtConnectionIsReadBeforeItIsWritten) {
  const TRereadCase& c = GetParam();
  WriteDataFile("5v14.bin", 3000);
  // Spoiled before Start, so the version read during connection fails.
  c.Spoil(*this);
  Start();
  // LogLines is used here because the failed read comes before the mark that NewLog starts from.
  ASSERT_EQ(LogLines().back(), "GetVersion failed.");
  ASSERT_FALSE(MainWindow->VerInfo().IsValid());
  EXPECT_EQ(MainWindow->FWVersionLabel->text(), "Unknown");
  if (c.Mend) c.Mend(*this);
  QString labelAtWrite;
  // Records the label while the version job runs, after any re-read and before the write ends.
  OnTransferTo(tdVersion, [&] { labelAtWrite = MainWindow->FWVersionLabel->text(); });
  Dialogs.AnswerYes();
  MainWindow->FW1UploadBtn->click();

  EXPECT_EQ(Transfers, (std::vector<TTransfer>{{tdFirmware1, psDone}, {tdVersion, psDone}}));
  EXPECT_EQ(labelAtWrite, c.LabelAtWrite);
  EXPECT_EQ(NewLog(), c.Log);
  EXPECT_EQ(VersionRecord(), c.Record);
}

// In the first case, the read before the write gives "5v12, 6v07", so the record keeps the
// device's first byte 1 and Firmware2's 6,0,7. In the second, the area stays erased and only the
// file's digits are written; the bytes it cannot read stay 0xFF. The last byte is
// (255+5+1+4+255+255+255) mod 256 = 1030 mod 256 = 6.
INSTANTIATE_TEST_SUITE_P(
    Records, FWPageRereadTest,
    ::testing::Values(
        // The reads at connection fail; the one before the write succeeds, and the device's ID
        // and firmware 2 version are kept.
        TRereadCase{
            "ReadsTheSecondTime",
            [](FWPageRereadTest& T) { T.Device.SetFault(TEmulatedFault::FlippedBit, true); },
            [](FWPageRereadTest& T) { T.Device.SetFault(TEmulatedFault::FlippedBit, false); },
            "5v12, 6v07",
            {"New version : 5v14, 6v07", "Upload succeeded."},
            {1, 5, 1, 4, 6, 0, 7, 24}},
        // An erased record area: the upload goes on and writes the record from what the
        // connection read.
        TRereadCase{"StaysUnreadable",
                    [](FWPageRereadTest& T) { T.PutFlash(0, FLASH_VERSION_ADDR, TBytes(8, 0xFF)); },
                    nullptr,
                    "Unknown",
                    {"The version record could not be read; a new one is written.",
                     "New version : Unknown", "Upload succeeded."},
                    {0xFF, 5, 1, 4, 0xFF, 0xFF, 0xFF, 6}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct TBackupCase {
  const char* Name;
  // A pointer to the TMain member holding the case's backup button.
  TsButton* TMain::*Button;
  int Chip;
  uint32_t Addr;
  size_t Size;
  // Only Firmware2's backup is bit-reversed against the flash bytes in this table.
  bool BitReversed;
};

class FWPageBackupTest : public FWPageTest, public ::testing::WithParamInterface<TBackupCase> {};

TEST_P(FWPageBackupTest, TheAreaGoesIntoTheChosenFileAndAnOlderFileIsKept) {
  const TBackupCase& c = GetParam();
  TBytes area = Pattern(c.Size, 0x33);
  // Only the logo cases have size 20; Firmware2 and user data are far larger.
  if (c.Size == 20) {
    // A 2 x 2 logo: the header gives the size of the backup.
    const TBytes header = {2, 0, 2, 0};
    std::copy(header.begin(), header.end(), area.begin());
  }
  PutFlash(c.Chip, c.Addr, area);
  const std::string file = Dir.WriteFile("area.bin", "older");
  Start();
  Dialogs.ChooseFile(file);
  // The button is reached through the member pointer and passed to the same handler the click
  // uses.
  MainWindow->BackupBtnClick(MainWindow->*c.Button);

  EXPECT_EQ(Dialogs.Calls.back().Kind, "save");
  EXPECT_EQ(NewLog(),
            (std::vector<std::string>{"File download and save succeeded.", "Download succeeded."}));
  // The file holds exactly the area's bytes, reversed back for Firmware2.
  EXPECT_EQ(AsBytes(ReadWholeFile(file)), c.BitReversed ? BitReversed(area) : area);
  // The file that was there before survives under the aside name: "area.bin" becomes "area.~bin".
  EXPECT_EQ(ReadWholeFile(Dir.Path() + "area.~bin"), "older");
}

INSTANTIATE_TEST_SUITE_P(
    Areas, FWPageBackupTest,
    ::testing::Values(
        TBackupCase{"Logo1", &TMain::Logo1DownloadBtn, 0, FLASH_LOGO1_ADDR, 20, false},
        TBackupCase{"Logo2", &TMain::Logo2DownloadBtn, 0, FLASH_LOGO2_ADDR, 20, false},
        TBackupCase{"Firmware2", &TMain::FW2DownloadBtn, 1, FLASH_FIRMWARE2_ADDR,
                    FLASH_FIRMWARE2_SIZE, true},
        TBackupCase{"UserData", &TMain::UserDataDownloadBtn, 0, FLASH_USER_DATA_ADDR,
                    FLASH_USER_DATA_SIZE, false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(FWPageTest, Firmware1BackupEqualsTheFirmwareFileUploaded) {
  const TBytes firmware = WriteDataFile("5v14.bin", 5000);
  Start();
  Dialogs.AnswerYes();
  MainWindow->FW1UploadBtn->click();
  // The firmware job and the version record job.
  ASSERT_EQ(Transfers.size(), 2u);

  const std::string file = DataDir + "fw1.bin";
  Dialogs.ChooseFile(file);
  MainWindow->FW1DownloadBtn->click();
  EXPECT_EQ(NewLog().back(), "Download succeeded.");
  const TBytes backup = AsBytes(ReadWholeFile(file));
  // The backup covers the whole Firmware1 area, 1441792 bytes by the refusal message below, not
  // just the 5000 bytes uploaded.
  ASSERT_EQ(backup.size(), FLASH_FIRMWARE1_SIZE);
  // Flash holds reversed bytes, yet the backup starts with the file as it was, so backup reverses
  // them back.
  EXPECT_EQ(TBytes(backup.begin(), backup.begin() + firmware.size()), firmware);
  // Past the uploaded bytes the area reads 0xFF.
  EXPECT_TRUE(std::all_of(backup.begin() + firmware.size(), backup.end(),
                          [](uint8_t B) { return B == 0xFF; }));
}

TEST_F(FWPageTest, BackupFailuresAndCancelledDialogs) {
  Start();
  // The dialog cancelled: nothing is read or logged.
  MainWindow->FW2DownloadBtn->click();
  EXPECT_EQ(Target, tdFirmware2);
  EXPECT_TRUE(NewLog().empty());
  EXPECT_TRUE(Transfers.empty());

  // An erased logo area has no picture to back up.
  const std::string file = Dir.Path() + "logo1.bin";
  Dialogs.ChooseFile(file);
  // No logo was put in flash, so the erased header bytes give -1 for each dimension and the backup
  // is refused.
  MainWindow->BackupBtnClick(MainWindow->Logo1DownloadBtn);
  EXPECT_EQ(NewLog(),
            (std::vector<std::string>{"The Logo1 area holds no logo (its header reads -1 x -1).",
                                      "Download failed."}));
  EXPECT_EQ(Hints.back(), "Download failed.");
  // A refused logo backup creates no file under the chosen name.
  EXPECT_FALSE(std::filesystem::exists(file));
}

struct TTooLargeCase {
  const char* FileName;
  size_t Size;
  TsButton* TMain::*Button;
  const char* Refusal;  // the line after "File is too large."; nullptr: uploaded
};

class FWPageTooLargeTest : public FWPageTest,
                           public ::testing::WithParamInterface<TTooLargeCase> {};

TEST_P(FWPageTooLargeTest, FilesLargerThanTheAreaAreRefusedBeforeTheQuestion) {
  const TTooLargeCase& c = GetParam();
  const TBytes bytes = WriteDataFile(c.FileName, c.Size);
  Start();
  Dialogs.AnswerYes();
  (MainWindow->*c.Button)->click();
  // A refusal comes before the question and before any job, with the area's limit and the file's
  // size logged.
  if (c.Refusal) {
    EXPECT_EQ(Questions(), 0);
    EXPECT_EQ(NewLog(), (std::vector<std::string>{"File is too large.", c.Refusal}));
    EXPECT_EQ(Hints.back(), "File is too large.");
    EXPECT_TRUE(Transfers.empty());
  } else {
    EXPECT_EQ(NewLog().back(), "Upload succeeded.");
    // User data is written without bit reversal, so the bytes compare as they are.
    EXPECT_EQ(Flash(0, FLASH_USER_DATA_ADDR, c.Size), bytes);
  }
}

// Each area refuses a file one byte over its size, while a user-data file of exactly
// FLASH_USER_DATA_SIZE, 1024 bytes, is uploaded. The limit is inclusive.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FWPageTooLargeTest,
    ::testing::Values(
        TTooLargeCase{"6v21.bin", FLASH_FIRMWARE2_SIZE + 1, &TMain::FW2UploadBtn,
                      "The Firmware2 area holds at most 1048576 bytes; the file has 1048577."},
        TTooLargeCase{"5v14.bin", FLASH_FIRMWARE1_SIZE + 1, &TMain::FWUploadAllBtn,
                      "The Firmware1 area holds at most 1441792 bytes; the file has 1441793."},
        TTooLargeCase{"UserData.bin", FLASH_USER_DATA_SIZE + 1, &TMain::UserDataUploadBtn,
                      "The UserData area holds at most 1024 bytes; the file has 1025."},
        TTooLargeCase{"UserData.bin", FLASH_USER_DATA_SIZE, &TMain::UserDataUploadBtn, nullptr}));

}  // namespace

// The single-instance lock, across real processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/Fnc.h"
#include "platform/Application.h"
#include "platform/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace {

using TCheck = std::function<bool()>;

// Runs Check in a child process.
bool CheckInChild(const TCheck& Check) {
  return RunInChild([&] { return std::string(Check() ? "T" : "F"); }) == "T";
}

// A child that runs Check and, when it took the lock, holds it until it is killed.
class THolder {
 public:
  explicit THolder(const TCheck& Check) {
    int ready[2];
    if (pipe(ready) != 0) return;
    fPid = fork();
    if (fPid == 0) {
      const char result = Check() ? 'T' : 'F';
      (void)!write(ready[1], &result, 1);
      for (;;)
        pause();
    }
    close(ready[1]);
    if (read(ready[0], &fResult, 1) != 1) fResult = '?';
    close(ready[0]);
  }
  ~THolder() { Kill(); }
  // What the check gave in the holder: 'F' when it took the lock.
  char Result() const { return fResult; }
  void Kill() {
    if (fPid <= 0) return;
    kill(fPid, SIGKILL);
    waitpid(fPid, nullptr, 0);
    fPid = -1;
  }

 private:
  pid_t fPid = -1;
  char fResult = '?';
};

bool MakeFile(const std::string& Path) {
  const int fd = open(Path.c_str(), O_CREAT | O_WRONLY, 0600);
  return fd >= 0 && close(fd) == 0;
}

// The lock places under the test's own folders in place of /tmp and /run/user.
class DblExecCheckTest : public ::testing::Test {
 protected:
  TCheck In(const std::string& Key) const {
    return [this, Key] { return DblExecCheckIn(Key, tmpRoot.Path(), runRoot.Path()); };
  }
  // What the check says on standard error when it runs in this process.
  std::string SaidInProcess(const std::string& Key) const {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(In(Key)());
    return testing::internal::GetCapturedStderr();
  }

  TTempDir tmpRoot, runRoot;
  const std::string tmp = tmpRoot.Path() + "quarntool-" + std::to_string(geteuid());
  const std::string run = runRoot.Path() + std::to_string(geteuid());
};

TEST_F(DblExecCheckTest, ASecondProcessFindsTheFirstAndADeadOneLeavesNoLock) {
  ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
  THolder first(In("ka-Quarn-Tool"));
  ASSERT_EQ(first.Result(), 'F');
  struct stat st {};
  ASSERT_EQ(stat(tmp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the private folder is made for this user alone";
  EXPECT_TRUE(FileExists(tmp + "/ka-Quarn-Tool.lock"));
  EXPECT_TRUE(FileExists(run + "/ka-Quarn-Tool.lock"));
  EXPECT_TRUE(CheckInChild(In("ka-Quarn-Tool")));
  EXPECT_TRUE(In("ka-Quarn-Tool")()) << "this process, while another holds it";
  EXPECT_FALSE(CheckInChild(In("another-key")));
  first.Kill();
  EXPECT_FALSE(CheckInChild(In("ka-Quarn-Tool")));
  // The check that found the lock free took it and ended: the next finds it free again.
  EXPECT_FALSE(CheckInChild(In("ka-Quarn-Tool")));
}

TEST_F(DblExecCheckTest, AnEmptyKeyIsTheApplicationTitle) {
  Application::SetTitle("Quarn Logo Updater");
  THolder first(In(""));
  Application::SetTitle("");
  ASSERT_EQ(first.Result(), 'F');
  EXPECT_TRUE(CheckInChild(In("Quarn Logo Updater")));
}

TEST_F(DblExecCheckTest, ALockFileThatCannotBeMadeCountsAsNoOtherInstance) {
  ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
  EXPECT_EQ(SaidInProcess("no/such/folder"),
            "Running without the single-instance lock: " + tmp +
                "/no/such/folder.lock: No such file or directory; " + run +
                "/no/such/folder.lock: No such file or directory\n");
  THolder first(In("no/such/folder"));
  ASSERT_EQ(first.Result(), 'F');
  EXPECT_FALSE(CheckInChild(In("no/such/folder")));
}

// A place may appear or go while an instance runs; the two instances still meet in one lock, and
// a refused check keeps none of the locks it took on the way.
TEST_F(DblExecCheckTest, APlaceThatChangesBetweenTwoStartsStillKeepsTheSecondOut) {
  using TStep = bool (*)(const std::string& Tmp, const std::string& Run);
  struct TCase {
    const char* Name;
    TStep Before, Between;
  };
  const TCase cases[] = {
      {"the run folder appears", [](const std::string&, const std::string&) { return true; },
       [](const std::string&, const std::string& Run) { return mkdir(Run.c_str(), 0700) == 0; }},
      {"the run folder goes",
       [](const std::string&, const std::string& Run) { return mkdir(Run.c_str(), 0700) == 0; },
       [](const std::string&, const std::string& Run) {
         return std::filesystem::remove_all(Run) > 0;
       }},
      {"the private folder becomes usable",
       [](const std::string& Tmp, const std::string& Run) {
         return MakeFile(Tmp) && mkdir(Run.c_str(), 0700) == 0;
       },
       [](const std::string& Tmp, const std::string&) { return unlink(Tmp.c_str()) == 0; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(tmp);
    std::filesystem::remove_all(run);
    ASSERT_TRUE(c.Before(tmp, run));
    THolder first(In("ka-Quarn-Tool"));
    ASSERT_EQ(first.Result(), 'F');
    ASSERT_TRUE(c.Between(tmp, run));
    EXPECT_TRUE(CheckInChild(In("ka-Quarn-Tool")));
    EXPECT_TRUE(In("ka-Quarn-Tool")());
    first.Kill();
    EXPECT_FALSE(CheckInChild(In("ka-Quarn-Tool")));
  }
}

// A place that cannot be trusted is passed over: the lock is taken in the other, and when neither
// can be used the program starts and names each place with its fault.
struct TFault {
  const char* Name;
  bool InRunFolder;  // else in the private folder
  // Makes the fault at Path; else says why it cannot be made on this machine.
  std::string (*Make)(const std::string& Path);
  const char* Why;
};

void PrintTo(const TFault& F, std::ostream* Os) {
  *Os << F.Name;
}

std::string MakeNothing(const std::string&) {
  return {};
}
std::string MakeAFile(const std::string& Path) {
  EXPECT_TRUE(MakeFile(Path));
  return {};
}
std::string MakeALink(const std::string& Path) {
  const std::string target = Path + "-target";
  EXPECT_EQ(mkdir(target.c_str(), 0700), 0);
  EXPECT_EQ(symlink(target.c_str(), Path.c_str()), 0);
  return {};
}
std::string MakeShared(const std::string& Path) {
  EXPECT_EQ(mkdir(Path.c_str(), 0700), 0);
  EXPECT_EQ(chmod(Path.c_str(), 0755), 0);
  return {};
}
std::string MakeForeign(const std::string& Path) {
  EXPECT_EQ(mkdir(Path.c_str(), 0700), 0);
  if (chown(Path.c_str(), geteuid() + 1, getegid()) != 0)
    return "only root can give a folder to another user";
  return {};
}
std::string MakeReadOnly(const std::string& Path) {
  // Root may write any folder, whatever its mode.
  if (geteuid() == 0) return "root is not kept out of a folder by its mode";
  EXPECT_EQ(mkdir(Path.c_str(), 0500), 0);
  return {};
}

class UnusablePlace : public DblExecCheckTest, public ::testing::WithParamInterface<TFault> {};

TEST_P(UnusablePlace, IsPassedOverAndNamed) {
  const TFault& f = GetParam();
  const std::string& faulty = f.InRunFolder ? run : tmp;
  const std::string& other = f.InRunFolder ? tmp : run;
  if (const std::string cannot = f.Make(faulty); !cannot.empty()) GTEST_SKIP() << cannot;
  // The other place is out as well: a file in the private folder's name, or no run folder.
  ASSERT_TRUE(!f.InRunFolder || MakeFile(tmp));
  const std::string tmpWhy = f.InRunFolder ? "not a folder" : f.Why;
  const std::string runWhy = f.InRunFolder ? f.Why : "No such file or directory";
  EXPECT_EQ(SaidInProcess("ka-Quarn-Tool"), "Running without the single-instance lock: " + tmp +
                                                ": " + tmpWhy + "; " + run + ": " + runWhy + "\n");

  ASSERT_EQ(f.InRunFolder ? unlink(tmp.c_str()) : mkdir(run.c_str(), 0700), 0);
  THolder first(In("ka-Quarn-Tool"));
  ASSERT_EQ(first.Result(), 'F');
  EXPECT_TRUE(FileExists(other + "/ka-Quarn-Tool.lock"));
  EXPECT_TRUE(CheckInChild(In("ka-Quarn-Tool")));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnusablePlace,
    ::testing::Values(TFault{"PrivateFile", false, MakeAFile, "not a folder"},
                      TFault{"PrivateLink", false, MakeALink, "not a folder"},
                      TFault{"PrivateShared", false, MakeShared, "open to other users"},
                      TFault{"PrivateForeign", false, MakeForeign, "owned by another user"},
                      TFault{"PrivateReadOnly", false, MakeReadOnly, "Permission denied"},
                      TFault{"RunMissing", true, MakeNothing, "No such file or directory"},
                      TFault{"RunFile", true, MakeAFile, "not a folder"},
                      TFault{"RunShared", true, MakeShared, "open to other users"},
                      TFault{"RunForeign", true, MakeForeign, "owned by another user"},
                      TFault{"RunReadOnly", true, MakeReadOnly, "Permission denied"}),
    [](const ::testing::TestParamInfo<TFault>& Info) { return std::string(Info.param.Name); });

// The real places, with a key no real instance uses; its lock files go at the end.
class DblExecCheckRealPlaces : public ::testing::Test {
 protected:
  ~DblExecCheckRealPlaces() override {
    for (const std::string& file : files)
      unlink(file.c_str());
  }

  const std::string key = "DblExecCheckTest-" + std::to_string(getpid());
  const std::vector<std::string> files = {
      "/tmp/quarntool-" + std::to_string(geteuid()) + "/" + key + ".lock",
      "/run/user/" + std::to_string(geteuid()) + "/" + key + ".lock"};
};

// Two instances of one user whose environments differ, or change between their starts, still
// find the same lock; nothing is put where the environment points.
TEST_F(DblExecCheckRealPlaces, TheEnvironmentPlaysNoPart) {
  struct TCase {
    const char* Name;
    // Folders under the case's own folder; nullptr: the variable is unset.
    const char *FirstRuntime, *FirstTmp, *SecondRuntime, *SecondTmp;
    const char* MadeBetween;  // a runtime folder that appears between the two starts
  };
  const TCase cases[] = {
      {"a missing runtime folder that is made between the starts", "missing", nullptr, "missing",
       nullptr, "missing"},
      {"the first with a runtime folder, the second without", "run", nullptr, nullptr, nullptr,
       nullptr},
      {"the first without a runtime folder, the second with", nullptr, nullptr, "run", nullptr,
       nullptr},
      {"two different TMPDIRs", nullptr, "tmpA", nullptr, "tmpB", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    for (const char* name : {"run", "tmpA", "tmpB"})
      ASSERT_EQ(mkdir((dir.Path() + name).c_str(), 0700), 0);
    const auto path = [&](const char* Name) { return Name ? dir.Path() + Name : std::string(); };
    // The check, run where XDG_RUNTIME_DIR and TMPDIR name these folders.
    const auto checkWith = [&](const char* Runtime, const char* Tmp) -> TCheck {
      return [this, runtime = path(Runtime), tmpdir = path(Tmp)] {
        TScopedEnv xdg("XDG_RUNTIME_DIR", runtime.empty() ? nullptr : runtime.c_str()),
            tmpEnv("TMPDIR", tmpdir.empty() ? nullptr : tmpdir.c_str());
        return DblExecCheck(key);
      };
    };
    THolder holder(checkWith(c.FirstRuntime, c.FirstTmp));
    ASSERT_EQ(holder.Result(), 'F');
    if (!FileExists(files[0]) && !FileExists(files[1]))
      GTEST_SKIP() << "neither /tmp nor /run/user holds a usable lock place of this user here";
    ASSERT_TRUE(!c.MadeBetween || mkdir(path(c.MadeBetween).c_str(), 0700) == 0);
    EXPECT_TRUE(CheckInChild(checkWith(c.SecondRuntime, c.SecondTmp)));
    std::vector<std::string> names;
    EXPECT_EQ(GetFileNameList(dir.Path(), "*", &names, true), 3 + (c.MadeBetween ? 1 : 0));
    for (const std::string& name : names) {
      std::vector<std::string> inside;
      EXPECT_EQ(GetFileNameList(dir.Path() + name, "*", &inside, true), 0) << name;
    }
  }
}

}  // namespace

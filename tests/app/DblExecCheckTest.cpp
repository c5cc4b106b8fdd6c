// The single-instance lock, across real processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "app/Fnc.h"
#include "platform/Application.h"
#include "platform/SysUtils.h"
#include "tests/support/TestSupport.h"

namespace {

// Runs Check in a child process; its result comes back as the exit status.
bool CheckInChild(const std::string& Key) {
  const pid_t pid = fork();
  if (pid == 0) _exit(DblExecCheck(Key) ? 1 : 0);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

// A child that takes the lock and holds it until it is killed.
class THolder {
 public:
  explicit THolder(const std::string& Key) {
    int ready[2];
    if (pipe(ready) != 0) return;
    fPid = fork();
    if (fPid == 0) {
      const char result = DblExecCheck(Key) ? 'T' : 'F';
      (void)!write(ready[1], &result, 1);
      for (;;)
        pause();
    }
    close(ready[1]);
    if (read(ready[0], &fResult, 1) != 1) fResult = '?';
    close(ready[0]);
  }
  ~THolder() { Kill(); }
  // What DblExecCheck gave in the holder: 'F' when it took the lock.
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

class DblExecCheckTest : public ::testing::Test {
 protected:
  TTempDir runtime;
  TScopedEnv env{"XDG_RUNTIME_DIR", runtime.Path().c_str()};
};

TEST_F(DblExecCheckTest, ASecondProcessFindsTheFirstAndADeadOneLeavesNoLock) {
  THolder first("ka-Quarn-Tool");
  ASSERT_EQ(first.Result(), 'F');
  EXPECT_TRUE(FileExists(runtime.Path() + "ka-Quarn-Tool.lock"));
  EXPECT_TRUE(CheckInChild("ka-Quarn-Tool"));
  EXPECT_TRUE(DblExecCheck("ka-Quarn-Tool")) << "this process, while another holds it";
  EXPECT_FALSE(CheckInChild("another-key"));
  first.Kill();
  EXPECT_FALSE(CheckInChild("ka-Quarn-Tool"));
  // The check that found the lock free took it and ended: the next finds it free again.
  EXPECT_FALSE(CheckInChild("ka-Quarn-Tool"));
}

TEST_F(DblExecCheckTest, AnEmptyKeyIsTheApplicationTitle) {
  Application::SetTitle("Quarn Logo Updater");
  THolder first("");
  Application::SetTitle("");
  ASSERT_EQ(first.Result(), 'F');
  EXPECT_TRUE(CheckInChild("Quarn Logo Updater"));
}

TEST_F(DblExecCheckTest, ALockThatCannotBeTakenCountsAsNoOtherInstance) {
  EXPECT_FALSE(CheckInChild("no/such/folder"));
  TScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
  TScopedEnv tmp("TMPDIR", runtime.Path().c_str());
  const std::string folder = runtime.Path() + "quarntool-" + std::to_string(geteuid());
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  std::string why;
  EXPECT_EQ(LockFileFolder(why), "") << "a folder that others may use is not trusted";
  EXPECT_FALSE(CheckInChild("ka-Quarn-Tool"));
  // The program starts, and says which folder it could not use.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(DblExecCheck("ka-Quarn-Tool"));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find(folder + ": open to other users\n"), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

TEST_F(DblExecCheckTest, WithoutARuntimeFolderAPrivateFolderIsMade) {
  TScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
  TScopedEnv tmp("TMPDIR", runtime.Path().c_str());
  const std::string folder = runtime.Path() + "quarntool-" + std::to_string(geteuid()) + "/";
  std::string why;
  EXPECT_EQ(LockFileFolder(why), folder);
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  THolder first("ka-Quarn-Tool");
  ASSERT_EQ(first.Result(), 'F');
  EXPECT_TRUE(FileExists(folder + "ka-Quarn-Tool.lock"));
  EXPECT_TRUE(CheckInChild("ka-Quarn-Tool"));
}

// A runtime folder that cannot be trusted counts as unset: the lock goes to the private folder
// under TMPDIR, and a second instance is still kept out.
TEST_F(DblExecCheckTest, AnUnusableRuntimeFolderFallsBackToThePrivateFolder) {
  TTempDir tmp;
  TScopedEnv tmpEnv("TMPDIR", tmp.Path().c_str());
  const std::string fallback = tmp.Path() + "quarntool-" + std::to_string(geteuid()) + "/";
  struct TCase {
    const char* Name;
    std::function<bool(const std::string&)> Make;  // false: cannot be made by this user
    const char* Why;
  };
  const TCase cases[] = {
      {"missing", [](const std::string&) { return true; }, "No such file or directory"},
      {"file",
       [](const std::string& P) {
         const int fd = open(P.c_str(), O_CREAT | O_WRONLY, 0600);
         return fd >= 0 && close(fd) == 0;
       },
       "not a folder"},
      {"shared",
       [](const std::string& P) {
         return mkdir(P.c_str(), 0700) == 0 && chmod(P.c_str(), 0755) == 0;
       },
       "open to other users"},
      {"foreign",
       [](const std::string& P) {
         return mkdir(P.c_str(), 0700) == 0 && chown(P.c_str(), geteuid() + 1, getegid()) == 0;
       },
       "owned by another user"},
      // Only a user without root's rights is kept out of a folder by its mode.
      {"read-only",
       [](const std::string& P) { return geteuid() != 0 && mkdir(P.c_str(), 0500) == 0; },
       "Permission denied"},
  };
  for (const TCase& c : cases) {
    const std::string path = runtime.Path() + c.Name;
    if (!c.Make(path)) continue;
    TScopedEnv xdg("XDG_RUNTIME_DIR", path.c_str());
    std::string why;
    EXPECT_EQ(LockFileFolder(why), fallback) << c.Name;
    EXPECT_EQ(why, path + ": " + c.Why + "; ") << c.Name;
    THolder first("ka-Quarn-Tool");
    ASSERT_EQ(first.Result(), 'F') << c.Name;
    EXPECT_TRUE(CheckInChild("ka-Quarn-Tool")) << c.Name;
  }
}

}  // namespace

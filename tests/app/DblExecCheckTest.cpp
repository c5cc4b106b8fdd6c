// The single-instance lock, across real processes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
  EXPECT_EQ(LockFileFolder(), "") << "a folder that others may use is not trusted";
  EXPECT_FALSE(CheckInChild("ka-Quarn-Tool"));
}

TEST_F(DblExecCheckTest, WithoutARuntimeFolderAPrivateFolderIsMade) {
  TScopedEnv noRuntime("XDG_RUNTIME_DIR", nullptr);
  TScopedEnv tmp("TMPDIR", runtime.Path().c_str());
  const std::string folder = runtime.Path() + "quarntool-" + std::to_string(geteuid()) + "/";
  EXPECT_EQ(LockFileFolder(), folder);
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  THolder first("ka-Quarn-Tool");
  ASSERT_EQ(first.Result(), 'F');
  EXPECT_TRUE(FileExists(folder + "ka-Quarn-Tool.lock"));
  EXPECT_TRUE(CheckInChild("ka-Quarn-Tool"));
}

}  // namespace

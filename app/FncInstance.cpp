// The single-instance lock of the unit Fnc: an flock on a file named by the key in each of the
// user's lock places. The kernel drops the lock when the process ends, however it ends, so a
// crashed instance leaves no stale lock behind.
//
// The places depend on the user id alone: the environment differs between two instances of one
// user (su, a changed TMPDIR) and changes under a running one (Qt makes a missing
// XDG_RUNTIME_DIR), so a place chosen from it would let two instances lock apart. A place may
// also appear after an instance started (logind makes /run/user/<uid> at log-in): the lock is
// therefore taken in every usable place, always in the same order, so two instances meet in at
// least one of them and two started at once cannot keep each other out.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/Fnc.h"
#include "platform/Application.h"

namespace {

// The descriptors that hold the lock, one for each place it was taken in; empty before the
// check, after a check that found another instance, and after the release at the end of the
// program.
std::vector<int> MutexHandle;

// Releases the locks from the From-th on.
void ReleaseLocks(std::size_t From) {
  for (std::size_t i = From; i < MutexHandle.size(); ++i) {
    flock(MutexHandle[i], LOCK_UN);
    close(MutexHandle[i]);
  }
  MutexHandle.resize(From);
}

// Releases the lock when the program ends, after its event loop.
struct TFncFinalization {
  ~TFncFinalization() { ReleaseLocks(0); }
} FncFinalization;

// Why Path cannot hold lock files: empty when it is a folder of this user that nobody else may
// use and that this user may write. A symbolic link is not a folder: in /tmp anyone may place one.
std::string FolderProblem(const std::string& Path) {
  struct stat st {};
  if (lstat(Path.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "not a folder";
  if (st.st_uid != geteuid()) return "owned by another user";
  if (st.st_mode & 077) return "open to other users";
  if (faccessat(AT_FDCWD, Path.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return std::strerror(errno);
  return {};
}

// The per-user folder under the shared temporary folder, made when missing.
std::string PrivateFolderProblem(const std::string& Path) {
  if (mkdir(Path.c_str(), 0700) != 0 && errno != EEXIST) return std::strerror(errno);
  return FolderProblem(Path);
}

// Opens and locks File: 0 when this process now holds it, else the failure's errno
// (EWOULDBLOCK: another process holds it).
int TakeLock(const std::string& File) {
  const int fd = open(File.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    return error;
  }
  MutexHandle.push_back(fd);
  return 0;
}

// No lock could be had: the program runs as if it were the only instance, and says so.
bool RunWithoutLock(const std::string& Why) {
  std::fprintf(stderr, "Running without the single-instance lock: %s\n", Why.c_str());
  return false;
}

}  // namespace

bool DblExecCheckIn(const std::string& Key, const std::string& TmpRoot,
                    const std::string& RunUserRoot) {
  const std::string name = Key.empty() ? Application::Title() : Key;
  if (name.empty()) return RunWithoutLock("no name to lock");
  const std::string uid = std::to_string(geteuid());
  const std::string tmp = DirectoryNameBojung(TmpRoot) + "quarntool-" + uid;
  const std::string run = DirectoryNameBojung(RunUserRoot) + uid;
  const std::pair<std::string, std::string> places[] = {{tmp, PrivateFolderProblem(tmp)},
                                                        {run, FolderProblem(run)}};
  const std::size_t before = MutexHandle.size();
  std::string why;
  for (const auto& [folder, problem] : places) {
    std::string fault = folder + ": " + problem;
    if (problem.empty()) {
      const std::string file = folder + '/' + name + ".lock";
      const int error = TakeLock(file);
      if (error == EWOULDBLOCK) {
        ReleaseLocks(before);
        return true;
      }
      fault = error == 0 ? std::string() : file + ": " + std::strerror(error);
    }
    if (!fault.empty()) why += (why.empty() ? "" : "; ") + fault;
  }
  if (MutexHandle.size() == before) return RunWithoutLock(why);
  return false;
}

bool DblExecCheck(const std::string& Key) {
  return DblExecCheckIn(Key, "/tmp", "/run/user");
}

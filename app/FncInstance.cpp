// The single-instance lock of the unit Fnc: an flock on a file named by the key in the user's
// runtime folder. The kernel drops the lock when the process ends, however it ends, so a
// crashed instance leaves no stale lock behind.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/Fnc.h"
#include "platform/Application.h"

namespace {

// The descriptor that holds the lock; -1 before the check, after a check that found another
// instance, and after the release at the end of the program.
int MutexHandle = -1;

// Releases the lock when the program ends, after its event loop.
struct TFncFinalization {
  ~TFncFinalization() {
    if (MutexHandle < 0) return;
    flock(MutexHandle, LOCK_UN);
    close(MutexHandle);
    MutexHandle = -1;
  }
} FncFinalization;

// Why Path cannot hold lock files: empty when it is a folder of this user that nobody else may
// use and that this user may write. FollowLink: a symbolic link counts as the folder it leads to.
std::string FolderProblem(const std::string& Path, bool FollowLink) {
  struct stat st {};
  if ((FollowLink ? stat(Path.c_str(), &st) : lstat(Path.c_str(), &st)) != 0)
    return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "not a folder";
  if (st.st_uid != geteuid()) return "owned by another user";
  if (st.st_mode & 077) return "open to other users";
  if (faccessat(AT_FDCWD, Path.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return std::strerror(errno);
  return {};
}

// The per-user folder under TMPDIR or /tmp, made when missing. Others may create names in /tmp,
// so a link placed there is never followed.
std::string PrivateFolderProblem(const std::string& Path) {
  if (mkdir(Path.c_str(), 0700) != 0 && errno != EEXIST) return std::strerror(errno);
  return FolderProblem(Path, false);
}

// No lock could be had: the program runs as if it were the only instance, and says so.
bool RunWithoutLock(const std::string& Why) {
  std::fprintf(stderr, "Running without the single-instance lock: %s\n", Why.c_str());
  return false;
}

}  // namespace

std::string LockFileFolder(std::string& Why) {
  Why.clear();
  // A runtime folder that cannot be trusted (su keeps the other account's) counts as unset.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    const std::string problem =
        *runtime == '/' ? FolderProblem(runtime, true) : "not an absolute path";
    if (problem.empty()) return DirectoryNameBojung(runtime);
    Why = std::string(runtime) + ": " + problem + "; ";
  }
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = DirectoryNameBojung(tmp && *tmp == '/' ? tmp : "/tmp");
  const std::string folder = base + "quarntool-" + std::to_string(geteuid());
  const std::string problem = PrivateFolderProblem(folder);
  if (problem.empty()) return folder + '/';
  Why += folder + ": " + problem;
  return {};
}

bool DblExecCheck(const std::string& Key) {
  const std::string name = Key.empty() ? Application::Title() : Key;
  if (name.empty()) return RunWithoutLock("no name to lock");
  std::string why;
  const std::string folder = LockFileFolder(why);
  if (folder.empty()) return RunWithoutLock(why);
  const std::string file = folder + name + ".lock";
  const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return RunWithoutLock(file + ": " + std::strerror(errno));
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    MutexHandle = fd;
    return false;
  }
  const int error = errno;
  close(fd);
  if (error == EWOULDBLOCK) return true;
  return RunWithoutLock(file + ": " + std::strerror(error));
}

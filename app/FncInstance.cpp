// The single-instance lock of the unit Fnc: an flock on a file named by the key in the user's
// runtime folder. The kernel drops the lock when the process ends, however it ends, so a
// crashed instance leaves no stale lock behind.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

// The folder Path exists (or is made) as a real folder of this user that nobody else may use.
bool PrivateFolder(const std::string& Path) {
  if (mkdir(Path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  return lstat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 077) == 0;
}

}  // namespace

std::string LockFileFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
    return DirectoryNameBojung(runtime);
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = DirectoryNameBojung(tmp && *tmp == '/' ? tmp : "/tmp");
  const std::string folder = base + "quarntool-" + std::to_string(geteuid());
  return PrivateFolder(folder) ? folder + '/' : std::string();
}

bool DblExecCheck(const std::string& Key) {
  const std::string name = Key.empty() ? Application::Title() : Key;
  const std::string folder = LockFileFolder();
  if (name.empty() || folder.empty()) return false;
  const int fd = open((folder + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    MutexHandle = fd;
    return false;
  }
  const bool heldElsewhere = errno == EWOULDBLOCK;
  close(fd);
  return heldElsewhere;
}

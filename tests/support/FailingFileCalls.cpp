#include "tests/support/FailingFileCalls.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <utility>

extern "C" int __real_fsync(int Fd);
extern "C" int __real_close(int Fd);

namespace {

// A failure waiting for its file; Error 0: none. The calls may come from any thread.
struct TInjected {
  std::string FileName;
  int Error = 0;
};

std::mutex gLock;
TInjected gFsync;
TInjected gClose;

std::string OpenFileName(int Fd) {
  char name[4096];
  const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(Fd)).c_str(), name, sizeof name);
  return n > 0 ? std::string(name, static_cast<size_t>(n)) : std::string();
}

// The error that the call on Fd is to fail with, once; 0 to make the real call.
int TakeFailure(TInjected& Injected, int Fd) {
  const std::lock_guard<std::mutex> lock(gLock);
  if (Injected.Error == 0 || OpenFileName(Fd) != Injected.FileName) return 0;
  return std::exchange(Injected.Error, 0);
}

void Inject(TInjected& Injected, const std::string& FileName, int Error) {
  const std::lock_guard<std::mutex> lock(gLock);
  // The system names an open file by its real path.
  Injected = {std::filesystem::weakly_canonical(FileName).string(), Error};
}

}  // namespace

void FailNextFsync(const std::string& FileName, int Error) {
  Inject(gFsync, FileName, Error);
}

void FailNextClose(const std::string& FileName, int Error) {
  Inject(gClose, FileName, Error);
}

extern "C" int __wrap_fsync(int Fd) {
  const int error = TakeFailure(gFsync, Fd);
  if (error == 0) return __real_fsync(Fd);
  errno = error;
  return -1;
}

extern "C" int __wrap_close(int Fd) {
  const int error = TakeFailure(gClose, Fd);
  const int result = __real_close(Fd);
  if (error == 0) return result;
  errno = error;
  return -1;
}

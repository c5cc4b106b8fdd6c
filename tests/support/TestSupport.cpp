/*
 * Implements the shared test helpers: a temporary folder made by mkdtemp and removed recursively
 * when destroyed, an environment variable override put back at scope end, shell command running,
 * and running a function in a forked child whose returned text comes back through a pipe.
 */
#include "tests/support/TestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TTempDir::TTempDir() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp; mkdtemp rewrites the six X's in place, so tmpl
  // then holds the real folder name.
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/quarn-test-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  fPath = tmpl + "/";
}

TTempDir::~TTempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(fPath, ec);
}

std::string TTempDir::WriteFile(const std::string& Name, const std::string& Bytes) const {
  const std::string full = fPath + Name;
  std::ofstream(full, std::ios::binary) << Bytes;
  return full;
}

TScopedEnv::TScopedEnv(const char* Name, const char* Value) : fName(Name) {
  if (const char* old = std::getenv(Name)) fOld = old, fHadOld = true;
  if (Value)
    setenv(Name, Value, 1);
  else
    unsetenv(Name);
}

TScopedEnv::~TScopedEnv() {
  if (fHadOld)
    setenv(fName.c_str(), fOld.c_str(), 1);
  else
    unsetenv(fName.c_str());
}

std::string SourceDir() {
  const char* dir = std::getenv("QUARN_SOURCE_DIR");
  return dir ? dir : ".";
}

int RunCommand(const std::string& Command) {
  const int status = std::system(Command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<std::string> RunInChild(const std::function<std::string()>& Body) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    close(out[0]);
    const std::string text = Body();
    const bool written =
        write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // _exit skips atexit handlers and flushing of stdio buffers the child inherited from the
    // parent.
    _exit(written ? 0 : 1);
  }
  // The parent must close its write end, or read never sees end of file and the loop blocks.
  close(out[1]);
  std::string text;
  char piece[256];
  for (ssize_t n; (n = read(out[0], piece, sizeof piece)) > 0;)
    text.append(piece, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::nullopt;
  return text;
}

bool HaveImageMagick() {
  // Static, so the shell probe runs at most once per process.
  static const bool have = RunCommand("convert -version >/dev/null 2>&1") == 0;
  return have;
}

std::string ReadWholeFile(const std::string& FileName) {
  std::ifstream f(FileName, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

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
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/quarn-test-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  fPath = tmpl + "/";
}

TTempDir::~TTempDir() {
  std::error_code ec;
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

bool HaveImageMagick() {
  static const bool have = RunCommand("convert -version >/dev/null 2>&1") == 0;
  return have;
}

std::string ReadWholeFile(const std::string& FileName) {
  std::ifstream f(FileName, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

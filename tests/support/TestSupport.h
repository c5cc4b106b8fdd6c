// Small helpers shared by the tests of every folder.
#pragma once

#include <functional>
#include <optional>
#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it at the end
// of the scope. Path() ends in '/'.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::string& Path() const { return fPath; }
  // Writes Bytes to the file Name inside the folder and returns its full path.
  std::string WriteFile(const std::string& Name, const std::string& Bytes) const;

 private:
  std::string fPath;
};

// Sets an environment variable for the life of a scope (nullptr: unset), then puts back what was
// there.
class TScopedEnv {
 public:
  TScopedEnv(const char* Name, const char* Value);
  ~TScopedEnv();
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  std::string fName, fOld;
  bool fHadOld = false;
};

// The project's source folder (tests get it from the environment CTest sets).
std::string SourceDir();

// True when ImageMagick's "convert" can be run; tests that compare with it skip otherwise.
bool HaveImageMagick();

// Runs a command through the shell; returns its exit status.
int RunCommand(const std::string& Command);

// What Body returns, run in a forked child process; nothing when the child does not end with
// status 0 (Body may end it with _exit(1) when it cannot do its work).
std::optional<std::string> RunInChild(const std::function<std::string()>& Body);

// The whole content of a file ("" when it cannot be read).
std::string ReadWholeFile(const std::string& FileName);

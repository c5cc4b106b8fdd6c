// A saved file is reported saved only once it is on the disk: a failing fsync or close, as a full
// quota or a lost network folder gives late, makes the save fail with its reason.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "platform/Classes.h"
#include "tests/support/FailingFileCalls.h"
#include "tests/support/TestSupport.h"

namespace {

struct TFailureCase {
  const char* Name;
  void (*Inject)(const std::string& FileName, int Error);
  int Error;
};

void PrintTo(const TFailureCase& C, std::ostream* Os) {
  *Os << C.Name;
}

class FileCommitTest : public ::testing::TestWithParam<TFailureCase> {};

size_t OpenFiles() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator()));
}

TEST_P(FileCommitTest, SaveToFileRaisesTheReasonAndClosesTheFile) {
  const TFailureCase& c = GetParam();
  TTempDir dir;
  const std::string name = dir.Path() + "backup.bin";
  TMemoryStream data;
  data.WriteBuffer("abc", 3);
  const size_t openBefore = OpenFiles();
  c.Inject(name, c.Error);
  try {
    data.SaveToFile(name);
    FAIL() << "the save succeeded";
  } catch (const EWriteError& E) {
    EXPECT_NE(std::string(E.what()).find(name), std::string::npos) << E.what();
    EXPECT_NE(std::string(E.what()).find(std::strerror(c.Error)), std::string::npos) << E.what();
  }
  EXPECT_EQ(OpenFiles(), openBefore);
  // The injected failure is spent: the next save goes through.
  data.SaveToFile(name);
  EXPECT_EQ(ReadWholeFile(name), "abc");
}

INSTANTIATE_TEST_SUITE_P(Calls, FileCommitTest,
                         ::testing::Values(TFailureCase{"Fsync", FailNextFsync, EIO},
                                           TFailureCase{"Close", FailNextClose, EDQUOT}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace

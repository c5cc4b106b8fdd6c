/*
 * Checks memory and file streams. Read returns as many bytes as are left, ReadBuffer raises
 * EReadError on any shortfall, and failures to open or create a file raise their own exception
 * classes.
 */
#include <gtest/gtest.h>

#include "platform/Classes.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(MemoryStream, ReadWriteSeekAndShortReads) {
  TMemoryStream s;
  s.WriteBuffer("hello", 5);
  EXPECT_EQ(s.Size(), 5);
  EXPECT_EQ(s.Position(), 5);
  s.SetPosition(3);
  char buf[8] = {};
  // From position 3 of 5, only two bytes remain.
  EXPECT_EQ(s.Read(buf, 8), 2);
  EXPECT_EQ(std::string(buf, 2), "lo");
  EXPECT_EQ(s.Read(buf, 8), 0);
  s.SetPosition(1);
  EXPECT_THROW(s.ReadBuffer(buf, 5), EReadError);
  // Two back from the end of five bytes is position 3.
  EXPECT_EQ(s.Seek(-2, TSeekOrigin::soEnd), 3);
  s.SetSize(2);
  // Cutting the size below the position pulls the position back to the new end.
  EXPECT_EQ(s.Position(), 2);
  s.Clear();
  EXPECT_EQ(s.Memory(), nullptr);
}

TEST(FileStream, RoundTripAndErrorsShareTheExceptionBase) {
  TTempDir dir;
  const std::string name = dir.Path() + "a.bin";
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("abcdef", 6);
  }
  TMemoryStream m;
  m.LoadFromFile(name);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(m.Memory()), 6), "abcdef");
  TFileStream r(name, fmOpenRead | fmShareDenyWrite);
  char buf[10];
  EXPECT_EQ(r.Read(buf, 10), 6);
  EXPECT_THROW(r.ReadBuffer(buf, 1), EReadError);
  EXPECT_THROW(TFileStream(dir.Path() + "missing", fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream(dir.Path(), fmOpenRead), Exception);  // a folder is no file
  EXPECT_THROW(TFileStream(dir.Path() + "no/such/x", fmCreate), EFCreateError);
}

}  // namespace

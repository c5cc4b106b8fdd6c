// Makes fsync or close fail on one file, as a full or lost network disk would make them fail
// late. Only in test programs linked with quarn_failing_file_calls, which wraps both calls of
// the project's own code; Qt and the C library keep the real ones.
#pragma once

#include <string>

// The next fsync, or the next close, of the file FileName (its full name) fails with Error; the
// file is closed all the same, as a failing close closes it.
void FailNextFsync(const std::string& FileName, int Error);
void FailNextClose(const std::string& FileName, int Error);

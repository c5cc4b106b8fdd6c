// Moving a run of bytes through calls that may move fewer than they are asked to (read, write,
// pread, pwrite).
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>

// Calls Io(Done), a transfer of the bytes from Done on, until Count bytes have moved; a call that
// was interrupted is made again. Gives the bytes moved. Fewer than Count: the last call failed or
// moved nothing, and Error (where given) holds its error number, EIO for a call that moved nothing.
template <class TIo>
int64_t TransferAll(int64_t Count, TIo Io, int* Error = nullptr) {
  int64_t done = 0;
  while (done < Count) {
    const ssize_t n = Io(done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (Error) *Error = n < 0 ? errno : EIO;
      break;
    }
    done += n;
  }
  return done;
}

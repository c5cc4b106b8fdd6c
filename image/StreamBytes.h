// Moving whole blocks between streams and memory for the decoder classes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Classes.h"

// Out becomes the bytes from the stream's position to its end; the position moves to the end.
void ReadStreamRest(TStream& Stream, std::vector<uint8_t>& Out);

// Writes Size bytes at the stream's position; raises EWriteError when they cannot all be written.
void WriteStreamBytes(TStream& Stream, const uint8_t* Data, size_t Size);

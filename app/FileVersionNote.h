// The program's version as an ELF note in its executable file: name "Quarn", type
// QUARN_VERSION_NOTE_TYPE, and a description of four 16-bit parts, most significant first, in
// the file's byte order. FileVersionStamp.cpp writes it; ReadFileVersionNote finds it.
#pragma once

#include <string>

#include "platform/Classes.h"

#define QUARN_VERSION_NOTE_TYPE 1

// The version held in the ELF image of Stream as "a.b.c.d"; empty when Stream holds no ELF
// image or the image holds no such note. Never reads outside the stream.
std::string ReadFileVersionNote(TStream& Stream);

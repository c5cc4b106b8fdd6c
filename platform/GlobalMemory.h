// Memory blocks reached through handles, in the manner of the window system's global memory:
// the form in which the clipboard exchanges data. A handle that names no block reads as size 0
// and locks to null.
#pragma once

#include <cstddef>
#include <cstdint>

using HGLOBAL = uintptr_t;
using HPALETTE = uintptr_t;

// A new zero-filled block of Size bytes.
HGLOBAL GlobalAlloc(size_t Size);
// Frees the block; an unknown handle is ignored.
void GlobalFree(HGLOBAL Handle);
size_t GlobalSize(HGLOBAL Handle);
// The block's first byte; valid until the block is freed.
uint8_t* GlobalLock(HGLOBAL Handle);

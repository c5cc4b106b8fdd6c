/* The block from malloc that an encoder writes its file into, grown as the file grows. Plain C:
   the PNG and JPEG encoders call it from code that libpng and libjpeg may leave by longjmp. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QuarnOutputBlock {
  uint8_t* data;
  size_t size, capacity;
} QuarnOutputBlock;

/* Makes room for More bytes past size: the capacity (First while there is none) doubles until they
   fit. Returns 0, or -1 with the block unchanged when the memory cannot be had. */
int QuarnOutputBlockReserve(QuarnOutputBlock* Block, size_t More, size_t First);

/* Ends an encode whose result is Rc: on success (0) the block goes to *Out and *OutSize, the
   caller's to free; otherwise it is freed. Returns Rc. */
int QuarnOutputBlockTake(QuarnOutputBlock* Block, int Rc, uint8_t** Out, size_t* OutSize);

#ifdef __cplusplus
}
#endif

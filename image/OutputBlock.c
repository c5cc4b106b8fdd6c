/*
 * Grows and hands over the malloc buffer that encoders write into: Reserve doubles the capacity as
 * needed, and Take either gives the block to the caller or frees it.
 */
#include "image/OutputBlock.h"

#include <stdlib.h>

int QuarnOutputBlockReserve(QuarnOutputBlock* Block, size_t More, size_t First) {
  size_t capacity = Block->capacity ? Block->capacity : First;
  uint8_t* grown;
  if (More <= Block->capacity - Block->size) return 0;
  while (capacity - Block->size < More) {
    /* Stops before doubling could overflow size_t; for example, size 4096 at capacity 4096 needing
       100 more doubles once, to 8192. */
    if (capacity > ((size_t)-1) / 2) return -1;
    capacity *= 2;
  }
  grown = (uint8_t*)realloc(Block->data, capacity);
  if (!grown) return -1;
  Block->data = grown;
  Block->capacity = capacity;
  return 0;
}

int QuarnOutputBlockTake(QuarnOutputBlock* Block, int Rc, uint8_t** Out, size_t* OutSize) {
  if (Rc != 0) {
    free(Block->data);
    return Rc;
  }
  *Out = Block->data;
  *OutSize = Block->size;
  return 0;
}

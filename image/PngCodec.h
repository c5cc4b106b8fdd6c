/* The PNG decoder and encoder on libpng. libpng reports errors by longjmp, so everything that
   calls it is plain C here; the C++ classes see only return codes and messages. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QuarnPngHeader {
  uint32_t width, height;
  int color_type; /* as stored: 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGB + alpha */
  int bit_depth;
  int num_palette;
  uint8_t palette[256 * 3]; /* R, G, B */
  int num_trans;            /* entries of a palette's tRNS chunk; 1 for a transparent colour */
  uint8_t trans_alpha[256];
  uint32_t gamma; /* gAMA times 100000; 0 without a gamma chunk */
  /* The rows handed over: 8 bits a sample (the high byte of 16-bit samples, grey of fewer bits
     scaled to 8, palette indices one a byte) in this colour type with this many samples. */
  int row_color_type;
  int row_channels;
} QuarnPngHeader;

/* Called once the header is read; returns 0 to go on with the rows. */
typedef int (*QuarnPngBeginFn)(void* ctx, const QuarnPngHeader* header);
/* Hands row y (0 the top) over. */
typedef void (*QuarnPngRowFn)(void* ctx, uint32_t y, const uint8_t* row);

/* Decodes the PNG file in data; with row NULL only its header is read and handed to begin.
   Returns 0 when every row was handed over; otherwise a message (the library's, or "aborted" when
   begin declined) is left in message. */
int QuarnPngDecode(const uint8_t* data, size_t size, void* ctx, QuarnPngBeginFn begin,
                   QuarnPngRowFn row, char* message, size_t message_size);

/* Gives the source's row y: width pixels of B, G, R (and A when with_alpha). */
typedef const uint8_t* (*QuarnPngSourceRowFn)(void* ctx, uint32_t y);

/* Encodes a true-colour PNG of 8 bits a sample, with an alpha channel when with_alpha. On
   success returns 0 and a block from malloc in *out (the caller frees it). */
int QuarnPngEncode(uint32_t width, uint32_t height, int with_alpha, void* ctx,
                   QuarnPngSourceRowFn source_row, uint8_t** out, size_t* out_size, char* message,
                   size_t message_size);

#ifdef __cplusplus
}
#endif

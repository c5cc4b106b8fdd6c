/* The JPEG decoder and encoder on libjpeg (the 6.2 interface of libjpeg-turbo). libjpeg reports
   errors by longjmp, so everything that calls it is plain C here; the C++ classes see only return
   codes and messages. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Where the decoded rows go: row y (0 the top) at top + y * pitch, width pixels of B, G, R
   (bytes_per_pixel 3) or B, G, R, 255 (bytes_per_pixel 4). A file of more than max_scans scans
   fails: each scan costs a pass over the whole picture. */
typedef struct QuarnJpegTarget {
  uint8_t* top;
  ptrdiff_t pitch;
  int bytes_per_pixel;
  int max_scans;
} QuarnJpegTarget;

/* Reads the JPEG file's header: its size into *width and *height. Returns 0 when the header is
   sound; otherwise a message is left in message. */
int QuarnJpegReadSize(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height,
                      char* message, size_t message_size);

/* Decodes the JPEG file at full size (the size that QuarnJpegReadSize gave) into target: grey,
   YCbCr and RGB through the library, CMYK and YCCK converted here (Adobe files store the four
   channels inverted). Returns 0 when every row was written; otherwise a message is left in
   message. */
int QuarnJpegDecode(const uint8_t* data, size_t size, const QuarnJpegTarget* target, char* message,
                    size_t message_size);

/* Gives the source's row y: width pixels of B, G, R. */
typedef const uint8_t* (*QuarnJpegSourceRowFn)(void* ctx, uint32_t y);

/* Encodes a colour JPEG of the given quality (1 to 100). On success returns 0 and a block from
   malloc in *out (the caller frees it). */
int QuarnJpegEncode(uint32_t width, uint32_t height, int quality, void* ctx,
                    QuarnJpegSourceRowFn source_row, uint8_t** out, size_t* out_size, char* message,
                    size_t message_size);

#ifdef __cplusplus
}
#endif

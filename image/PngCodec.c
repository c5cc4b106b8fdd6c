/*
 * Wraps libpng's reader and writer behind calls that return 0 or -1 with a message, working on
 * bytes in memory. Each public call keeps a PngJob on its stack as libpng's error and I/O pointer.
 * on_error records the text and jumps back to the setjmp in run_decode or run_encode, after which
 * the caller destroys the libpng structures and frees the row buffer. Decoding reads the header,
 * sets transforms to 8-bit samples, then passes the header to begin and each row to row; encoding
 * writes rows from a callback into a QuarnOutputBlock.
 */
#include "image/PngCodec.h"

#include "image/OutputBlock.h"

#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Everything a decode or encode changes lives here, in memory, so that it is still valid after
   libpng jumps back to the setjmp point. */
typedef struct PngJob {
  png_structp png;
  png_infop info;
  const uint8_t* data;
  size_t size, pos;
  uint8_t* rows;        /* the row buffer, or the whole image when interlaced */
  QuarnOutputBlock out; /* the encoded file */
  char* message;
  size_t message_size;
} PngJob;

static void put_message(PngJob* job, const char* text) {
  if (job->message_size > 0) snprintf(job->message, job->message_size, "%s", text);
}

static void init_job(PngJob* job, char* message, size_t message_size) {
  memset(job, 0, sizeof *job);
  job->message = message;
  job->message_size = message_size;
  put_message(job, "");
}

static void on_error(png_structp png, png_const_charp text) {
  PngJob* job = (PngJob*)png_get_error_ptr(png);
  put_message(job, text);
  /* The jump ends at the setjmp in run_decode or run_encode; warnings, by contrast, are ignored. */
  png_longjmp(png, 1);
}

static void on_warning(png_structp png, png_const_charp text) {
  (void)png;
  (void)text;
}

static void read_data(png_structp png, png_bytep out, size_t count) {
  PngJob* job = (PngJob*)png_get_io_ptr(png);
  /* Running past the data is an error rather than a short read, since libpng expects the whole
     count. */
  if (count > job->size - job->pos) png_error(png, "PNG data is truncated");
  memcpy(out, job->data + job->pos, count);
  job->pos += count;
}

static void read_header(PngJob* job, QuarnPngHeader* h) {
  png_structp png = job->png;
  png_infop info = job->info;
  png_colorp palette;
  png_bytep trans_alpha;
  png_color_16p trans_color;
  png_fixed_point gamma;
  int num, i;

  png_read_info(png, info);
  memset(h, 0, sizeof *h);
  h->width = png_get_image_width(png, info);
  h->height = png_get_image_height(png, info);
  h->color_type = png_get_color_type(png, info);
  h->bit_depth = png_get_bit_depth(png, info);
  if (png_get_PLTE(png, info, &palette, &num) != 0) {
    /* The header holds at most 256 palette entries, so a longer count is cut. */
    if (num > 256) num = 256;
    h->num_palette = num;
    for (i = 0; i < num; ++i) {
      h->palette[i * 3 + 0] = palette[i].red;
      h->palette[i * 3 + 1] = palette[i].green;
      h->palette[i * 3 + 2] = palette[i].blue;
    }
  }
  if (png_get_tRNS(png, info, &trans_alpha, &num, &trans_color) != 0) {
    if (h->color_type == PNG_COLOR_TYPE_PALETTE) {
      if (num > 256) num = 256;
      /* For a palette, tRNS gives one alpha byte per entry, starting from index 0. */
      if (num > 0 && trans_alpha) memcpy(h->trans_alpha, trans_alpha, (size_t)num);
      h->num_trans = num;
    } else {
      /* For grey or RGB the chunk names one transparent colour, recorded here only as present. */
      h->num_trans = 1;
    }
  }
  /* Only a positive gamma is kept; the field stays 0 otherwise. */
  if (png_get_gAMA_fixed(png, info, &gamma) != 0 && gamma > 0) h->gamma = (uint32_t)gamma;
}

static int run_decode(PngJob* job, void* ctx, QuarnPngBeginFn begin, QuarnPngRowFn row) {
  QuarnPngHeader header;
  size_t rowbytes;
  png_uint_32 y;
  int passes, p;

  if (setjmp(png_jmpbuf(job->png))) return -1;
  png_set_read_fn(job->png, job, read_data);
  read_header(job, &header);

  png_set_strip_16(job->png); /* the high byte of each 16-bit sample */
  /* With packing and the grey expansion, rows of 1, 2 or 4 bits become one byte per sample or
     index; palette rows stay indices. */
  png_set_packing(job->png);
  if (header.color_type == PNG_COLOR_TYPE_GRAY && header.bit_depth < 8)
    png_set_expand_gray_1_2_4_to_8(job->png);
  /* Adam7 gives 7 passes, a plain image 1. */
  passes = png_set_interlace_handling(job->png);
  png_read_update_info(job->png, job->info);
  header.row_color_type = png_get_color_type(job->png, job->info);
  header.row_channels = png_get_channels(job->png, job->info);
  /* After the transforms, any depth other than 8 is refused rather than handed to row in another
     layout. */
  if (png_get_bit_depth(job->png, job->info) != 8) png_error(job->png, "Unsupported PNG format");
  if (begin(ctx, &header) != 0) {
    put_message(job, "aborted");
    return -1;
  }
  /* A null row makes this a header-only read. */
  if (!row) return 0;

  rowbytes = png_get_rowbytes(job->png, job->info);
  if (passes > 1) {
    /* Interlaced rows are complete only after the last pass: decode the whole image first. */
    if (header.height > 0 && rowbytes > ((size_t)-1) / header.height)
      png_error(job->png, "PNG image is too large");
    /* The whole image is one buffer of rowbytes x height, a product checked against size_t
       overflow just before. */
    job->rows = (uint8_t*)malloc(rowbytes * header.height + 1);
    if (!job->rows) png_error(job->png, "Out of memory");
    for (p = 0; p < passes; ++p)
      for (y = 0; y < header.height; ++y)
        png_read_row(job->png, job->rows + (size_t)y * rowbytes, NULL);
    for (y = 0; y < header.height; ++y)
      row(ctx, y, job->rows + (size_t)y * rowbytes);
  } else {
    job->rows = (uint8_t*)malloc(rowbytes + 1);
    if (!job->rows) png_error(job->png, "Out of memory");
    for (y = 0; y < header.height; ++y) {
      png_read_row(job->png, job->rows, NULL);
      row(ctx, y, job->rows);
    }
  }
  return 0;
}

int QuarnPngDecode(const uint8_t* data, size_t size, void* ctx, QuarnPngBeginFn begin,
                   QuarnPngRowFn row, char* message, size_t message_size) {
  PngJob job;
  int rc;
  init_job(&job, message, message_size);
  job.data = data;
  job.size = size;
  job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, on_error, on_warning);
  if (job.png) job.info = png_create_info_struct(job.png);
  if (!job.png || !job.info) {
    /* Passes null when the read struct was not made; when it was made but the info struct was not,
       only the read struct is freed. */
    png_destroy_read_struct(job.png ? &job.png : NULL, NULL, NULL);
    put_message(&job, "Out of memory");
    return -1;
  }
  rc = run_decode(&job, ctx, begin, row);
  /* Runs after a normal return and after a jump alike; job.rows is null unless it was allocated,
     and free of null does nothing. */
  png_destroy_read_struct(&job.png, &job.info, NULL);
  free(job.rows);
  return rc;
}

static void write_data(png_structp png, png_bytep bytes, size_t count) {
  PngJob* job = (PngJob*)png_get_io_ptr(png);
  /* The first block is 4096 bytes and then doubles; a failed growth becomes a libpng error. */
  if (QuarnOutputBlockReserve(&job->out, count, 4096) != 0) png_error(png, "Out of memory");
  memcpy(job->out.data + job->out.size, bytes, count);
  job->out.size += count;
}

/* The output is memory, so there is nothing to flush. */
static void flush_data(png_structp png) {
  (void)png;
}

static int run_encode(PngJob* job, uint32_t width, uint32_t height, int with_alpha, void* ctx,
                      QuarnPngSourceRowFn source_row) {
  png_uint_32 y;
  if (setjmp(png_jmpbuf(job->png))) return -1;
  png_set_write_fn(job->png, job, write_data, flush_data);
  png_set_IHDR(job->png, job->info, width, height, 8,
               with_alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(job->png, job->info);
  /* Set after the header is written, so the rows from source_row are read as B, G, R (and A) and
     stored in PNG's R, G, B order. */
  png_set_bgr(job->png);
  for (y = 0; y < height; ++y)
    png_write_row(job->png, source_row(ctx, y));
  png_write_end(job->png, job->info);
  return 0;
}

int QuarnPngEncode(uint32_t width, uint32_t height, int with_alpha, void* ctx,
                   QuarnPngSourceRowFn source_row, uint8_t** out, size_t* out_size, char* message,
                   size_t message_size) {
  PngJob job;
  int rc;
  init_job(&job, message, message_size);
  *out = NULL;
  *out_size = 0;
  job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, on_error, on_warning);
  if (job.png) job.info = png_create_info_struct(job.png);
  if (!job.png || !job.info) {
    png_destroy_write_struct(job.png ? &job.png : NULL, NULL);
    put_message(&job, "Out of memory");
    return -1;
  }
  rc = run_encode(&job, width, height, with_alpha, ctx, source_row);
  png_destroy_write_struct(&job.png, &job.info);
  return QuarnOutputBlockTake(&job.out, rc, out, out_size);
}

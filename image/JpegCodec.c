/*
 * Wraps libjpeg's decoder and encoder behind calls that return 0 or -1 with a message. Each public
 * call builds a JpegJob on its stack, whose error manager turns library errors into a longjmp back
 * to the setjmp in run_decode or run_encode. The caller then destroys whatever the job records as
 * created and frees its buffers. Decoding writes rows straight into the caller's target and
 * converts CMYK here; encoding pulls rows from a callback and grows a QuarnOutputBlock through a
 * custom destination manager.
 */
#include "image/JpegCodec.h"

#include "image/OutputBlock.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jerror.h>
#include <jpeglib.h>

/* Everything a decode or encode changes lives here, in memory, so that it is still valid after
   the error handler jumps back to the setjmp point. */
typedef struct JpegJob {
  /* Keeping the error manager first lets every callback cast cinfo->err back to the whole JpegJob. */
  struct jpeg_error_mgr err; /* first: the library hands it back as cinfo->err */
  jmp_buf jump;
  struct jpeg_progress_mgr progress;
  int max_scans;
  struct jpeg_decompress_struct d;
  struct jpeg_compress_struct c;
  int have_d, have_c;
  uint8_t* cmyk_row;
  struct jpeg_destination_mgr dest;
  QuarnOutputBlock out;
  char* message;
  size_t message_size;
} JpegJob;

static void put_message(JpegJob* job, const char* text) {
  if (job->message_size > 0) snprintf(job->message, job->message_size, "%s", text);
}

static void on_error_exit(j_common_ptr cinfo) {
  JpegJob* job = (JpegJob*)cinfo->err;
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  put_message(job, text);
  /* Jumps back to the active run_decode or run_encode; the library's default handler would end the
     process instead. */
  longjmp(job->jump, 1);
}

static void on_output_message(j_common_ptr cinfo) {
  (void)cinfo;
}

/* Called between the steps of a decode: stops it once it reaches a scan past the limit. */
static void on_progress(j_common_ptr cinfo) {
  JpegJob* job = (JpegJob*)cinfo->err;
  /* input_scan_number counts the scans read so far; the monitor is installed only for a full
     decode, so the cast to a decompress object holds. */
  if (((j_decompress_ptr)cinfo)->input_scan_number > job->max_scans) {
    put_message(job, "Too many scans");
    longjmp(job->jump, 1);
  }
}

static void init_job(JpegJob* job, char* message, size_t message_size) {
  /* Zeroing makes have_d, have_c, cmyk_row and the output block start empty, so cleanup after an
     early failure frees nothing that was not made. */
  memset(job, 0, sizeof *job);
  job->message = message;
  job->message_size = message_size;
  put_message(job, "");
  jpeg_std_error(&job->err);
  job->err.error_exit = on_error_exit;
  job->err.output_message = on_output_message;
}

/* This is a rounded product on a 0 to 255 scale: 128 and 200 give (25600 + 127) / 255 = 100. */
static uint8_t mul255(unsigned a, unsigned b) {
  return (uint8_t)((a * b + 127) / 255);
}

/* One row of C, M, Y, K into B, G, R (and 255 when bytes_per_pixel is 4). */
static void cmyk_to_bgr(const uint8_t* src, uint8_t* dst, uint32_t width, int bytes_per_pixel,
                        int inverted) {
  uint32_t x;
  for (x = 0; x < width; ++x, src += 4, dst += bytes_per_pixel) {
    /* What is left of each colour: the stored value when inverted, else its complement. */
    unsigned c = inverted ? src[0] : 255u - src[0];
    unsigned m = inverted ? src[1] : 255u - src[1];
    unsigned y = inverted ? src[2] : 255u - src[2];
    unsigned k = inverted ? src[3] : 255u - src[3];
    /* Example without an Adobe marker: C 0, M 255, Y 255 and K 0 leave c 255, m 0, y 0 and k 255,
       giving B 0, G 0, R 255, pure red. */
    dst[0] = mul255(y, k);
    dst[1] = mul255(m, k);
    dst[2] = mul255(c, k);
    if (bytes_per_pixel == 4) dst[3] = 255;
  }
}

/* Reads the header and, with a target, the rows. */
static int run_decode(JpegJob* job, const uint8_t* data, size_t size, const QuarnJpegTarget* target,
                      uint32_t* width, uint32_t* height) {
  struct jpeg_decompress_struct* d = &job->d;
  int cmyk;
  if (setjmp(job->jump)) return -1;
  d->err = &job->err;
  jpeg_create_decompress(d);
  /* Set only after creation, so that decode destroys the object just when it exists. */
  job->have_d = 1;
  jpeg_mem_src(d, data, (unsigned long)size);
  jpeg_read_header(d, TRUE);
  if (width) *width = d->image_width;
  if (height) *height = d->image_height;
  /* Without a target only the size is wanted (QuarnJpegReadSize), and the work stops after the
     header. */
  if (!target) return 0;

  job->max_scans = target->max_scans;
  job->progress.progress_monitor = on_progress;
  d->progress = &job->progress;
  cmyk = d->jpeg_color_space == JCS_CMYK || d->jpeg_color_space == JCS_YCCK;
  /* The library turns YCCK into CMYK; every other space is asked for directly as libjpeg-turbo's
     extended B, G, R or B, G, R, A. */
  d->out_color_space = cmyk ? JCS_CMYK : target->bytes_per_pixel == 4 ? JCS_EXT_BGRA : JCS_EXT_BGR;
  jpeg_start_decompress(d);
  if (cmyk) {
    /* Kept in the job so that decode frees it even when an error jumps out of the loop. */
    job->cmyk_row = (uint8_t*)malloc((size_t)d->output_width * 4);
    if (!job->cmyk_row) ERREXIT(d, JERR_OUT_OF_MEMORY);
  }
  while (d->output_scanline < d->output_height) {
    /* The destination row is taken from output_scanline before the read advances it. */
    uint8_t* out = target->top + (ptrdiff_t)d->output_scanline * target->pitch;
    JSAMPROW row = cmyk ? job->cmyk_row : out;
    if (jpeg_read_scanlines(d, &row, 1) != 1) break;
    if (cmyk)
      cmyk_to_bgr(job->cmyk_row, out, d->output_width, target->bytes_per_pixel,
                  d->saw_Adobe_marker);
  }
  jpeg_finish_decompress(d);
  return 0;
}

static int decode(const uint8_t* data, size_t size, const QuarnJpegTarget* target, uint32_t* width,
                  uint32_t* height, char* message, size_t message_size) {
  JpegJob job;
  int rc;
  init_job(&job, message, message_size);
  /* Empty input is refused with its own message before the library is set up. */
  if (size == 0) {
    put_message(&job, "Empty input file");
    return -1;
  }
  rc = run_decode(&job, data, size, target, width, height);
  if (job.have_d) jpeg_destroy_decompress(&job.d);
  free(job.cmyk_row);
  return rc;
}

int QuarnJpegReadSize(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height,
                      char* message, size_t message_size) {
  return decode(data, size, NULL, width, height, message, message_size);
}

int QuarnJpegDecode(const uint8_t* data, size_t size, const QuarnJpegTarget* target, char* message,
                    size_t message_size) {
  return decode(data, size, target, NULL, NULL, message, message_size);
}

/* The library writes into the free part of the output block; a full block grows. */
static void dest_grow(j_compress_ptr c) {
  JpegJob* job = (JpegJob*)c->err;
  /* Used as init_destination and after each full block: it reserves at least one more byte (64 KiB
     for the first block) and points the library at the free tail. The pointer is recomputed
     because realloc may move the data. */
  if (QuarnOutputBlockReserve(&job->out, 1, 65536) != 0) ERREXIT(c, JERR_OUT_OF_MEMORY);
  job->dest.next_output_byte = job->out.data + job->out.size;
  job->dest.free_in_buffer = job->out.capacity - job->out.size;
}

static boolean dest_empty(j_compress_ptr c) {
  JpegJob* job = (JpegJob*)c->err;
  job->out.size = job->out.capacity; /* the library hands the whole block over when it is full */
  dest_grow(c);
  return TRUE;
}

static void dest_term(j_compress_ptr c) {
  JpegJob* job = (JpegJob*)c->err;
  /* The bytes written are the capacity less what the library left free. */
  job->out.size = job->out.capacity - job->dest.free_in_buffer;
}

static int run_encode(JpegJob* job, uint32_t width, uint32_t height, int quality, void* ctx,
                      QuarnJpegSourceRowFn source_row) {
  struct jpeg_compress_struct* c = &job->c;
  if (setjmp(job->jump)) return -1;
  c->err = &job->err;
  jpeg_create_compress(c);
  job->have_c = 1;
  job->dest.init_destination = dest_grow;
  job->dest.empty_output_buffer = dest_empty;
  job->dest.term_destination = dest_term;
  c->dest = &job->dest;
  c->image_width = width;
  c->image_height = height;
  c->input_components = 3;
  c->in_color_space = JCS_EXT_BGR;
  /* jpeg_set_defaults reads in_color_space, so the input format must be set before it. */
  jpeg_set_defaults(c);
  jpeg_set_quality(c, quality, TRUE);
  jpeg_start_compress(c, TRUE);
  while (c->next_scanline < c->image_height) {
    JSAMPROW row = (JSAMPROW)source_row(ctx, c->next_scanline);
    jpeg_write_scanlines(c, &row, 1);
  }
  jpeg_finish_compress(c);
  return 0;
}

int QuarnJpegEncode(uint32_t width, uint32_t height, int quality, void* ctx,
                    QuarnJpegSourceRowFn source_row, uint8_t** out, size_t* out_size, char* message,
                    size_t message_size) {
  JpegJob job;
  int rc;
  init_job(&job, message, message_size);
  *out = NULL;
  *out_size = 0;
  rc = run_encode(&job, width, height, quality, ctx, source_row);
  if (job.have_c) jpeg_destroy_compress(&job.c);
  return QuarnOutputBlockTake(&job.out, rc, out, out_size);
}

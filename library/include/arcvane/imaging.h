/*
 * Arcvane image library: the C interface the viewer (and any other caller) uses.
 *
 * Status conventions:
 *   - entries the viewer calls return 1 for success and 0 or a negative value for failure;
 *   - why a read or write failed is the library's last error, one of the error codes below
 *     (0 = success), set by these entries only: the codecs under them return their codes and keep
 *     no state.
 * Blocks handed to the caller are released with free(). The settings and the buffers the library keeps
 * are process-wide, so these entries run on one thread at a time; the last error is kept per thread.
 * Callers that decode or encode on several threads at once use the C++ interface of arcvane/image.hpp.
 */
#ifndef ARCVANE_IMAGING_H
#define ARCVANE_IMAGING_H

#include <stdint.h>

// Everything declared here is the library's public interface, exported from the shared library.
#pragma GCC visibility push(default)

#ifdef __cplusplus
extern "C" {
#endif

/* Library error codes; each is also the index of its fixed message. */
enum {
    IMG_NO_ERROR = 0,
    IMG_ERR_CORRUPT_OR_INVALID_FORMAT = 1,
    IMG_ERR_BITS_PER_PIXEL = 2,
    IMG_ERR_MEMORY = 3,
    IMG_ERR_IMAGE_SIZE = 4,
    IMG_ERR_BITMAP_HANDLE = 5,
    IMG_ERR_WINDOWS_API = 6,
    IMG_ERR_FILE_OPEN = 7,
    IMG_ERR_FORMAT_OPTION = 8,
    IMG_ERR_IMAGE_POINTER = 9,
    IMG_ERR_FILE_EXTENSION = 10,
    IMG_ERR_FILE_READ = 11,
    IMG_ERR_FILE_WRITE = 12,
    IMG_ERR_GEOTIFF_POINTER = 13,
    IMG_ERR_BACKGROUND_UNDEFINED = 14,
    IMG_ERR_BACKGROUND_TOO_SMALL = 15,
    IMG_ERR_CORRUPT_FILE = 16,
    IMG_ERROR_COUNT = 17
};

/*
 * read_image_file result when the file was handed to one of the raster format readers and no
 * picture came back (the reader failed, the extension has no reader, or it is a TIFF name, which
 * the viewer reads itself). get_last_error() then holds the reader's error code.
 */
#define IMG_READ_NO_PICTURE (-90)

/*
 * write_image_file result when the SGI (6) or Targa (7) writer failed and no file was written;
 * get_last_error() then holds the writer's error code.
 */
#define IMG_WRITE_FAILED (-91)

/*
 * write_image_file result when the output name, with the extension the format code may append and
 * the terminating NUL, would take more than 4096 bytes; nothing is written.
 */
#define IMG_WRITE_NAME_TOO_LONG (-92)

/* Type-8 data kinds. */
#define TYPE8_KIND_UNCOMPRESSED 0
#define TYPE8_KIND_FACSIMILE 1

/* Format codes of write_image_file. */
enum {
    IMG_FORMAT_WSQ = 1,
    IMG_FORMAT_BMP = 2,
    IMG_FORMAT_TIF = 3,
    IMG_FORMAT_PNG = 4,
    IMG_FORMAT_JPG = 5,
    IMG_FORMAT_SGI = 6,
    IMG_FORMAT_TGA = 7,
    IMG_FORMAT_JP2 = 8,
    IMG_FORMAT_JPC = 9,
    IMG_FORMAT_PBM = 10,
    IMG_FORMAT_PGM = 11,
    IMG_FORMAT_PPM = 12
};

/* ---- reading and writing image files (planar RGB: R plane, G plane, B plane; rows top first) ---- */

/* 1 on success; 8 when the name has no '.'; negative on failure (width/height 0, pixels NULL).
 * The pixel buffer stays the library's until the same kind of file is read again. */
int read_image_file(const char *file_name, int *width, int *height, unsigned char **pixels);

/* 1 on success (codes 2 to 5 write nothing: the viewer writes those formats); 0 for an unknown format
 * code; negative on failure: the encoder's or the file write's status, IMG_WRITE_FAILED or
 * IMG_WRITE_NAME_TOO_LONG. The format's extension is appended unless the name already ends in it. */
int write_image_file(const char *file_name, int format, int width, int height, const unsigned char *pixels);

/* ---- WSQ in memory (gray pixels, rows top first); every returned block belongs to the caller ---- */

int wsq_encode_to_memory(const unsigned char *pixels, int width, int height, double bitrate, int ppi,
                         const char *comment, unsigned char **stream, int *length);
int wsq_decode_from_memory(const unsigned char *stream, int length, unsigned char **pixels,
                           int *width, int *height, int *ppi, char **comment);

/* ---- ANSI/NIST Type-8 signature data ---- */

/* Gray images (0 black, 255 white) owned by the library until the next decode of the same kind. */
unsigned char *type8_decode_uncompressed(const unsigned char *data, int length, int width, int height);
unsigned char *type8_decode_facsimile(const unsigned char *data, int length, int width, int height);
/* The output block stays the library's; it is released by the next call of the same encoder. */
int type8_encode_uncompressed(const unsigned char *gray, int width, int height, unsigned char **output, int *length);
int type8_encode_facsimile(const unsigned char *gray, int width, int height, unsigned char **output, int *length);

/* ---- last error ---- */

void set_last_error(int code);
int get_last_error(void);
void get_last_error_message(const char **message);

/* ---- settings ---- */

void set_wsq_bitrate(double bitrate);
double get_wsq_bitrate(void);
void set_wsq_ppi(int ppi);
int get_wsq_ppi(void);
void set_wsq_comment(const char *comment);
const char *get_wsq_comment(void);
int get_wsq_implementation_number(void);
void set_type8_params(int width, int height, int kind);

/* ---- whole-file helpers (negative status on failure, message on stderr) ---- */

int64_t filesize(const char *file_name);
/* 0 on success; *data is a new block of exactly the file's size, owned by the caller. */
int read_raw_from_filesize(const char *file_name, unsigned char **data, int64_t *size);
/* 0 on success; the file is created or truncated. */
int write_raw_from_memsize(const char *file_name, const unsigned char *data, int64_t size);

#ifdef __cplusplus
}
#endif

#pragma GCC visibility pop

#endif

/*
 * Zelvane: a charcoal effect for BMP files.
 *
 * Every colour becomes the inverted gray of its weighted brightness:
 * blue, green and red each become 255 - trunc(B*0.11 + G*0.59 + R*0.3),
 * in binary64 with every operation rounded and the sum grouped
 * (B*0.11 + G*0.59) + R*0.3, the same on every platform.
 *
 * Three common uses:
 *
 *   A file:    ZvStatus s = ZvCharcoalFile("in.bmp", "out.bmp", NULL);
 *     Reads the BMP at the first path and writes its charcoal to the second
 *     (they may be the same file). The output is written to a temporary
 *     file beside it and renamed into place once complete, so that on any
 *     failure it is as it was. Paths are the system's own bytes on POSIX
 *     and UTF-8 on Windows (ZvCharcoalFileW: UTF-16 everywhere).
 *
 *   A buffer:  ZvCharcoalMemory(bmp, bmpSize, out, outCapacity, &outSize, NULL);
 *     The same bytes the file call writes, into memory; `out` may be `bmp`
 *     itself. The output is never longer than the input. On failure nothing
 *     is written (but after a stop).
 *
 *   Pixels:    ZvCharcoalPixels(rows, width, height, stride, ZV_RGBA32, NULL);
 *     A picture the host already holds, decoded, changed in place: every
 *     colour gets what it would get in a BMP; alpha and padding are kept.
 *
 *   And a stream of unknown length (a pipe, a socket): ZvCharcoalStream,
 *   through two callbacks, in bounded memory.
 *
 * Each call returns ZV_OK or a ZvStatus saying why not (ZvStatusText gives
 * it in words). Every call is safe from any number of threads at once,
 * keeps nothing that changes a later call (only idle workers, see
 * ZvOptions.threads), prints nothing and lets no C++ exception out. A NULL
 * ZvOptions means the defaults.
 *
 * BMPCharcoal(inputPath, outputPath), the library's first call, is the file
 * call for hosts that want its fixed messages and results:
 *   reads the BMP at inputPath, replaces every colour it stores (3-byte,
 *   16-bit and 32-bit pixels, or the colour table of a 1, 2, 4 or 8-bit
 *   image; plain, RLE4, RLE8, RLE24 or OS/2 Huffman 1D) by 255 minus the
 *   truncated weighted brightness 0.11 B + 0.59 G + 0.3 R (binary64,
 *   summed blue + green first) in each channel, and writes the result to
 *   outputPath. Everything else in the file (headers, any extra header bytes, masks or gap before
 *   the pixels, row padding, alpha, indices, compressed streams) is kept;
 *   biSizeImage of an uncompressed image is set to the size of the pixel
 *   array, and a bfSize past the output's end (bytes after the picture,
 *   which are dropped) to the output's length.
 *
 * Its paths are NUL-terminated UTF-16 strings (ZvWideChar). Each is converted
 * to the system's narrow encoding just before it is opened (UTF-8 on POSIX,
 * the ANSI code page on Windows); a path that cannot be converted without
 * losing characters is never opened under another name, it fails to open.
 * The two paths may name the same file.
 *
 * The call prints exactly one line on standard output and returns:
 *
 *   999  "Charcoal effect applied and saved to output.bmp\n"
 *        (the text is fixed, whatever outputPath is)
 *   1    "Failed to open input file.\n"    input null, missing or unreadable
 *   1    "Input file is not a supported BMP.\n"
 *   1    "Failed to read input file.\n"    file shorter than its headers say,
 *                                          read error, or out of memory
 *   1    "Failed to open output file.\n"   output null or cannot be created
 *   1    "Failed to write output file.\n"  write, flush, close or rename failed
 *
 * On every failure no output file is created or changed: the output is
 * written to a temporary file beside it and renamed over it only when
 * complete. The call keeps nothing that changes a later call and is safe to
 * call from several threads at once on different output files.
 */
#ifndef ZELVANE_H
#define ZELVANE_H

#include <stddef.h>
#include <stdint.h>

/* ZELVANE_VERSION_MAJOR, _MINOR and _PATCH, from the build. */
#include "zelvane_version.h"

#if defined(_WIN32)
#include <wchar.h>
/* On Windows wchar_t is already the 16-bit UTF-16 unit hosts pass. */
typedef wchar_t ZvWideChar;
#elif defined(__cplusplus)
typedef char16_t ZvWideChar;
#else
#include <uchar.h>
typedef char16_t ZvWideChar;
#endif

/* Exported only while the library itself is being built (ZELVANE_BUILDING),
 * imported by everyone else; a program that links the static library
 * defines ZELVANE_STATIC (its CMake package and pkg-config file do), which
 * drops both. */
#if defined(ZELVANE_STATIC)
#define ZELVANE_API
#elif defined(_WIN32)
#if defined(ZELVANE_BUILDING)
#define ZELVANE_API __declspec(dllexport)
#else
#define ZELVANE_API __declspec(dllimport)
#endif
#elif defined(ZELVANE_BUILDING) && defined(__GNUC__)
#define ZELVANE_API __attribute__((visibility("default")))
#else
#define ZELVANE_API
#endif

/* The calling convention of every call but BMPCharcoal, and of the
 * callbacks: fixed, whatever the host compiles with by default. */
#if defined(_WIN32) && !defined(_WIN64)
#define ZELVANE_CALL __cdecl
#else
#define ZELVANE_CALL
#endif

#define ZELVANE_SUCCESS 999
#define ZELVANE_FAILURE 1

/* ---- Statuses --------------------------------------------------------
 *
 * Fixed for good: a number keeps its meaning in every later version, and
 * new ones are only added. They come in groups, so that a host can tell a
 * file that is broken from a real BMP this library does not take:
 *
 *     0        ZV_OK
 *     1 -  99  the call itself: its arguments, memory, a stop
 *   100 - 199  the paths: missing, not convertible, cannot be opened
 *   200 - 299  the input is damaged: not a BMP, or one whose headers,
 *              fields, masks, offsets or stream are broken, or cut short
 *   300 - 399  the input is a real BMP in a form not supported (JPEG or PNG
 *              inside, CMYK, other compressions, 64 bits per pixel)
 *   400 - 499  reading or writing failed
 */
typedef int32_t ZvStatus;

#define ZV_OK 0

#define ZV_BAD_ARGUMENT 1 /* a null pointer, sizes that do not fit, overlap */
#define ZV_OUT_OF_MEMORY 2
#define ZV_STOPPED 3 /* the options' stop flag was set */

#define ZV_INPUT_PATH_MISSING 100
/* A path that names no file the system can open, never replaced by a look-alike:
 * invalid UTF-8 given to ZvCharcoalFile on Windows, an unpaired surrogate given
 * to ZvCharcoalFileW on POSIX, and for BMPCharcoal a UTF-16 path with a
 * character the narrow encoding lacks (the ANSI code page on Windows). */
#define ZV_INPUT_PATH_ENCODING 101
#define ZV_INPUT_OPEN 102
#define ZV_INPUT_NOT_REGULAR 103 /* a folder, a device, a FIFO */
#define ZV_OUTPUT_PATH_MISSING 150
#define ZV_OUTPUT_PATH_ENCODING 151 /* as ZV_INPUT_PATH_ENCODING, for the output */
#define ZV_OUTPUT_OPEN 152

#define ZV_NOT_BMP 200
#define ZV_HEADER_SIZE 201
#define ZV_HEADER_FIELD 202
#define ZV_BIT_COUNT 203
#define ZV_CORE_BIT_COUNT 204
#define ZV_COMPRESSION_BIT_COUNT 205
#define ZV_COMPRESSED_SIZE 206
#define ZV_COMPRESSED_RUN 207
#define ZV_DIMENSIONS 208
#define ZV_TOO_LARGE 209
#define ZV_PIXEL_OFFSET 210
#define ZV_MASK_SHAPE 211
#define ZV_MASK_RANGE 212
#define ZV_MASK_OVERLAP 213
#define ZV_COLOUR_TABLE 214
#define ZV_PROFILE 215
#define ZV_TRUNCATED 216    /* shorter than its headers say */
#define ZV_STREAM_ENDED 217 /* a stream (ZvCharcoalStream) ended inside the picture */

#define ZV_UNSUPPORTED_COMPRESSION 300
#define ZV_UNSUPPORTED_BIT_COUNT 301

#define ZV_READ_ERROR 400
#define ZV_WRITE_ERROR 401

#define ZV_STATUS_IS_DAMAGED(s) ((s) >= 200 && (s) <= 299)
#define ZV_STATUS_IS_UNSUPPORTED(s) ((s) >= 300 && (s) <= 399)

/* Which of the two ends a status concerns, to name the file at fault: the
 * input for its paths, its content and reading it; the output for its paths
 * and writing it; none for the call's own arguments. Running out of memory
 * is the input's (a call needs memory for what it reads, never for a
 * particular output), and a stop the output's, since a stopped file call
 * is an output not written. */
#define ZV_SUBJECT_NONE 0
#define ZV_SUBJECT_INPUT 1
#define ZV_SUBJECT_OUTPUT 2

/* ---- Options ---------------------------------------------------------
 *
 * Zero the whole struct, then set `size` to sizeof(ZvOptions) as the host
 * compiles it and the fields it wants (memset, or = {0} and then .size):
 * fields a later header adds are then zero, their defaults. Later
 * versions only add fields at the end: a library reads the fields the
 * host's size covers and takes the defaults for the rest, and it takes a
 * larger size from a newer host as long as the bytes past what it knows
 * are all zero (else ZV_BAD_ARGUMENT, as is a size too small to hold
 * `size` itself). NULL options are the defaults.
 */
typedef struct ZvOptions {
  size_t size;
  /* 0: as many threads as pay for the picture (where the process may use
   * more than one processor, a file of 1 MiB or more on four; a buffer or
   * pixels of 1 MiB or more on one for every 1 MiB, up to eight and
   * ZvProcessorCount()); 1: the calling thread alone; N: at most N, and
   * never more than 16. No thread touches a call's memory or runs a host
   * callback after the call returns, and a call's result never depends on
   * another's. On POSIX systems the threads beside the caller's are the
   * library's workers, started by the first call that wants them and kept
   * for the next (at most 15, every signal blocked on them): after its
   * share of a call a worker spins for at most half a millisecond, watching
   * for the next call, then sleeps until a call wakes it; they end when the
   * library is unloaded or the process exits. A child of fork(), at any
   * moment of any call, has none of them and starts its own if it calls.
   * On Windows they are the threads of the process's default thread pool:
   * a call cancels what of its work has not begun and waits for the rest
   * before it returns, so that none of the DLL's code runs on them between
   * calls and FreeLibrary may unload it whenever no call is running. A
   * file call may also start one thread of its own, a writer, which has
   * ended before it returns. */
  unsigned threads;
  /* A flag another thread (with an atomic store, e.g. __atomic_store_n or
   * InterlockedExchange) or a signal handler (an int is what sig_atomic_t
   * is on every platform the library builds for) sets to non-zero to stop
   * the call: it then ends soon with ZV_STOPPED.
   * A stopped file call leaves its output as it was; a stopped memory or
   * pixel call may have written part of its output. NULL: never stopped. */
  const volatile int* stop;
  /* ZvCharcoalFile and ZvCharcoalFileW only, for programs that serve
   * pipes: ZV_STANDARD_INPUT reads the process's standard input in place
   * of inputPath (then unused; a regular file there is measured as a named
   * one), ZV_STANDARD_OUTPUT writes standard output in place of outputPath
   * (written directly: what was written before a failure stays). Any
   * other bit is ZV_BAD_ARGUMENT. */
  unsigned flags;
  /* Where, if not NULL, a call stores the system's error code (errno's
   * numbering) behind a failure to open, read or write, or 0 where there
   * is none: the "No such file or directory" after "cannot open". */
  int* systemError;
} ZvOptions;

#define ZV_STANDARD_INPUT 1u
#define ZV_STANDARD_OUTPUT 2u

/* ---- Pixel formats, bytes in memory order ---------------------------- */
typedef enum ZvPixelFormat {
  ZV_BGR24 = 1,  /* blue, green, red */
  ZV_RGB24 = 2,  /* red, green, blue */
  ZV_BGRA32 = 3, /* blue, green, red, alpha */
  ZV_RGBA32 = 4, /* red, green, blue, alpha */
  ZV_ARGB32 = 5, /* alpha, red, green, blue */
  ZV_ABGR32 = 6, /* alpha, blue, green, red */
  ZV_GRAY8 = 7,  /* one gray value v, taken as the colour (v, v, v) */
  /* Not a format: makes the type as wide as an int in every compiler, so
   * that any number a host passes is one of its values. */
  ZV_PIXEL_FORMAT_FORCE_INT = 0x7FFFFFFF
} ZvPixelFormat;

/* ---- Streams ---------------------------------------------------------
 *
 * Reads at most n bytes into buf: returns how many (fewer is fine), 0 at
 * the end, negative on failure. */
typedef ptrdiff_t(ZELVANE_CALL* ZvReadFn)(void* context, void* buf, size_t n);
/* Takes all n bytes: returns 0, or anything else on failure. */
typedef int(ZELVANE_CALL* ZvWriteFn)(void* context, const void* data, size_t n);

#ifdef __cplusplus
extern "C" {
#endif

/* Returns ZELVANE_SUCCESS (999) or ZELVANE_FAILURE (1); see above. */
ZELVANE_API int32_t BMPCharcoal(const ZvWideChar* inputPath, const ZvWideChar* outputPath);

/* The reason for a status in words, e.g. "compression method is not
 * supported"; never NULL ("unknown status" for a number it does not know). */
ZELVANE_API const char* ZELVANE_CALL ZvStatusText(ZvStatus status);
/* ZV_SUBJECT_INPUT, ZV_SUBJECT_OUTPUT or ZV_SUBJECT_NONE (also for a number
 * it does not know). */
ZELVANE_API int ZELVANE_CALL ZvStatusSubject(ZvStatus status);
/* "MAJOR.MINOR.PATCH" of the library loaded, which may be newer than the
 * ZELVANE_VERSION_* the host was compiled with. */
ZELVANE_API const char* ZELVANE_CALL ZvVersion(void);

/* The file call: BMPCharcoal's guarantees (the temporary file renamed into
 * place, a replaced file's owner, mode, links and attributes kept, a sync
 * only when the output replaces the input), without printing. POSIX: the
 * paths are used as the bytes they are. Windows: they are UTF-8, opened
 * through the wide functions; invalid UTF-8 is ZV_*_PATH_ENCODING. */
ZELVANE_API ZvStatus ZELVANE_CALL ZvCharcoalFile(const char* inputPath, const char* outputPath,
                                                 const ZvOptions* options);
/* The same with NUL-terminated UTF-16 paths: on Windows used as they are;
 * on POSIX converted to UTF-8, where an unpaired surrogate is
 * ZV_*_PATH_ENCODING, never a replacement character. */
ZELVANE_API ZvStatus ZELVANE_CALL ZvCharcoalFileW(const ZvWideChar* inputPath,
                                                  const ZvWideChar* outputPath,
                                                  const ZvOptions* options);

/* A BMP file of inputSize bytes at `input` into `output`, which holds
 * outputCapacity bytes: the bytes ZvCharcoalFile would write, of which
 * *outputSize (if not NULL) gets the count. Bytes after the picture are
 * dropped, so the output is never longer than the input, and an
 * outputCapacity of inputSize always does. `output` may be `input` (in
 * place); any other overlap is ZV_BAD_ARGUMENT. A capacity too small for
 * this picture is ZV_BAD_ARGUMENT, with the size needed in *outputSize.
 * On every failure but ZV_STOPPED nothing is written to `output`. */
ZELVANE_API ZvStatus ZELVANE_CALL ZvCharcoalMemory(const void* input, size_t inputSize,
                                                   void* output, size_t outputCapacity,
                                                   size_t* outputSize, const ZvOptions* options);

/* A BMP read through `read` and written through `write`, in bounded memory
 * (a few hundred KiB), on the calling thread. The headers are read and
 * checked before anything is written; a stream that ends inside the picture
 * is ZV_STREAM_ENDED, a read failure ZV_READ_ERROR, a write failure
 * ZV_WRITE_ERROR. What was written before a failure stays written: the
 * output has no old self to keep. */
ZELVANE_API ZvStatus ZELVANE_CALL ZvCharcoalStream(ZvReadFn read, void* readContext,
                                                   ZvWriteFn write, void* writeContext,
                                                   const ZvOptions* options);

/* Decoded pixels, in place: `height` rows of `width` pixels of `format`;
 * row y (0 is the row `pixels` points at) starts at
 * (char*)pixels + y * stride, so a negative stride walks up through memory
 * (a bottom-up picture given by its top row). |stride| may exceed a row;
 * the bytes past it, and alpha, are never touched. A width or height of 0
 * is an empty picture: ZV_OK. NULL pixels, |stride| shorter than a row,
 * rows that reach past the address space or an unknown format are
 * ZV_BAD_ARGUMENT, with nothing touched. */
ZELVANE_API ZvStatus ZELVANE_CALL ZvCharcoalPixels(void* pixels, uint32_t width, uint32_t height,
                                                   ptrdiff_t stride, ZvPixelFormat format,
                                                   const ZvOptions* options);

/* The processors this process may use: its CPU affinity, lowered to its
 * cgroup's CPU quota on Linux or its job object's CPU-rate cap on Windows;
 * at least 1. What `threads` = 0 is counted against (read by the library
 * when a call first may use threads), for a host that sizes a pool of its
 * own the same way. */
ZELVANE_API unsigned ZELVANE_CALL ZvProcessorCount(void);

#ifdef __cplusplus
}
#endif

#endif /* ZELVANE_H */

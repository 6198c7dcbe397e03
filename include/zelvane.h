/*
 * Zelvane: a charcoal effect for BMP files.
 *
 * One call, BMPCharcoal(inputPath, outputPath):
 *   reads the BMP at inputPath, replaces every colour it stores (3-byte,
 *   16-bit and 32-bit pixels, or the colour table of a 1, 2, 4 or 8-bit
 *   image, plain or RLE-compressed) by 255 minus the truncated weighted
 *   brightness 0.11 B + 0.59 G + 0.3 R (binary64, summed blue + green
 *   first) in each channel, and writes the result to outputPath. Everything
 *   else in the file (headers, any extra header bytes, masks or gap before
 *   the pixels, row padding, alpha, indices, compressed streams) is kept;
 *   biSizeImage of an uncompressed image is set to the size of the pixel
 *   array.
 *
 * Paths are NUL-terminated UTF-16 strings (ZvWideChar). Each is converted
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
 * complete. The call keeps no state and is safe to call from several threads
 * at once on different output files.
 */
#ifndef ZELVANE_H
#define ZELVANE_H

#include <stdint.h>

#if defined(_WIN32)
#  include <wchar.h>
/* On Windows wchar_t is already the 16-bit UTF-16 unit hosts pass. */
typedef wchar_t ZvWideChar;
#elif defined(__cplusplus)
typedef char16_t ZvWideChar;
#else
#  include <uchar.h>
typedef char16_t ZvWideChar;
#endif

/* Exported only while the library itself is being built (ZELVANE_BUILDING),
 * imported by everyone else; a static build defines ZELVANE_STATIC. */
#if defined(ZELVANE_STATIC)
#  define ZELVANE_API
#elif defined(_WIN32)
#  if defined(ZELVANE_BUILDING)
#    define ZELVANE_API __declspec(dllexport)
#  else
#    define ZELVANE_API __declspec(dllimport)
#  endif
#elif defined(ZELVANE_BUILDING) && defined(__GNUC__)
#  define ZELVANE_API __attribute__((visibility("default")))
#else
#  define ZELVANE_API
#endif

#define ZELVANE_SUCCESS 999
#define ZELVANE_FAILURE 1

#ifdef __cplusplus
extern "C" {
#endif

/* Returns ZELVANE_SUCCESS (999) or ZELVANE_FAILURE (1); see above. */
ZELVANE_API int32_t BMPCharcoal(const ZvWideChar* inputPath,
                                const ZvWideChar* outputPath);

#ifdef __cplusplus
}
#endif

#endif /* ZELVANE_H */

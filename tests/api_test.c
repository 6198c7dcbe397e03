/* The public C interface from a C host, through the shared library: every
 * call, the statuses of the named bad files in each of the file, memory
 * and stream forms, the bytes of good files the same in every form, pixels
 * of every format against a model of the formula computed here, the
 * arguments refused, stops and older options.
 *
 * Usage: api_test SCRATCH_DIR BAD_DIR GOOD_FILE...
 * (BAD_DIR holds manifest.txt.) Prints each failure; returns 1 if any. */
#if defined(__linux__)
#define _GNU_SOURCE /* sched_setaffinity */
#endif
#include <limits.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

#include "zelvane.h"

/* Counts the calls of Fail; main turns it into the exit status. */
static int failures = 0;

static void Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  fputs("FAILED: ", stdout);
  vprintf(format, args);
  fputs("\n", stdout);
  va_end(args);
  ++failures;
}

#define CHECK(cond, ...)            \
  do {                              \
    if (!(cond)) Fail(__VA_ARGS__); \
  } while (0)

/* ---- Files and bytes ---------------------------------------------------- */

typedef struct {
  unsigned char* data;
  size_t size;
} Bytes;

/* Null data means that the file could not be read; an empty file has non-null data and size 0. The
   caller frees the data. */
static Bytes ReadAll(const char* path) {
  Bytes b = {NULL, 0};
  FILE* f = fopen(path, "rb");
  if (!f) return b;
  size_t capacity = 1 << 16;
  b.data = malloc(capacity);
  for (size_t n; b.data && (n = fread(b.data + b.size, 1, capacity - b.size, f)) > 0;) {
    b.size += n;
    /* The buffer grows as soon as it is full: otherwise the next fread would be asked for 0 bytes,
       return 0 and look like the end of the file. */
    if (b.size == capacity) b.data = realloc(b.data, capacity *= 2);
  }
  fclose(f);
  return b;
}

static int WriteAll(const char* path, const Bytes* b) {
  FILE* f = fopen(path, "wb");
  if (!f) return 0;
  int ok = fwrite(b->data, 1, b->size, f) == b->size;
  /* fclose stands first so that it runs whether or not the write succeeded. */
  return fclose(f) == 0 && ok;
}

/* Tests by opening for reading, so a file that is there but unreadable counts as absent. */
static int Exists(const char* path) {
  FILE* f = fopen(path, "rb");
  if (f) fclose(f);
  return f != NULL;
}

static int Same(const Bytes* a, const unsigned char* data, size_t size) {
  /* Size 0 is settled before memcmp, which must not be given a null pointer even for no bytes. */
  return a->size == size && (size == 0 || memcmp(a->data, data, size) == 0);
}

/* The scratch directory, filled in by main before the first call of Scratch. */
static char scratch[4096];

/* Joins a name to the scratch directory. The result lives in one of four static buffers used in
   turn, so it stays valid through three more calls and is overwritten by the fourth. */
static const char* Scratch(const char* name) {
  static char paths[4][4200];
  static int next = 0;
  char* path = paths[next++ % 4];
  snprintf(path, sizeof paths[0], "%s/%s", scratch, name);
  return path;
}

static const char* BaseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

/* ASCII to the wide form: enough for the paths the build gives. */
static ZvWideChar* Widen(const char* ascii) {
  size_t n = strlen(ascii);
  ZvWideChar* wide = malloc((n + 1) * sizeof *wide);
  /* The loop runs to i == n so that the terminating zero is copied too. The cast to unsigned char
     keeps a byte of 0x80 or more from being sign-extended. */
  for (size_t i = 0; i <= n; ++i) wide[i] = (ZvWideChar)(unsigned char)ascii[i];
  return wide;
}

/* ---- Streams through the callbacks ------------------------------------ */

typedef struct {
  const unsigned char* data;
  size_t size, at, piece; /* piece: the most one read gives */
  int failAt;             /* a read at or past this offset fails; -1: never */
} Reader;

/* Gives the least of what is asked for, what is left and `piece`. At the end of the data that is
   0, which tells the library that the stream has ended; -1 reports a read error. */
static ptrdiff_t ZELVANE_CALL ReadPiece(void* context, void* buf, size_t n) {
  Reader* r = context;
  /* Only the offset where a read starts is compared, so a read that starts before failAt may carry
     on past it. */
  if (r->failAt >= 0 && r->at >= (size_t)r->failAt) return -1;
  size_t left = r->size - r->at;
  if (n > left) n = left;
  if (n > r->piece) n = r->piece;
  memcpy(buf, r->data + r->at, n);
  r->at += n;
  return (ptrdiff_t)n;
}

/* A fixed buffer that collects the output. `size` never exceeds `capacity`, and the owner frees
   `data`. */
typedef struct {
  unsigned char* data;
  size_t size, capacity;
  int fail;
} Writer;

static int ZELVANE_CALL WriteBytes(void* context, const void* data, size_t n) {
  Writer* w = context;
  /* Comparing with the room left, instead of adding n to size, cannot overflow. A write that does
     not fit is refused whole, so too much output shows up as a write error. */
  if (w->fail || n > w->capacity - w->size) return -1;
  memcpy(w->data + w->size, data, n);
  w->size += n;
  return 0;
}

/* Each call reads the input from its start and empties the writer, so one Writer serves several
   calls. Its `fail` flag is left as the caller set it. */
static ZvStatus Stream(const Bytes* in, size_t piece, Writer* w, const ZvOptions* options) {
  Reader r = {in->data, in->size, 0, piece, -1};
  w->size = 0;
  return ZvCharcoalStream(ReadPiece, &r, WriteBytes, w, options);
}

static uint32_t Le32At(const unsigned char* p) {
  /* Built byte by byte, so neither alignment nor the host's byte order matters: 36 00 00 00 gives
     54. The casts come before the shifts because a high byte shifted by 24 would not fit an int. */
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* A compressed stream (RLE8, RLE4, RLE24, Huffman 1D) whose size the header
 * does not state: 0, or no field for it. */
static int StatesNoStreamSize(const Bytes* in) {
  /* The compression field fills bytes 30 to 33 of the file, so a shorter input cannot be asked
     about it. */
  if (in->size < 34) return 0;
  const uint32_t infoSize = Le32At(in->data + 14);
  /* The info header starts at byte 14 and its compression field ends 20 bytes in; a smaller header
     has none. */
  if (infoSize < 20) return 0;
  const uint32_t compression = Le32At(in->data + 30);
  const unsigned bits = in->data[28] | in->data[29] << 8;
  /* Values 3 and 4 have two meanings each, told apart by the bit count: 3 is Huffman 1D only at 1
     bit, and 4 is RLE24 only at 24 bits. */
  const int compressed = compression == 1 || compression == 2 || (compression == 3 && bits == 1) ||
                         (compression == 4 && bits == 24);
  /* The image size fills bytes 34 to 37, the info header's 20 to 23. A header under 24 bytes or an
     input under 38 has no such field, which counts the same as a stated 0. */
  return compressed && (infoSize < 24 || in->size < 38 || Le32At(in->data + 34) == 0);
}

/* ---- Statuses ----------------------------------------------------------- */

typedef struct {
  ZvStatus status;
  int subject;
} KnownStatus;

/* Kept by hand: a status without a row here is not tested for its text, its subject or the
   uniqueness of its text. */
static const KnownStatus kStatuses[] = {
    {ZV_OK, ZV_SUBJECT_NONE},
    {ZV_BAD_ARGUMENT, ZV_SUBJECT_NONE},
    {ZV_OUT_OF_MEMORY, ZV_SUBJECT_INPUT},
    {ZV_STOPPED, ZV_SUBJECT_OUTPUT},
    {ZV_INPUT_PATH_MISSING, ZV_SUBJECT_INPUT},
    {ZV_INPUT_PATH_ENCODING, ZV_SUBJECT_INPUT},
    {ZV_INPUT_OPEN, ZV_SUBJECT_INPUT},
    {ZV_INPUT_NOT_REGULAR, ZV_SUBJECT_INPUT},
    {ZV_OUTPUT_PATH_MISSING, ZV_SUBJECT_OUTPUT},
    {ZV_OUTPUT_PATH_ENCODING, ZV_SUBJECT_OUTPUT},
    {ZV_OUTPUT_OPEN, ZV_SUBJECT_OUTPUT},
    {ZV_NOT_BMP, ZV_SUBJECT_INPUT},
    {ZV_HEADER_SIZE, ZV_SUBJECT_INPUT},
    {ZV_HEADER_FIELD, ZV_SUBJECT_INPUT},
    {ZV_BIT_COUNT, ZV_SUBJECT_INPUT},
    {ZV_CORE_BIT_COUNT, ZV_SUBJECT_INPUT},
    {ZV_COMPRESSION_BIT_COUNT, ZV_SUBJECT_INPUT},
    {ZV_COMPRESSED_SIZE, ZV_SUBJECT_INPUT},
    {ZV_COMPRESSED_RUN, ZV_SUBJECT_INPUT},
    {ZV_DIMENSIONS, ZV_SUBJECT_INPUT},
    {ZV_TOO_LARGE, ZV_SUBJECT_INPUT},
    {ZV_PIXEL_OFFSET, ZV_SUBJECT_INPUT},
    {ZV_MASK_SHAPE, ZV_SUBJECT_INPUT},
    {ZV_MASK_RANGE, ZV_SUBJECT_INPUT},
    {ZV_MASK_OVERLAP, ZV_SUBJECT_INPUT},
    {ZV_COLOUR_TABLE, ZV_SUBJECT_INPUT},
    {ZV_PROFILE, ZV_SUBJECT_INPUT},
    {ZV_TRUNCATED, ZV_SUBJECT_INPUT},
    {ZV_STREAM_ENDED, ZV_SUBJECT_INPUT},
    {ZV_UNSUPPORTED_COMPRESSION, ZV_SUBJECT_INPUT},
    {ZV_UNSUPPORTED_BIT_COUNT, ZV_SUBJECT_INPUT},
    {ZV_READ_ERROR, ZV_SUBJECT_INPUT},
    {ZV_WRITE_ERROR, ZV_SUBJECT_OUTPUT},
};
/* Works on true arrays only; for a pointer it would divide the pointer's own size. */
#define COUNT(a) (sizeof(a) / sizeof((a)[0]))

static void StatusesHaveTextsAndSubjects(void) {
  for (size_t i = 0; i < COUNT(kStatuses); ++i) {
    const char* text = ZvStatusText(kStatuses[i].status);
    CHECK(text && *text && strcmp(text, "unknown status") != 0, "status %d has no text",
          (int)kStatuses[i].status);
    CHECK(ZvStatusSubject(kStatuses[i].status) == kStatuses[i].subject, "status %d: subject %d",
          (int)kStatuses[i].status, ZvStatusSubject(kStatuses[i].status));
  }
  /* A reason shared by two statuses would tell a reader less than the
     number does. */
  for (size_t i = 0; i < COUNT(kStatuses); ++i) {
    for (size_t j = i + 1; j < COUNT(kStatuses); ++j) {
      CHECK(strcmp(ZvStatusText(kStatuses[i].status), ZvStatusText(kStatuses[j].status)) != 0,
            "statuses %d and %d have the same text: %s", (int)kStatuses[i].status,
            (int)kStatuses[j].status, ZvStatusText(kStatuses[i].status));
    }
  }
  const ZvStatus unknown[] = {-1, 4, 99, 104, 218, 302, 402, 999, INT32_MIN, INT32_MAX};
  for (size_t i = 0; i < COUNT(unknown); ++i) {
    const char* text = ZvStatusText(unknown[i]);
    CHECK(text && strcmp(text, "unknown status") == 0, "unknown status %d: text %s",
          (int)unknown[i], text ? text : "(null)");
    CHECK(ZvStatusSubject(unknown[i]) == ZV_SUBJECT_NONE, "unknown status %d has a subject",
          (int)unknown[i]);
  }
  CHECK(
      strcmp(ZvStatusText(ZV_UNSUPPORTED_COMPRESSION), "compression method is not supported") == 0,
      "compression text: %s", ZvStatusText(ZV_UNSUPPORTED_COMPRESSION));
  CHECK(strcmp(ZvStatusText(ZV_OUT_OF_MEMORY), "out of memory") == 0, "memory text: %s",
        ZvStatusText(ZV_OUT_OF_MEMORY));
  CHECK(ZV_STATUS_IS_DAMAGED(ZV_BIT_COUNT) && !ZV_STATUS_IS_UNSUPPORTED(ZV_BIT_COUNT) &&
            ZV_STATUS_IS_UNSUPPORTED(ZV_UNSUPPORTED_BIT_COUNT) &&
            !ZV_STATUS_IS_DAMAGED(ZV_READ_ERROR),
        "status groups");
}

/* The macros are fixed when this program is compiled, while ZvVersion answers from the library
   loaded at run time, so a header and a library of different versions fail here. */
static void VersionIsTheMacros(void) {
  char expected[64];
  snprintf(expected, sizeof expected, "%d.%d.%d", ZELVANE_VERSION_MAJOR, ZELVANE_VERSION_MINOR,
           ZELVANE_VERSION_PATCH);
  CHECK(strcmp(ZvVersion(), expected) == 0, "ZvVersion %s, macros %s", ZvVersion(), expected);
}

/* ---- Bad files: one status in every form -------------------------------- */

/* What some files must give exactly: the groups a host tells apart. */
static const struct {
  /* Looked up by name for each file of the manifest; a row whose file the manifest does not list
     is never compared. */
  const char* file;
  ZvStatus status;
} kExactly[] = {
    {"text.bmp", ZV_NOT_BMP},
    {"bit-count-7.bmp", ZV_BIT_COUNT},
    {"bit-count-64.bmp", ZV_UNSUPPORTED_BIT_COUNT},
    {"jpeg-compression.bmp", ZV_UNSUPPORTED_COMPRESSION},
    {"png-compression.bmp", ZV_UNSUPPORTED_COMPRESSION},
    {"offset-inside-info-header.bmp", ZV_PIXEL_OFFSET},
    {"rle24-run-past-its-size.bmp", ZV_COMPRESSED_RUN},
    {"one-pixel-byte-short.bmp", ZV_TRUNCATED},
};

static void BadFile(const char* dir, const char* name, const char* message) {
  char path[4200];
  snprintf(path, sizeof path, "%s/%s", dir, name);
  Bytes in = ReadAll(path);
  if (!in.data) {
    Fail("%s: cannot read", path);
    return;
  }
  const char* out = Scratch("bad-out.bmp");
  remove(out);
  ZvStatus file = ZvCharcoalFile(path, out, NULL);
  CHECK(!Exists(out), "%s: output written on failure", name);

  size_t capacity = in.size + 64;
  unsigned char* buffer = malloc(capacity);
  memset(buffer, 0xA5, capacity);
  size_t outputSize = 12345;
  ZvStatus memory = ZvCharcoalMemory(in.data, in.size, buffer, capacity, &outputSize, NULL);
  int untouched = 1;
  for (size_t i = 0; i < capacity; ++i) untouched = untouched && buffer[i] == 0xA5;
  CHECK(untouched, "%s: memory output written on failure", name);
  CHECK(memory == ZV_OK || outputSize == 0, "%s: output size %zu on failure", name, outputSize);
  memcpy(buffer, in.data, in.size);
  ZvStatus inPlace = ZvCharcoalMemory(buffer, in.size, buffer, in.size, NULL, NULL);
  CHECK(memcmp(buffer, in.data, in.size) == 0, "%s: refused in place, but changed", name);

  Writer w = {malloc(capacity), 0, capacity, 0};
  ZvStatus stream = Stream(&in, 1, &w, NULL);
  /* Only what the headers say is known before the first write. */
  if (file != ZV_TRUNCATED && file != ZV_COMPRESSED_RUN) {
    CHECK(w.size == 0, "%s: the stream wrote %zu bytes before refusing", name, w.size);
  }

  CHECK(file != ZV_OK && file == memory && file == inPlace, "%s: file %d, memory %d, in place %d",
        name, (int)file, (int)memory, (int)inPlace);
  /* A stream has no length to be shorter than: it ended. */
  ZvStatus asStream = file == ZV_TRUNCATED ? ZV_STREAM_ENDED : file;
  CHECK(stream == asStream, "%s: stream %d, file %d", name, (int)stream, (int)file);
  if (strcmp(message, "Failed to read input file.") == 0) {
    CHECK(file == ZV_TRUNCATED, "%s: %d for a file cut short", name, (int)file);
  } else {
    CHECK(ZV_STATUS_IS_DAMAGED(file) || ZV_STATUS_IS_UNSUPPORTED(file),
          "%s: %d is neither damaged nor unsupported", name, (int)file);
  }
  for (size_t i = 0; i < COUNT(kExactly); ++i) {
    if (strcmp(kExactly[i].file, name) == 0) {
      CHECK(file == kExactly[i].status, "%s: %d, not %d", name, (int)file, (int)kExactly[i].status);
    }
  }
  free(w.data);
  free(buffer);
  free(in.data);
}

/* Each manifest line is a file name, blanks and the expected message. Lines that are empty or
   start with '#' are passed over. */
static void BadFiles(const char* dir) {
  char path[4200];
  snprintf(path, sizeof path, "%s/manifest.txt", dir);
  FILE* manifest = fopen(path, "r");
  if (!manifest) {
    Fail("no %s", path);
    return;
  }
  char line[512];
  int files = 0;
  while (fgets(line, sizeof line, manifest)) {
    if (line[0] == '#' || line[0] == '\n') continue;
    char name[256];
    int used = 0;
    /* %n stores how many characters were consumed and is not counted in the result, so 1 means
       that a name was read. The blank before it skips the gap: for "a.bmp  Some text" `used` is 7,
       where the message starts. The width 255 leaves room for the NUL in `name`. */
    if (sscanf(line, "%255s %n", name, &used) != 1) continue;
    char* message = line + used;
    /* Cuts the line ending, a carriage return included, so that strcmp in BadFile matches with
       either kind of line end. */
    message[strcspn(message, "\r\n")] = '\0';
    BadFile(dir, name, message);
    ++files;
  }
  fclose(manifest);
  /* Keeps an empty or shortened manifest from passing because nothing was tested. */
  CHECK(files >= 30, "only %d bad files in the manifest", files);
}

/* ---- Good files: the same bytes in every form --------------------------- */

static void GoodFile(const char* path) {
  const char* name = BaseName(path);
  Bytes in = ReadAll(path);
  if (!in.data) {
    Fail("%s: cannot read", path);
    return;
  }
  const char* out = Scratch("good-out.bmp");
  remove(out);
  ZvStatus status = ZvCharcoalFile(path, out, NULL);
  /* The file call's output is the reference for all the other forms below. This function proves
     that they agree; the pixel values themselves are tested against the formula elsewhere. */
  Bytes expected = ReadAll(out);
  if (status != ZV_OK || !expected.data) {
    Fail("%s: file call %d", name, (int)status);
    free(in.data);
    return;
  }
  /* The buffers below are given in.size bytes of room, which is enough only if this holds. */
  CHECK(expected.size <= in.size, "%s: output longer than the input", name);

  /* The wide form names the same files. */
  ZvWideChar* wideIn = Widen(path);
  ZvWideChar* wideOut = Widen(Scratch("good-out-w.bmp"));
  status = ZvCharcoalFileW(wideIn, wideOut, NULL);
  Bytes wide = ReadAll(Scratch("good-out-w.bmp"));
  CHECK(status == ZV_OK && Same(&expected, wide.data, wide.size), "%s: wide call %d", name,
        (int)status);
  free(wide.data);
  free(wideIn);
  free(wideOut);

  /* The input as its own output. */
  const char* copy = Scratch("good-in-place.bmp");
  /* Works on a copy, since the call overwrites its input and the good file is needed again. */
  WriteAll(copy, &in);
  status = ZvCharcoalFile(copy, copy, NULL);
  Bytes replaced = ReadAll(copy);
  CHECK(status == ZV_OK && Same(&expected, replaced.data, replaced.size),
        "%s: in place through files %d", name, (int)status);
  free(replaced.data);

  const unsigned threads[] = {0, 1, 3};
  for (size_t t = 0; t < COUNT(threads); ++t) {
    /* The fields not named here are zero, so no stop flag is set. */
    ZvOptions options = {.size = sizeof options, .threads = threads[t]};
    unsigned char* buffer = malloc(in.size);
    size_t size = 0;
    status = ZvCharcoalMemory(in.data, in.size, buffer, in.size, &size, &options);
    CHECK(status == ZV_OK && Same(&expected, buffer, size), "%s: memory, %u threads: %d", name,
          threads[t], (int)status);
    /* The same buffer again, now holding the input, to be both input and output. */
    memcpy(buffer, in.data, in.size);
    status = ZvCharcoalMemory(buffer, in.size, buffer, in.size, &size, &options);
    CHECK(status == ZV_OK && Same(&expected, buffer, size), "%s: in place, %u threads: %d", name,
          threads[t], (int)status);
    free(buffer);
  }

  /* Exactly the room the output needs does; a byte less is refused, with
   * the size needed and nothing written. */
  unsigned char* exact = malloc(expected.size + 1);
  memset(exact, 0x5A, expected.size + 1);
  size_t size = 0;
  status = ZvCharcoalMemory(in.data, in.size, exact, expected.size - 1, &size, NULL);
  CHECK(status == ZV_BAD_ARGUMENT && size == expected.size && exact[0] == 0x5A,
        "%s: capacity a byte short: %d, size %zu", name, (int)status, size);
  status = ZvCharcoalMemory(in.data, in.size, exact, expected.size, &size, NULL);
  CHECK(status == ZV_OK && Same(&expected, exact, size) && exact[expected.size] == 0x5A,
        "%s: exact capacity: %d", name, (int)status);
  free(exact);

  /* A stream's header goes out before it has ended: where a compressed
   * stream of no stated size decides the length, the bfSize read is kept,
   * unless the whole stream came in the first 138 bytes, the headers' most. */
  if (StatesNoStreamSize(&in) && in.size >= 138 && Le32At(in.data + 2) > expected.size) {
    /* Bytes 2 to 5 are bfSize. This changes the reference itself, so it has to come after the file
       and memory comparisons and before the stream ones. */
    memcpy(expected.data + 2, in.data + 2, 4);
  }
  /* 1 splits each field, 7 and 4093 cut at offsets that match no row or block size in particular,
     and (size_t)-1 is the largest size_t, which leaves a read limited only by what is asked for
     and what is left. */
  const size_t pieces[] = {1, 7, 4093, (size_t)-1};
  for (size_t p = 0; p < COUNT(pieces); ++p) {
    Writer w = {malloc(in.size), 0, in.size, 0};
    status = Stream(&in, pieces[p], &w, NULL);
    CHECK(status == ZV_OK && Same(&expected, w.data, w.size), "%s: stream in pieces of %zu: %d",
          name, pieces[p], (int)status);
    free(w.data);
  }
  free(expected.data);
  free(in.data);
}

/* ---- Pixels against the formula ----------------------------------------- */

static unsigned char Model(int b, int g, int r) {
  /* The cast drops the fraction before the subtraction: blue 10, green 20, red 30 sum to 21.9,
     which becomes 21 and gives 234, where rounding would give 233. Keep the order of the
     additions, since another order can change the last bit of the double and with it the result
     near a whole number. */
  return (unsigned char)(255 - (int)((b * 0.11 + g * 0.59) + r * 0.3));
}

/* Where each colour sits within a pixel. In a 4-byte format the offset that none of the three
   names is alpha, which has to come through unchanged. */
typedef struct {
  ZvPixelFormat format;
  const char* name;
  int bytes;
  int blue, green, red; /* byte offsets; all 0 for gray */
} Format;

static const Format kFormats[] = {
    {ZV_BGR24, "BGR24", 3, 0, 1, 2},   {ZV_RGB24, "RGB24", 3, 2, 1, 0},
    {ZV_BGRA32, "BGRA32", 4, 0, 1, 2}, {ZV_RGBA32, "RGBA32", 4, 2, 1, 0},
    {ZV_ARGB32, "ARGB32", 4, 3, 2, 1}, {ZV_ABGR32, "ABGR32", 4, 1, 2, 3},
    {ZV_GRAY8, "GRAY8", 1, 0, 0, 0},
};

/* A fixed start makes the bytes the same on each run, so a failure can be repeated. */
static uint32_t seed = 12345;
static unsigned char Noise(void) {
  seed = seed * 1103515245u + 12345u;
  /* Takes bits 16 to 23, because the low bits of such a generator repeat after very few steps. */
  return (unsigned char)(seed >> 16);
}

/* The expected bytes of one pixel, in place. */
static void ModelPixel(const Format* f, unsigned char* p) {
  /* The value is worked out before any byte is stored. For gray the three offsets are the same, so
     the one byte serves as blue, green and red. */
  unsigned char v = Model(p[f->blue], p[f->green], p[f->red]);
  p[f->blue] = p[f->green] = p[f->red] = v;
}

static void PixelsOfEveryFormat(void) {
  const uint32_t width = 7, height = 5;
  const int pads[] = {0, 3};
  for (size_t i = 0; i < COUNT(kFormats); ++i) {
    const Format* f = &kFormats[i];
    for (size_t k = 0; k < COUNT(pads); ++k) {
      for (int down = 0; down < 2; ++down) {
        const ptrdiff_t rowBytes = (ptrdiff_t)width * f->bytes;
        const ptrdiff_t step = rowBytes + pads[k];
        const size_t total = (size_t)(step * height);
        unsigned char* memory = malloc(total);
        for (size_t j = 0; j < total; ++j) memory[j] = Noise();
        unsigned char* expected = malloc(total);
        memcpy(expected, memory, total);
        for (uint32_t y = 0; y < height; ++y) {
          for (uint32_t x = 0; x < width; ++x) ModelPixel(f, expected + y * step + x * f->bytes);
        }
        /* Bottom-up: the first row is the last in memory. */
        unsigned char* first = down ? memory + (height - 1) * step : memory;
        ZvStatus status =
            ZvCharcoalPixels(first, width, height, down ? -step : step, f->format, NULL);
        CHECK(status == ZV_OK && memcmp(memory, expected, total) == 0, "%s, padding %d, %s: %d",
              f->name, pads[k], down ? "negative stride" : "", (int)status);
        free(expected);
        free(memory);
      }
    }
  }
}

/* Every colour once, in a picture large enough for threads. */
static void EveryColour(ZvPixelFormat format, int bytes) {
  /* 2 to the 24th is 4096 x 4096, so the picture holds each 24-bit value exactly once, with the
     pixel's index as its colour. */
  const size_t count = (size_t)1 << 24;
  unsigned char* pixels = malloc(count * (size_t)bytes);
  if (!pixels) {
    Fail("no memory for every colour");
    return;
  }
  for (size_t c = 0; c < count; ++c) {
    unsigned char* p = pixels + c * (size_t)bytes;
    p[0] = (unsigned char)c;
    p[1] = (unsigned char)(c >> 8);
    p[2] = (unsigned char)(c >> 16);
    /* An alpha that varies from pixel to pixel shows whether it was overwritten or moved to
       another pixel. */
    if (bytes == 4) p[3] = (unsigned char)(c * 7);
  }
  ZvStatus status = ZvCharcoalPixels(pixels, 4096, 4096, 4096 * bytes, format, NULL);
  CHECK(status == ZV_OK, "every colour: %d", (int)status);
  size_t wrong = 0;
  for (size_t c = 0; c < count; ++c) {
    const unsigned char* p = pixels + c * (size_t)bytes;
    /* The original colour is rebuilt from the index, so no second copy of the picture is needed. */
    unsigned char v = Model((int)(c & 255), (int)((c >> 8) & 255), (int)(c >> 16));
    if (p[0] != v || p[1] != v || p[2] != v || (bytes == 4 && p[3] != (unsigned char)(c * 7))) {
      /* Reports at most five colours a call, so that a wrong formula does not print millions of
         lines. */
      if (wrong++ < 5) Fail("colour %06zx (%d bytes): %d %d %d", c, bytes, p[0], p[1], p[2]);
    }
  }
  free(pixels);
}

/* ---- Arguments refused --------------------------------------------------- */

static void ArgumentsRefused(const Bytes* good) {
  unsigned char pixels[64];
  memset(pixels, 9, sizeof pixels);
  const struct {
    const char* what;
    void* pixels;
    uint32_t width, height;
    ptrdiff_t stride;
    ZvPixelFormat format;
  } bad[] = {
      {"null pixels", NULL, 1, 1, 3, ZV_BGR24},
      {"stride a byte short", pixels, 5, 2, 14, ZV_BGR24},
      {"negative stride a byte short", pixels + 32, 4, 2, -15, ZV_BGRA32},
      {"unknown format", pixels, 1, 1, 4, (ZvPixelFormat)99},
      {"format 0", pixels, 1, 1, 4, (ZvPixelFormat)0},
      {"rows past the top of memory", (void*)(UINTPTR_MAX - 32), 4, 4, 16, ZV_BGRA32},
      {"rows below address 0", (void*)(uintptr_t)4096, 4, 4, -4096, ZV_BGRA32},
      {"rows longer than the address space", pixels, 1, UINT32_MAX, PTRDIFF_MAX / 2, ZV_GRAY8},
  };
  for (size_t i = 0; i < COUNT(bad); ++i) {
    ZvStatus status = ZvCharcoalPixels(bad[i].pixels, bad[i].width, bad[i].height, bad[i].stride,
                                       bad[i].format, NULL);
    CHECK(status == ZV_BAD_ARGUMENT, "%s: %d", bad[i].what, (int)status);
  }
  int untouched = 1;
  for (size_t i = 0; i < sizeof pixels; ++i) untouched = untouched && pixels[i] == 9;
  CHECK(untouched, "refused pixels were changed");
  /* An empty picture is one. */
  CHECK(ZvCharcoalPixels(pixels, 0, 5, 0, ZV_BGR24, NULL) == ZV_OK &&
            ZvCharcoalPixels(pixels, 5, 0, 1, ZV_BGR24, NULL) == ZV_OK && pixels[0] == 9,
        "empty pictures");

  /* Memory: every overlap but the same start, missing buffers. */
  size_t n = good->size;
  unsigned char* buffer = malloc(2 * n + 16);
  memcpy(buffer + 8, good->data, n);
  size_t size = 0;
  CHECK(ZvCharcoalMemory(buffer + 8, n, buffer + 9, n, &size, NULL) == ZV_BAD_ARGUMENT,
        "output a byte after the input");
  CHECK(ZvCharcoalMemory(buffer + 8, n, buffer, n, &size, NULL) == ZV_BAD_ARGUMENT,
        "output ending inside the input");
  CHECK(memcmp(buffer + 8, good->data, n) == 0, "overlapping call changed the input");
  CHECK(ZvCharcoalMemory(buffer + 8, n, buffer + 8 + n, n, &size, NULL) == ZV_OK,
        "output just after the input");
  CHECK(ZvCharcoalMemory(NULL, n, buffer, n, &size, NULL) == ZV_BAD_ARGUMENT, "null input");
  CHECK(ZvCharcoalMemory(good->data, n, NULL, n, &size, NULL) == ZV_BAD_ARGUMENT, "null output");
  free(buffer);

  CHECK(ZvCharcoalStream(NULL, NULL, WriteBytes, NULL, NULL) == ZV_BAD_ARGUMENT, "null read");
  Reader r = {good->data, good->size, 0, 1, -1};
  CHECK(ZvCharcoalStream(ReadPiece, &r, NULL, NULL, NULL) == ZV_BAD_ARGUMENT, "null write");
  CHECK(ZvCharcoalFile(NULL, Scratch("x.bmp"), NULL) == ZV_INPUT_PATH_MISSING, "null input path");
  CHECK(ZvCharcoalFile(Scratch("no-such-file.bmp"), NULL, NULL) == ZV_INPUT_OPEN,
        "a missing input comes before a null output");
  CHECK(ZvCharcoalFileW(NULL, NULL, NULL) == ZV_INPUT_PATH_MISSING, "null wide input path");

  /* Reads and writes that fail. */
  Writer w = {malloc(n), 0, n, 0};
  Reader failing = {good->data, good->size, 0, 5, 60};
  CHECK(ZvCharcoalStream(ReadPiece, &failing, WriteBytes, &w, NULL) == ZV_READ_ERROR, "read error");
  w.fail = 1;
  CHECK(Stream(good, 100, &w, NULL) == ZV_WRITE_ERROR, "write error");
  free(w.data);
}

/* ---- Paths -------------------------------------------------------------- */

static void PathsInEachEncoding(const char* good) {
  /* "\u00e9.bmp": written by its UTF-8 name, read by its UTF-16 one. */
  char utf8[4200];
  snprintf(utf8, sizeof utf8, "%s/\xc3\xa9.bmp", scratch);
  CHECK(ZvCharcoalFile(good, utf8, NULL) == ZV_OK, "UTF-8 output name");
  /* Widen takes ASCII only, so '#' holds the place of the letter and is replaced afterwards. Each
     '#' in the path is replaced, so the scratch directory's own name must not contain one. */
  ZvWideChar* wide = Widen(Scratch("#.bmp"));
  for (ZvWideChar* c = wide; *c; ++c) {
    if (*c == '#') *c = 0xE9;
  }
  ZvWideChar* out = Widen(Scratch("from-wide.bmp"));
  CHECK(ZvCharcoalFileW(wide, out, NULL) == ZV_OK, "the UTF-16 name of the same file");
  /* "\u732b.bmp", a name no ANSI code page of the West can spell, both ways. */
  snprintf(utf8, sizeof utf8, "%s/\xe7\x8c\xab.bmp", scratch);
  CHECK(ZvCharcoalFile(good, utf8, NULL) == ZV_OK, "UTF-8 name outside the ANSI code page");
  ZvWideChar* cat = Widen(Scratch("#.bmp"));
  for (ZvWideChar* c = cat; *c; ++c) {
    /* The same character as the bytes E7 8C AB above: 7 << 12, 0x0C << 6 and 0x2B make 0x732B. */
    if (*c == '#') *c = 0x732B;
  }
  CHECK(ZvCharcoalFileW(cat, out, NULL) == ZV_OK, "UTF-16 name outside the ANSI code page");
  /* Goes the other way, writing over the file that the line before has read; the two calls must
     keep this order. */
  CHECK(ZvCharcoalFileW(out, cat, NULL) == ZV_OK, "UTF-16 output outside the ANSI code page");
  free(cat);
  /* An unpaired surrogate has no file name but on Windows, which takes it. */
  for (ZvWideChar* c = wide; *c; ++c) {
    /* Changes the path used above in place, so it has to follow the last use of the valid name.
       D800 is the first half of a surrogate pair, here with no second half. */
    if (*c == 0xE9) *c = 0xD800;
  }
#if defined(_WIN32)
  /* Windows file names are plain 16-bit units, so the path is accepted and the call fails only
     because no such file exists. */
  CHECK(ZvCharcoalFileW(wide, out, NULL) == ZV_INPUT_OPEN, "unpaired surrogate on Windows");
  CHECK(ZvCharcoalFile("\xff.bmp", "x.bmp", NULL) == ZV_INPUT_PATH_ENCODING, "invalid UTF-8");
  CHECK(ZvCharcoalFile(good, "\xc0\xaf.bmp", NULL) == ZV_OUTPUT_PATH_ENCODING, "overlong UTF-8");
#else
  CHECK(ZvCharcoalFileW(wide, out, NULL) == ZV_INPUT_PATH_ENCODING, "unpaired surrogate");
  ZvWideChar* badOut = Widen(Scratch("#.bmp"));
  for (ZvWideChar* c = badOut; *c; ++c) {
    /* DC00 is the second half of a pair without a first. The input path is valid, so the status
       has to name the output. */
    if (*c == '#') *c = 0xDC00;
  }
  ZvWideChar* goodIn = Widen(good);
  CHECK(ZvCharcoalFileW(goodIn, badOut, NULL) == ZV_OUTPUT_PATH_ENCODING, "unpaired output");
  free(goodIn);
  free(badOut);
  /* Bytes as they are: no conversion fails, the file is not there. */
  CHECK(ZvCharcoalFile("\xff-no-such-file.bmp", "x.bmp", NULL) == ZV_INPUT_OPEN, "raw bytes");
#endif
  free(wide);
  free(out);
}

/* ---- Options and stops -------------------------------------------------- */

static volatile int stopFlag = 0;

static void SetStop(void) {
#if defined(__GNUC__)
  /* Relaxed order is enough, since the flag publishes no other data. */
  __atomic_store_n(&stopFlag, 1, __ATOMIC_RELAXED);
#elif defined(_WIN32)
  InterlockedExchange((volatile LONG*)&stopFlag, 1);
#else
  stopFlag = 1;
#endif
}

#if defined(_WIN32)
static DWORD WINAPI Stopper(LPVOID unused) {
  (void)unused;
  SetStop();
  return 0;
}
#else
/* Sets the flag at once, without a delay, so the point at which the running call sees it differs
   from run to run. */
static void* Stopper(void* unused) {
  (void)unused;
  SetStop();
  return NULL;
}
#endif

/* A 24-bit BMP of width x height, bottom-up, with varied pixels. */
static Bytes MakeBmp(uint32_t width, uint32_t height) {
  const uint32_t stride = (width * 3 + 3) & ~3u;
  Bytes b;
  b.size = 54 + (size_t)stride * height;
  b.data = malloc(b.size);
  memset(b.data, 0, 54);
  const uint32_t fields[][2] = {{2, (uint32_t)b.size}, {10, 54},     {14, 40},
                                {18, width},           {22, height}, {34, (uint32_t)b.size - 54}};
  b.data[0] = 'B';
  b.data[1] = 'M';
  for (size_t i = 0; i < COUNT(fields); ++i) {
    for (int k = 0; k < 4; ++k) b.data[fields[i][0] + k] = (unsigned char)(fields[i][1] >> (8 * k));
  }
  b.data[26] = 1;
  b.data[28] = 24;
  for (size_t i = 54; i < b.size; ++i) b.data[i] = Noise();
  return b;
}

static void OptionsAndStops(void) {
  Bytes big = MakeBmp(1501, 1400); /* 6 MiB: threads in every call */
  const char* bigPath = Scratch("big.bmp");
  WriteAll(bigPath, &big);
  const char* out = Scratch("big-out.bmp");
  remove(out);
  CHECK(ZvCharcoalFile(bigPath, out, NULL) == ZV_OK, "large file");
  Bytes expected = ReadAll(out);
  unsigned char* buffer = malloc(big.size);
  size_t size = 0;
  ZvStatus status = ZvCharcoalMemory(big.data, big.size, buffer, big.size, &size, NULL);
  CHECK(status == ZV_OK && Same(&expected, buffer, size), "large picture in memory: %d",
        (int)status);

  /* Sizes: an older host's, a newer one's with nothing set past ours. */
  stopFlag = 1;
  unsigned char larger[sizeof(ZvOptions) + 16];
  memset(larger, 0, sizeof larger);
  ZvOptions* options = (ZvOptions*)(void*)larger;
  options->size = sizeof larger;
  options->stop = &stopFlag;
  CHECK(ZvCharcoalMemory(big.data, big.size, buffer, big.size, &size, options) == ZV_STOPPED,
        "a larger size, zero past ours");
  larger[sizeof(ZvOptions) + 3] = 1;
  CHECK(ZvCharcoalMemory(big.data, big.size, buffer, big.size, &size, options) == ZV_BAD_ARGUMENT,
        "a larger size asking for more");
  ZvOptions older = {.size = offsetof(ZvOptions, stop), .threads = 1, .stop = &stopFlag};
  CHECK(ZvCharcoalMemory(big.data, big.size, buffer, big.size, &size, &older) == ZV_OK,
        "an older size must not read the stop flag past it");
  ZvOptions none = {.size = 0};
  CHECK(ZvCharcoalMemory(big.data, big.size, buffer, big.size, &size, &none) == ZV_BAD_ARGUMENT,
        "size 0");

  /* Set before the call: every call stops, and a file is not written. */
  ZvOptions stop = {.size = sizeof stop, .stop = &stopFlag};
  CHECK(ZvCharcoalFile(bigPath, Scratch("stopped.bmp"), &stop) == ZV_STOPPED &&
            !Exists(Scratch("stopped.bmp")),
        "stopped file call");
  CHECK(ZvCharcoalMemory(big.data, big.size, buffer, big.size, &size, &stop) == ZV_STOPPED,
        "stopped memory call");
  Writer w = {malloc(big.size), 0, big.size, 0};
  CHECK(Stream(&big, 4096, &w, &stop) == ZV_STOPPED, "stopped stream");
  free(w.data);
  CHECK(ZvCharcoalPixels(buffer + 54, 1501, 1400, 4504, ZV_BGR24, &stop) == ZV_STOPPED,
        "stopped pixels");

  /* Set by another thread while calls run: each one before it sees the
   * flag completes, the one that sees it stops, whatever part it is in. */
  for (int form = 0; form < 2; ++form) {
    stopFlag = 0;
#if defined(_WIN32)
    HANDLE thread = CreateThread(NULL, 0, Stopper, NULL, 0, NULL);
    int started = thread != NULL;
#else
    pthread_t thread;
    int started = pthread_create(&thread, NULL, Stopper, NULL) == 0;
#endif
    CHECK(started, "no thread to stop with");
    status = ZV_OK;
    for (int i = 0; started && status == ZV_OK && i < 100000; ++i) {
      remove(out);
      status = form == 0 ? ZvCharcoalFile(bigPath, out, &stop)
                         : ZvCharcoalMemory(big.data, big.size, buffer, big.size, &size, &stop);
    }
    CHECK(status == ZV_STOPPED, "a stop from another thread: %d", (int)status);
    if (form == 0) CHECK(!Exists(out), "a stopped file call left its output");
#if defined(_WIN32)
    if (started) {
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
#else
    if (started) pthread_join(thread, NULL);
#endif
  }
  stopFlag = 0;
  free(buffer);
  free(expected.data);
  free(big.data);
}

/* The processors a call counts on are the process's, not the machine's:
 * pinned to one, it is one. */
static void ProcessorsAreTheProcesss(void) {
  const unsigned count = ZvProcessorCount();
  CHECK(count >= 1, "ZvProcessorCount() is %u", count);
#if defined(__linux__)
  cpu_set_t all, one;
  /* Where the affinity cannot be read or set, the rest of the test is skipped without a failure. */
  if (sched_getaffinity(0, sizeof all, &all) != 0) return;
  CHECK(count <= (unsigned)CPU_COUNT(&all), "%u processors of an affinity of %d", count,
        CPU_COUNT(&all));
  /* Takes the lowest processor the process may use. Number 0 may lie outside the allowed set, and
     pinning to it would then be refused. */
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0) return;
  CHECK(ZvProcessorCount() == 1, "pinned to one processor: %u", ZvProcessorCount());
  /* Gives the process its processors back, so that whatever runs afterwards is not confined to
     one. */
  sched_setaffinity(0, sizeof all, &all);
#endif
}

int main(int argc, char** argv) {
  /* At least one good file is required, because argv[3] also serves the tests of arguments and
     paths. Wrong usage returns 2, apart from the 1 for failed checks. */
  if (argc < 4) {
    fputs("usage: api_test SCRATCH_DIR BAD_DIR GOOD_FILE...\n", stderr);
    return 2;
  }
  /* Has to come before the tests, as Scratch builds its paths from it. */
  snprintf(scratch, sizeof scratch, "%s", argv[1]);
  StatusesHaveTextsAndSubjects();
  VersionIsTheMacros();
  BadFiles(argv[2]);
  for (int i = 3; i < argc; ++i) GoodFile(argv[i]);
  Bytes first = ReadAll(argv[3]);
  /* If the first good file cannot be read, GoodFile has already counted the failure, so skipping
     here hides nothing. */
  if (first.data) ArgumentsRefused(&first);
  free(first.data);
  PathsInEachEncoding(argv[3]);
  PixelsOfEveryFormat();
  EveryColour(ZV_BGR24, 3);
  EveryColour(ZV_BGRA32, 4);
  OptionsAndStops();
  ProcessorsAreTheProcesss();
  if (failures) {
    printf("%d checks failed\n", failures);
    return 1;
  }
  puts("every check passed");
  return 0;
}

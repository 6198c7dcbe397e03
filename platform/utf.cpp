// Exact conversion between UTF-16 and UTF-8, which never substitutes a
// character for what it cannot convert.
#include <cstdint>

#include "platform/utf.h"

namespace zelvane {
namespace platform {
namespace {

bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Reads one code point from UTF-16 at *at and advances; -1 for an unpaired
// surrogate.
int32_t NextCodePoint(const ZvWideChar*& at) {
  // Going through uint16_t gives a value from 0 to 0xFFFF even if ZvWideChar is signed, so the
  // surrogate range tests hold.
  uint32_t u = static_cast<uint16_t>(*at++);
  if (IsHighSurrogate(u)) {
    // This read stays inside the string: u was not the NUL, so the next unit is at worst the NUL,
    // which is no low surrogate and fails below.
    uint32_t low = static_cast<uint16_t>(*at);
    if (!IsLowSurrogate(low)) return -1;
    ++at;
    // Each half carries ten bits: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return static_cast<int32_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
  }
  if (IsLowSurrogate(u)) return -1;
  return static_cast<int32_t>(u);
}

size_t Utf8Bytes(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Reads one code point from UTF-8 at *at and advances; -1 for anything that
// is not the shortest form of a Unicode scalar value.
int32_t NextUtf8(const unsigned char*& at) {
  uint32_t lead = *at++;
  if (lead < 0x80) return static_cast<int32_t>(lead);
  int extra;
  uint32_t cp;
  // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only start overlong forms, and
  // leads above 0xF4 would pass 0x10FFFF; all of these end in the final else.
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    cp = lead & 0x07;
  } else {
    return -1;
  }
  for (int i = 0; i < extra; ++i) {
    uint32_t c = *at;
    if ((c & 0xC0) != 0x80) return -1;  // also stops at the NUL
    ++at;
    cp = (cp << 6) | (c & 0x3F);
  }
  // E0 80 80 decodes to 0, which needs one byte and not three, so it fails here.
  if (Utf8Bytes(cp) != static_cast<size_t>(extra) + 1) return -1;  // overlong
  // The lead byte alone cannot rule these out: F4 90 80 80 gives 0x110000, and ED A0 80 gives the
  // surrogate 0xD800.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  return static_cast<int32_t>(cp);
}

}  // namespace

size_t Utf8Length(const ZvWideChar* wide) {
  // Counting the NUL from the start makes an empty string 1, which leaves 0 free to mean failure.
  size_t bytes = 1;
  for (const ZvWideChar* at = wide; *at != 0;) {
    int32_t cp = NextCodePoint(at);
    if (cp < 0) return 0;
    bytes += Utf8Bytes(static_cast<uint32_t>(cp));
  }
  return bytes;
}

bool Utf16ToUtf8(const ZvWideChar* wide, char* out, size_t capacity) {
  if (capacity == 0) return false;
  out[0] = '\0';
  size_t used = 0;
  for (const ZvWideChar* at = wide; *at != 0;) {
    int32_t signedCp = NextCodePoint(at);
    if (signedCp < 0) {
      out[0] = '\0';
      return false;
    }
    uint32_t cp = static_cast<uint32_t>(signedCp);
    size_t n = Utf8Bytes(cp);
    // The extra 1 keeps room for the NUL at every step, so the write after the loop needs no check
    // of its own.
    if (used + n + 1 > capacity) {
      out[0] = '\0';
      return false;
    }
    auto* o = reinterpret_cast<unsigned char*>(out + used);
    if (n == 1) {
      o[0] = static_cast<unsigned char>(cp);
    } else if (n == 2) {
      o[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
      o[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else if (n == 3) {
      // U+20AC becomes E2 82 AC: the top four bits, then six and six.
      o[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
      o[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      o[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else {
      o[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
      o[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
      o[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      o[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    }
    used += n;
  }
  out[used] = '\0';
  return true;
}

size_t Utf16Length(const char* narrow) {
  size_t units = 1;
  for (auto* at = reinterpret_cast<const unsigned char*>(narrow); *at != 0;) {
    int32_t cp = NextUtf8(at);
    if (cp < 0) return 0;
    units += cp >= 0x10000 ? 2 : 1;
  }
  return units;
}

bool Utf8ToUtf16(const char* narrow, ZvWideChar* out, size_t capacity) {
  if (capacity == 0) return false;
  out[0] = 0;
  size_t used = 0;
  for (auto* at = reinterpret_cast<const unsigned char*>(narrow); *at != 0;) {
    int32_t signedCp = NextUtf8(at);
    // A failed decode is negative and gets n = 1 here, but the test below rejects it before the
    // value is used.
    size_t n = signedCp >= 0x10000 ? 2 : 1;
    if (signedCp < 0 || used + n + 1 > capacity) {
      out[0] = 0;
      return false;
    }
    uint32_t cp = static_cast<uint32_t>(signedCp);
    if (n == 2) {
      // The reverse of NextCodePoint: 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give
      // 0xD83D and lower ten bits 0x200 give 0xDE00.
      out[used] = static_cast<ZvWideChar>(0xD800 + ((cp - 0x10000) >> 10));
      out[used + 1] = static_cast<ZvWideChar>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out[used] = static_cast<ZvWideChar>(cp);
    }
    used += n;
  }
  out[used] = 0;
  return true;
}

}  // namespace platform
}  // namespace zelvane

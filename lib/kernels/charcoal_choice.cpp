// The kernel tables and the one choice among them (docs/kernels.md says
// which kernel is for which processor, and why each is exact).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "lib/kernels/charcoal_kernels.h"

namespace zelvane {
namespace {

// Each table: the best first, the last needing nothing. Where two kernels
// of a kind run on a processor, the first is the faster there
// (bench/README.md); no kernel is here that no processor would choose.
constexpr CharcoalKernel kBGR[] = {
#if ZELVANE_CHARCOAL_X86
    {"avx2_integer", kNeedsAVX2, CharcoalRowAVX2Integer},
    {"sse2", kNeedsNothing, CharcoalRowSSE2},
#endif
#if ZELVANE_CHARCOAL_NEON
    {"neon", kNeedsNothing, CharcoalRowNEON},
#endif
#if ZELVANE_CHARCOAL_WASM_SIMD
    {"wasm_simd", kNeedsNothing, CharcoalRowWasmSimd},
#endif
    // On x86 only by name: SSE2, always there, is faster. Elsewhere the
    // processors without floating point.
    {"integer", kNeedsNothing, CharcoalRowInteger},
};

constexpr CharcoalKernel kRGB[] = {
#if ZELVANE_CHARCOAL_X86
    {"avx2_integer", kNeedsAVX2, CharcoalRowRGBAVX2},
#endif
    {"swapped", kNeedsNothing, CharcoalRowRGBSwapped},
};

constexpr CharcoalKernel32 k32[] = {
#if ZELVANE_CHARCOAL_X86
    {"avx2_integer", kNeedsAVX2, CharcoalRow32AVX2Integer},
#endif
#if ZELVANE_CHARCOAL_WASM_SIMD
    {"wasm_simd", kNeedsNothing, CharcoalRow32WasmSimd},
#endif
    {"double", kNeedsNothing, CharcoalRow32Double},
};

constexpr CharcoalKernel kGray[] = {
#if ZELVANE_CHARCOAL_AVX512
    {"avx512", kNeedsAVX512VBMI, CharcoalGrayAVX512},
#endif
#if ZELVANE_CHARCOAL_X86
    {"avx2", kNeedsAVX2, CharcoalGrayAVX2},
#endif
    {"table", kNeedsNothing, CharcoalGrayTable},
};

template <typename Row, size_t n>
constexpr bool LastNeedsNothing(const KernelOf<Row> (&table)[n]) {
  return table[n - 1].needs == kNeedsNothing;
}
static_assert(LastNeedsNothing(kBGR) && LastNeedsNothing(kRGB) && LastNeedsNothing(k32) &&
                  LastNeedsNothing(kGray),
              "every processor runs some kernel of each kind");

#if defined(__x86_64__) || defined(__i386__)
uint32_t DetectProcessor() {
  uint32_t has = 0;
  unsigned a = 0, b = 0, c = 0, d = 0;
  // The registers are usable only where the system saves them on a switch
  // (XCR0): SSE and AVX state (bits 1, 2) for AVX2, and the mask and upper
  // 512-bit state (5, 6, 7) for AVX-512; without that the instructions fault.
  if (!__get_cpuid(1, &a, &b, &c, &d) || (c & (1u << 27)) == 0) return has;  // OSXSAVE
  unsigned xcr0 = 0, xcr0High = 0;
  __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return has;
  const bool avxState = (xcr0 & 0x6) == 0x6, avx512State = (xcr0 & 0xE6) == 0xE6;
  if (avxState && ((b >> 5) & 1)) has |= kNeedsAVX2;
  const bool f = (b >> 16) & 1, bw = (b >> 30) & 1, vbmi = (c >> 1) & 1;
  if (avx512State && f && bw && vbmi) has |= kNeedsAVX512VBMI;
  return has;
}
#else
uint32_t DetectProcessor() { return 0; }
#endif

template <typename Row, size_t n>
KernelTable<Row> TableOf(const KernelOf<Row> (&kernels)[n]) {
  return {kernels, n};
}

// The best kernel of `table` that `has` runs.
template <typename Row>
const KernelOf<Row>& Best(KernelTable<Row> table, uint32_t has) {
  for (size_t i = 0; i < table.count; ++i) {
    if ((table.kernels[i].needs & ~has) == 0) return table.kernels[i];
  }
  return table.kernels[table.count - 1];
}

template <typename Row>
const KernelOf<Row>* Named(KernelTable<Row> table, const char* name) {
  for (size_t i = 0; i < table.count; ++i) {
    if (std::strcmp(table.kernels[i].name, name) == 0) return &table.kernels[i];
  }
  return nullptr;
}

// The kernel of `table` named `requested` if there is one and `has` runs
// it, else the best; *lacking gets what a kernel of that name needs and
// `has` lacks, *found whether the table has one.
template <typename Row>
KernelOf<Row> Pick(KernelTable<Row> table, uint32_t has, const char* requested, uint32_t* lacking,
                   bool* found) {
  if (requested) {
    if (const KernelOf<Row>* named = Named(table, requested)) {
      *found = true;
      if ((named->needs & ~has) == 0) return *named;
      *lacking |= named->needs & ~has;
    }
  }
  return Best(table, has);
}

}  // namespace

KernelTable<CharcoalRowFunction> CharcoalKernelsBGR() { return TableOf(kBGR); }
KernelTable<CharcoalRowFunction> CharcoalKernelsRGB() { return TableOf(kRGB); }
KernelTable<CharcoalRow32Function> CharcoalKernels32() { return TableOf(k32); }
KernelTable<CharcoalRowFunction> CharcoalKernelsGray() { return TableOf(kGray); }

uint32_t CharcoalProcessorHas() {
  // Under a hypervisor each cpuid traps: asked once.
  static const uint32_t has = DetectProcessor();
  return has;
}

const char* CharcoalNeedsText(uint32_t needs) {
  if (needs == kNeedsNothing) return "nothing";
  if (needs & kNeedsAVX512VBMI)
    return "AVX-512 F, BW and VBMI, with the system saving their registers";
  if (needs & kNeedsAVX2) return "AVX2, with the system saving its registers";
  return "an unknown feature";
}

CharcoalChoice CharcoalChoose(uint32_t has, const char* requested) {
  if (requested && !*requested) requested = nullptr;
  uint32_t lacking = 0;
  bool found = false;
  CharcoalChoice choice{};
  choice.bgr = Pick(CharcoalKernelsBGR(), has, requested, &lacking, &found);
  choice.rgb = Pick(CharcoalKernelsRGB(), has, requested, &lacking, &found);
  choice.four = Pick(CharcoalKernels32(), has, requested, &lacking, &found);
  choice.gray = Pick(CharcoalKernelsGray(), has, requested, &lacking, &found);
  if (requested && !found) {
    std::snprintf(choice.refusal, sizeof choice.refusal,
                  "ZELVANE_KERNEL=%.40s refused: no kernel of that name in this build; the best "
                  "ones this processor runs are used",
                  requested);
  } else if (lacking != 0) {
    std::snprintf(choice.refusal, sizeof choice.refusal,
                  "ZELVANE_KERNEL=%.40s refused: this processor lacks %s; the best kernel it runs "
                  "is used",
                  requested, CharcoalNeedsText(lacking));
  }
  return choice;
}

const CharcoalChoice& CharcoalChosen() {
  // A function's static is made once, the first caller's threads waiting
  // for it; after that a call reads it with no lock.
  static const CharcoalChoice choice =
      CharcoalChoose(CharcoalProcessorHas(), std::getenv("ZELVANE_KERNEL"));
  return choice;
}

namespace {

// Made when the library is loaded as well, before any call: a fork that
// landed while a first call was making it would leave the child waiting
// for a thread it does not have.
[[maybe_unused]] const CharcoalChoice& kChosenAtLoad = CharcoalChosen();

}  // namespace

}  // namespace zelvane

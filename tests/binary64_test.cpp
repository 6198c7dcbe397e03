// zelvane_binary64_test: the charcoal formula, compiled here with the flags
// every target of the library gets, on colours where IEEE binary64 and
// x87's 80-bit registers give different gray levels. The library's own
// guard (charcoal.cpp refuses FLT_EVAL_METHOD != 0) stops a wrong build
// before it runs; this program has no guard, so that it shows what the
// flags give: built for x87 (-mfpmath=387) it fails.
// Plain C++ without GoogleTest, so that it builds by hand too.
#include <cfloat>
#include <cstdint>
#include <cstdio>

#include "lib/kernels/charcoal_formula.h"

namespace {

struct Case {
  uint8_t blue, green, red;
  uint8_t ieee;  // what binary64, rounded after each operation, gives
};

// Two ways x87 goes wrong, each caught by four colours. Truncated from the
// 80-bit register (x87 alone): a sum just below a whole number in exact
// arithmetic is that number once rounded to binary64: red 10 * 0.3 is
// 2.99999999999999988898 exactly, binary64 3, gray 255 - 3, while x87
// truncates it to 2 (253). Rounded to binary64 only at the end (x87 for
// the arithmetic, SSE2 for the truncation): binary64's rounding of each
// step falls just below the whole number that the wider sum reaches, so
// x87 gives one gray level less.
const Case kCases[] = {
    {0, 0, 10, 252},  {0, 0, 20, 249}, {1, 1, 1, 254},  {255, 255, 255, 0},
    {13, 23, 0, 241}, {9, 39, 0, 232}, {2, 42, 0, 231}, {90, 90, 0, 193},
};

}  // namespace

int main() {
  int wrong = 0;
  for (const Case& c : kCases) {
    // Read through volatile so that the compiler cannot fold the formula
    // at compile time, where it always rounds as binary64.
    volatile uint8_t blue = c.blue, green = c.green, red = c.red;
    const uint8_t got = zelvane::CharcoalFormula(blue, green, red);
    if (got != c.ieee) {
      std::printf("B=%d G=%d R=%d gives %d, binary64 gives %d\n", c.blue, c.green, c.red, got,
                  c.ieee);
      ++wrong;
    }
  }
  const int count = static_cast<int>(sizeof kCases / sizeof kCases[0]);
  std::printf("FLT_EVAL_METHOD %d: %d of %d colours as binary64 gives them\n",
              static_cast<int>(FLT_EVAL_METHOD), count - wrong, count);
  return wrong == 0 ? 0 : 1;
}

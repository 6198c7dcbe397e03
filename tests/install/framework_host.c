/* A host that links the library and the framework from the installed
 * package. The shared library registers when it is loaded, at process
 * start, so its string is there from the first line of main; a static
 * library (ZELVANE_STATIC, which its package defines) is never loaded and
 * never registers, so the look-up finds nothing, and the calls work all
 * the same. */
#include <stdio.h>

#include "zelvane.h"
#include "zvframework.h"

int main(void) {
  static const FwChar expected[] = u"Windows sockets initialization failed.";
  FwChar buffer[64];
  int n = FwLoadString(101, buffer, 64);
  int same = n == (int)(sizeof expected / sizeof expected[0]) - 1;
  for (int i = 0; same && i <= n; ++i) same = buffer[i] == expected[i];
  printf("string 101 %s\n", same ? "found" : "missing");
#if defined(ZELVANE_STATIC)
  int right = !same && n == 0;
#else
  int right = same;
#endif
  return right && BMPCharcoal(NULL, NULL) == ZELVANE_FAILURE ? 0 : 1;
}

/* A host written in C: the public header must compile as C, and the call
 * must work through the shared library. Usage: c_host INPUT OUTPUT (ASCII). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zelvane.h"

static ZvWideChar* Widen(const char* ascii) {
  size_t n = strlen(ascii);
  ZvWideChar* wide = malloc((n + 1) * sizeof *wide);
  if (!wide) return NULL;
  for (size_t i = 0; i <= n; ++i) wide[i] = (ZvWideChar)(unsigned char)ascii[i];
  return wide;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  ZvWideChar* in = Widen(argv[1]);
  ZvWideChar* out = Widen(argv[2]);
  int32_t failed = BMPCharcoal(NULL, out);
  int32_t done = BMPCharcoal(in, out);
  printf("results %d %d\n", (int)failed, (int)done);
  free(in);
  free(out);
  return failed == ZELVANE_FAILURE && done == ZELVANE_SUCCESS ? 0 : 1;
}

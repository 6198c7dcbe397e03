/* A program built the way a user builds one, against an installed package
 * and from a folder outside the sources: host INPUT OUTPUT converts INPUT
 * with the file call. It prints the version of the headers it was built
 * with and of the library it loaded, which must agree, and exits 0 only
 * when both agree and the call succeeded. */
#include <stdio.h>

#include "zelvane.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: host INPUT OUTPUT\n");
    return 2;
  }
  char built[32];
  snprintf(built, sizeof built, "%d.%d.%d", ZELVANE_VERSION_MAJOR, ZELVANE_VERSION_MINOR,
           ZELVANE_VERSION_PATCH);
  const char* loaded = ZvVersion();
  ZvStatus status = ZvCharcoalFile(argv[1], argv[2], NULL);
  printf("headers %s, library %s: %s\n", built, loaded, ZvStatusText(status));
  int same = 1;
  for (int i = 0; same && (built[i] || loaded[i]); ++i) same = built[i] == loaded[i];
  return same && status == ZV_OK ? 0 : 1;
}

#include <stdio.h>

#include "zelvane.h"

int main(void) {
  /* Without paths the call must fail cleanly with its message. */
  int32_t result = BMPCharcoal(NULL, NULL);
  printf("result %d\n", (int)result);
  return result == ZELVANE_FAILURE ? 0 : 1;
}

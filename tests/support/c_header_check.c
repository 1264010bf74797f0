/* The public header compiles as C11 and a C program links against the library. */
#include <stdio.h>

#include "ztsql10/ztsql10.h"

int main(void) {
  KyErrorInfo info;
  kyErrorClearAll();
  if (kyErrorCount() != 0 || kyErrorGet(0, &info) != 1 || kyErrorLastNumber() != 0) {
    puts("error list not empty at start");
    return 1;
  }
  if (xlmchkky() != 0) {
    puts("host tool reported loaded");
    return 1;
  }
  puts("c header ok");
  return 0;
}

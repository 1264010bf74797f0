/* The test builder module. Its entry point reads the first further argument as a 16-bit mode:
 * 1 writes a statement into the second argument (a 64-byte buffer) and succeeds; 0 returns 0,
 * as a user who cancels does. The connection and window are handed back through the third
 * and fourth arguments, so that the caller can see they arrived unchanged. */
#include <string.h>

#include "ztsql10/zt_connect.h"

__attribute__((visibility("default"))) int16_t KYSQLBld(cmg_capabilities* connection,
                                                        ZtWindow window, void* a1, void* a2,
                                                        void* a3, void* a4, void* a5, void* a6,
                                                        void* a7, void* a8, void* a9, void* a10) {
  const int16_t* mode = (const int16_t*)a1;
  (void)a5, (void)a6, (void)a7, (void)a8, (void)a9;
  if (a3 != NULL) *(cmg_capabilities**)a3 = connection;
  if (a4 != NULL) *(ZtWindow*)a4 = window;
  if (a10 != NULL) *(int16_t*)a10 = 10;
  if (mode == NULL || *mode != 1) return 0;
  if (a2 != NULL) strcpy((char*)a2, "SELECT * FROM built");
  return 1;
}

/* A C program that links against the library by name, as README shows:
 * on Windows through the import library, which must carry the stdcall name
 * of Varnu and import it undecorated from varnu.vlb. */
#include <stdio.h>

#include "varnu.h"

int main(void) {
  unsigned char text[] = "\xB9\xFA"; /* GBK U+56FD */
  const void* descriptor = GetNewInf();
  if (Varnu(text, GBKToBIG5) != 1 || text[0] != 0xB0 || text[1] != 0xEA) {
    fprintf(stderr, "Varnu gave %02X %02X\n", text[0], text[1]);
    return 1;
  }
  if (descriptor == NULL || descriptor != GetNewInf()) {
    fprintf(stderr, "GetNewInf is not stable\n");
    return 1;
  }
  return 0;
}

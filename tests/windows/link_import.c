/* Links against one of the DLL's import libraries (libvarnu.dll.a for MinGW,
 * varnu.lib for MSVC) and converts through it. */
#include <stdio.h>

#include "varnu.h"

int main(void) {
  unsigned char text[] = "\xB9\xFA"; /* GBK U+56FD */
  if (Varnu(text, GBKToBIG5) != 1 || text[0] != 0xB0 || text[1] != 0xEA || Varnu(text, 8) != 0) {
    fprintf(stderr, "Varnu gave %02X %02X\n", text[0], text[1]);
    return 1;
  }
  return 0;
}

/* README's C example, built against an installed tree. */
#include <stdio.h>
#include <varnu.h>

int main(void) {
  unsigned char text[] = "\xB9\xFA";   /* GBK for U+56FD */
  int32_t ok = Varnu(text, GBKToBIG5); /* text is now BIG5 0xB0 0xEA; ok == 1 */
  printf("%d %02X %02X\n", ok, text[0], text[1]);
  return ok == 1 && text[0] == 0xB0 && text[1] == 0xEA ? 0 : 1;
}

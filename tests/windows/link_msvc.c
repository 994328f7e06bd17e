/* Built the way MSVC builds (an MSVC-target object, linked by an
 * MSVC-compatible linker against varnu.lib and nothing else): the import
 * library must give Varnu, imported by its plain name. No C runtime, so the
 * result is the process's exit status. */
#include "varnu.h"

int __cdecl start(void) {
  unsigned char text[] = "\xB9\xFA"; /* GBK U+56FD */
  if (Varnu(text, GBKToBIG5) != 1 || text[0] != 0xB0 || text[1] != 0xEA) return 1;
  if (Varnu(text, 8) != 0 || text[0] != 0xB0) return 2;
  return 0;
}

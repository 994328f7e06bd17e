/* A C caller whose own names collide with the plain mode names: it asks for
 * the prefixed names only. Also checks the version macros against the
 * project's version. */
#include <stdio.h>
#include <string.h>

enum CallerNames { GBKToBIG5 = 100, SJISToGBK = 200 };
#define VARNU_NO_PLAIN_MODE_NAMES
#include "varnu.h"

#define STRINGIZE(x) #x
#define VERSION_OF(a, b, c) STRINGIZE(a) "." STRINGIZE(b) "." STRINGIZE(c)

int main(void) {
  int failures = 0;
  const int prefixed[] = {VarnuGBKToBIG5, VarnuBIG5ToGBK, VarnuGBKCToS, VarnuGBKSToC,
                          VarnuBIG5ToGBKS, VarnuGBKToSJIS, VarnuSJISToGBK};
  for (int i = 0; i < 7; ++i)
    if (prefixed[i] != i + 1) { printf("prefixed mode %d is %d\n", i + 1, prefixed[i]); ++failures; }

  unsigned char text[] = "\xB9\xFA";
  if (Varnu(text, VarnuGBKToBIG5) != 1 || memcmp(text, "\xB0\xEA", 3) != 0) {
    printf("VarnuGBKToBIG5 did not convert\n"); ++failures;
  }
  if (GBKToBIG5 != 100) { printf("the caller's own name changed\n"); ++failures; }

  const char* parts = VERSION_OF(VARNU_VERSION_MAJOR, VARNU_VERSION_MINOR, VARNU_VERSION_PATCH);
  if (strcmp(VARNU_VERSION_STRING, PROJECT_VERSION) != 0 || strcmp(parts, PROJECT_VERSION) != 0) {
    printf("version macros say %s and %s, the project %s\n", VARNU_VERSION_STRING, parts, PROJECT_VERSION);
    ++failures;
  }
  return failures != 0;
}

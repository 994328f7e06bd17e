#include "varnu.h"

#include "engine/passes.h"
#include "engine/tables.h"

extern "C" VARNU_API int32_t VARNU_CALL Varnu(unsigned char* text, int32_t mode) {
  using namespace varnu;
  // The mode is checked first: a rejected mode touches nothing, null or not.
  if (mode < GBKToBIG5 || mode > SJISToGBK) return 0;
  if (text == nullptr) return 1;
  switch (mode) {
    case GBKToBIG5: GbkTablePass(text, GbkToBig5Table); break;
    case BIG5ToGBK: Big5ToGbkPass(text); break;
    case GBKCToS: GbkTablePass(text, GbkTradToSimpTable); break;
    case GBKSToC: GbkTablePass(text, GbkSimpToTradTable); break;
    case BIG5ToGBKS:
      // The BIG5 pass writes only units whose first byte is 0x81 or more, so
      // the GBK pass finds the units where the first pass found them.
      Big5ToGbkPass(text);
      GbkTablePass(text, GbkTradToSimpTable);
      break;
    case GBKToSJIS: GbkToSjisPass(text); break;
    case SJISToGBK: SjisToGbkPass(text); break;
  }
  return 1;
}

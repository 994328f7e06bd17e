#include "varnu.h"

#include "engine/kernels.h"
#include "tables/conversions.h"

// Each mode is one walk of the preferred kernel over the text, which gives
// the bytes of the mode's reference passes (reference/passes.h; mode 5: the
// BIG5 pass, then the GBK pass with GbkTradToSimpTable).
extern "C" VARNU_API int32_t VARNU_CALL Varnu(unsigned char* text, int32_t mode) {
  using namespace varnu;
  // The mode is checked first: a rejected mode touches nothing, null or not.
  if (mode < 1 || mode > kModeCount) return 0;
  if (text == nullptr) return 1;
  RunKernel(PreferredKernel(), text, mode);
  return 1;
}

extern "C" VARNU_API const char* VARNU_CALL VarnuVersion(void) { return VARNU_VERSION_STRING; }

#include "varnu.h"

#include "engine/fast_kernel.h"

// The passes of each mode run through the fast kernels, which give the bytes
// of the plain passes of passes.h (mode 5: the BIG5 pass, then the GBK pass
// with GbkTradToSimpTable) in a single walk over the text.
extern "C" VARNU_API int32_t VARNU_CALL Varnu(unsigned char* text, int32_t mode) {
  using namespace varnu;
  // The mode is checked first: a rejected mode touches nothing, null or not.
  if (mode < GBKToBIG5 || mode > SJISToGBK) return 0;
  if (text == nullptr) return 1;
  RunKernel(PreferredKernel(), text, mode);
  return 1;
}

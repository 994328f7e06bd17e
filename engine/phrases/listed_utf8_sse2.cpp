// The listed UTF-8 path built for SSE2, the baseline of x86-64, and the
// choice between it and the AVX2 build.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/phrases/listed_utf8.h"
#include "engine/phrases/unit_path.h"
#include "engine/processor.h"
#include "tables/phrase_tables.h"

#ifdef VARNU_X86_64
#include <emmintrin.h>

#define VARNU_LISTED_NS utf8_sse2
#include "engine/phrases/listed_utf8_impl.h"
#undef VARNU_LISTED_NS

namespace varnu {
namespace phrase {

void ConvertListedUtf8(const PhraseTable& table, std::uint8_t* text, std::size_t* spots) {
  if (ListedAvx2()) return utf8_avx2::Run(table, text, spots);
  utf8_sse2::Run(table, text, spots);
}

}  // namespace phrase
}  // namespace varnu
#endif

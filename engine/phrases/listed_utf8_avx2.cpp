// The listed UTF-8 path built for AVX2 with BMI and POPCNT (its bit loops
// and vector moves), chosen by listed_utf8_sse2.cpp on processors that have
// them.
#include "engine/processor.h"
#ifdef VARNU_X86_64
// Everything this file includes is read before the target switch, so only
// its own functions are built for AVX2.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/phrases/listed_utf8.h"
#include "engine/phrases/unit_path.h"
#include "engine/processor.h"
#include "tables/phrase_tables.h"

VARNU_TARGET_BEGIN("avx2,bmi,bmi2,popcnt")

#define VARNU_LISTED_NS utf8_avx2
#include "engine/phrases/listed_utf8_impl.h"
#undef VARNU_LISTED_NS

VARNU_TARGET_END
#endif

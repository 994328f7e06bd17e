#pragma once
// The processor the kernels are built for and the one they run on.
//
// VARNU_X86 is defined where the vector kernels are built: x86 (64- or
// 32-bit) with GCC or Clang, whose builtins (__builtin_cpu_supports,
// __builtin_ctzll) and target switch they use. VARNU_X86_64 marks its
// 64-bit half, where SSE2 is the baseline.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define VARNU_X86 1
#if defined(__x86_64__)
#define VARNU_X86_64 1
#endif
#endif

#ifdef VARNU_X86
// VARNU_TARGET_BEGIN("avx2,bmi") ... VARNU_TARGET_END: the functions between
// them are built for those extensions. A kernel source includes everything
// it needs before the switch, so that only its own functions are built for
// them, and an inline function built for one set cannot stand in for the
// build of another.
#define VARNU_PRAGMA(...) _Pragma(#__VA_ARGS__)
#if defined(__clang__)
#define VARNU_TARGET_BEGIN(extensions) \
  VARNU_PRAGMA(clang attribute push(__attribute__((target(extensions))), apply_to = function))
#define VARNU_TARGET_END VARNU_PRAGMA(clang attribute pop)
#else
#define VARNU_TARGET_BEGIN(extensions) VARNU_PRAGMA(GCC push_options) VARNU_PRAGMA(GCC target(extensions))
#define VARNU_TARGET_END VARNU_PRAGMA(GCC pop_options)
#endif
#endif

namespace varnu {

// What the processor has that a kernel may need.
enum ProcessorFeature : unsigned {
  kSse2Feature = 1u << 0,
  kAvx2Feature = 1u << 1,
  kBmi1Feature = 1u << 2,
  kBmi2Feature = 1u << 3,
  kPopcntFeature = 1u << 4,
  // AVX-512 F, BW, VL and VBMI2 together (the phrase paths' sift).
  kAvx512Feature = 1u << 5,
};

// The features of the processor this runs on (none off x86), probed on the
// first call only.
unsigned ProcessorFeatures();

inline bool ProcessorHas(unsigned features) { return (ProcessorFeatures() & features) == features; }

}  // namespace varnu

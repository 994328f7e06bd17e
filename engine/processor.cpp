#include "engine/processor.h"

#include <atomic>

namespace varnu {

namespace {

// Marks a probed answer, so that a processor with none of the features is
// probed once too.
constexpr unsigned kProbed = 1u << 31;

unsigned Probe() {
  unsigned features = 0;
#ifdef VARNU_X86
  if (__builtin_cpu_supports("sse2")) features |= kSse2Feature;  // not in the baseline of 32-bit x86
  if (__builtin_cpu_supports("avx2")) features |= kAvx2Feature;
  if (__builtin_cpu_supports("bmi")) features |= kBmi1Feature;
  if (__builtin_cpu_supports("bmi2")) features |= kBmi2Feature;
  if (__builtin_cpu_supports("popcnt")) features |= kPopcntFeature;
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512vbmi2"))
    features |= kAvx512Feature;
#endif
  return features;
}

}  // namespace

unsigned ProcessorFeatures() {
  // Threads that meet here first all store the same answer, so a relaxed
  // atomic serves; it needs no guard, and no runtime library to provide one.
  static std::atomic<unsigned> probed{0};
  unsigned features = probed.load(std::memory_order_relaxed);
  if (features == 0) {
    features = Probe() | kProbed;
    probed.store(features, std::memory_order_relaxed);
  }
  return features & ~kProbed;
}

}  // namespace varnu

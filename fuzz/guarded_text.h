#pragma once
// A fuzz input laid out as a C string the way a hostile caller would pass it:
// the input bytes, a terminator, then guard bytes and nothing else, so the
// allocation ends right after the guards. Under AddressSanitizer everything
// after the first terminator can be made unaddressable, so a pass that reads
// or writes past the terminator stops with a report; without it, a write past
// the terminator still shows when the tail is compared afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARNU_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(VARNU_FUZZ_ASAN)
#define VARNU_FUZZ_ASAN 1
#endif
#ifdef VARNU_FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace varnu_fuzz {

[[noreturn]] inline void Fail(const char* what, std::size_t at) {
  std::fprintf(stderr, "varnu fuzz: property violated: %s (at byte %zu)\n", what, at);
  std::abort();
}

#define VARNU_FUZZ_CHECK(cond, what, at) \
  do {                                   \
    if (!(cond)) ::varnu_fuzz::Fail(what, static_cast<std::size_t>(at)); \
  } while (0)

using Bytes = std::vector<std::uint8_t>;

// Guards are GBK, BIG5 and Shift-JIS lead bytes with valid trail bytes: a
// pass that ran on past the terminator would convert them.
inline constexpr std::uint8_t kGuardPattern[] = {0xB0, 0xA1, 0xA4, 0x40, 0x82, 0xA0, 0xB9, 0xFA,
                                                 0xE0, 0x40, 0xA1, 0xA1, 0x81, 0x40, 0xFE, 0xFE};
inline constexpr std::size_t kGuardBytes = sizeof kGuardPattern;

inline void Poison(const void* p, std::size_t n) {
#ifdef VARNU_FUZZ_ASAN
  if (n) __asan_poison_memory_region(p, n);
#else
  (void)p, (void)n;
#endif
}
inline void Unpoison(const void* p, std::size_t n) {
#ifdef VARNU_FUZZ_ASAN
  if (n) __asan_unpoison_memory_region(p, n);
#else
  (void)p, (void)n;
#endif
}

class GuardedText {
 public:
  // `shift` bytes (0..63) stand in front of the text, unaddressable where the
  // sanitizer's 8-byte granules allow, to move the text's alignment.
  GuardedText(const std::uint8_t* data, std::size_t size, std::size_t shift = 0)
      : shift_(shift % 64), total_(shift_ + size + 1 + kGuardBytes) {
    block_ = static_cast<std::uint8_t*>(::operator new(total_, std::align_val_t{64}));
    std::memset(block_, 'x', shift_);
    if (size) std::memcpy(text(), data, size);
    text()[size] = 0;
    std::memcpy(text() + size + 1, kGuardPattern, kGuardBytes);
    length_ = std::strlen(reinterpret_cast<const char*>(text()));
    original_.assign(block_, block_ + total_);
  }
  ~GuardedText() {
    Unpoison(block_, total_);
    ::operator delete(block_, std::align_val_t{64});
  }
  GuardedText(const GuardedText&) = delete;
  GuardedText& operator=(const GuardedText&) = delete;

  std::uint8_t* text() { return block_ + shift_; }
  std::size_t length() const { return length_; }  // bytes before the first terminator

  // Makes all but the string and its terminator unaddressable.
  void Seal() {
    Poison(block_, shift_ & ~std::size_t{7});
    Poison(block_ + shift_ + length_ + 1, total_ - shift_ - length_ - 1);
  }
  // Makes even the string unaddressable: for calls that must touch nothing.
  void SealAll() { Poison(block_, total_); }
  void Unseal() { Unpoison(block_, total_); }

  // The string as it stands now, without its terminator.
  Bytes String() const { return Bytes(block_ + shift_, block_ + shift_ + length_); }
  Bytes Original() const { return Bytes(original_.begin() + shift_, original_.begin() + shift_ + length_); }

  // The terminator, every byte after it and every byte in front are as they were.
  void CheckFrame() const {
    for (std::size_t i = 0; i < total_; ++i) {
      if (i >= shift_ && i < shift_ + length_) continue;
      VARNU_FUZZ_CHECK(block_[i] == original_[i], "a byte outside the string changed", i);
    }
  }

 private:
  std::size_t shift_;
  std::size_t total_;
  std::size_t length_ = 0;
  std::uint8_t* block_;
  Bytes original_;
};

// What a buffer function must give: `data` cut at each NUL into texts, each
// converted on a terminated copy by `convert` (one call of the one-text
// entry, which returns 1), the NULs kept between them.
template <class Convert>
Bytes EachText(const Bytes& data, Convert convert) {
  Bytes out;
  std::size_t start = 0;
  while (start <= data.size()) {
    std::size_t end = start;
    while (end < data.size() && data[end] != 0) ++end;
    Bytes text(data.begin() + static_cast<std::ptrdiff_t>(start), data.begin() + static_cast<std::ptrdiff_t>(end));
    text.push_back(0);
    VARNU_FUZZ_CHECK(convert(text.data()) == 1, "the one-text entry refused the mode", start);
    out.insert(out.end(), text.begin(), text.end() - 1);
    if (end < data.size()) out.push_back(0);
    start = end + 1;
  }
  return out;
}

}  // namespace varnu_fuzz

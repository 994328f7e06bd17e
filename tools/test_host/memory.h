#pragma once
// Reads the library's records as raw bytes at 32-bit addresses, the way a
// host that knows only the byte format reads them.
#include <cstdint>
#include <cstring>
#include <string>

namespace varnu_host {

static_assert(sizeof(void*) == 4, "the host interface exists on 32-bit targets only");

inline const unsigned char* BytesAt(std::uint32_t address) {
  return reinterpret_cast<const unsigned char*>(static_cast<std::uintptr_t>(address));
}

// A little-endian 32-bit field.
inline std::uint32_t ReadWord(std::uint32_t address) {
  const unsigned char* p = BytesAt(address);
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline std::uint64_t ReadQuad(std::uint32_t address) {
  return ReadWord(address) | static_cast<std::uint64_t>(ReadWord(address + 4)) << 32;
}

// An 8-byte IEEE 754 double.
inline double ReadDouble(std::uint32_t address) {
  const std::uint64_t bits = ReadQuad(address);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A zero-terminated text; `*terminated` is false when no terminator was
// found within `limit` bytes.
inline std::string ReadText(std::uint32_t address, bool* terminated = nullptr,
                            std::size_t limit = 4096) {
  const unsigned char* p = BytesAt(address);
  std::size_t n = 0;
  while (n < limit && p[n] != 0) ++n;
  if (terminated) *terminated = n < limit;
  return std::string(reinterpret_cast<const char*>(p), n);
}

template <typename T>
std::uint32_t AddressOf(T* pointer) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

}  // namespace varnu_host

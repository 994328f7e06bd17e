#pragma once
// Runs Varnu on a copy of the input that has `prefix` ASCII bytes in front
// (to move the scan's alignment) and guard bytes after the terminator, and
// checks that the length, the terminator and the guards are untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "varnu.h"

namespace varnu_test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kGuard = 0xA5;
inline constexpr int kGuards = 8;

struct Converted {
  Bytes text;       // the converted string, without prefix and terminator
  int32_t result;
};

inline Converted ConvertWithFrame(const Bytes& input, int32_t mode, int prefix) {
  Bytes buffer(prefix, 'x');
  buffer.insert(buffer.end(), input.begin(), input.end());
  buffer.push_back(0);
  buffer.insert(buffer.end(), kGuards, kGuard);
  const int32_t result = Varnu(buffer.data(), mode);
  const std::size_t end = prefix + input.size();
  EXPECT_EQ(buffer[end], 0) << "terminator moved";
  for (int i = 0; i < kGuards; ++i) EXPECT_EQ(buffer[end + 1 + i], kGuard) << "guard " << i << " written";
  for (int i = 0; i < prefix; ++i) EXPECT_EQ(buffer[i], 'x') << "prefix byte " << i << " changed";
  return {Bytes(buffer.begin() + prefix, buffer.begin() + end), result};
}

inline std::string Hex(const Bytes& bytes) {
  std::string out;
  char cell[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(cell, sizeof cell, "%02X ", b);
    out += cell;
  }
  return out;
}

}  // namespace varnu_test

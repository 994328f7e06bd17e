#pragma once
// Which double-byte units are codes of each source code page: one bit per
// unit with a lead byte of 0x80 or more. Generated into
// tables/assigned_code_table.cpp by tables/gen/assigned.py; only the command
// reads it, for its input check.
#include <cstdint>

namespace varnu::cli {

enum class CodePage { kGbk, kBig5, kSjis };

inline constexpr int kCodePages = 3;
inline constexpr int kAssignedBytes = 128 * 32;

extern const std::uint8_t AssignedCodeTable[kCodePages][kAssignedBytes];

inline bool IsAssignedCode(CodePage page, std::uint8_t lead, std::uint8_t trail) {
  if (lead < 0x80) return false;
  const std::uint8_t byte = AssignedCodeTable[static_cast<int>(page)][(lead - 0x80) * 32 + (trail >> 3)];
  return (byte >> (trail & 7)) & 1;
}

}  // namespace varnu::cli

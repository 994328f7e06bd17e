#pragma once
// Which double-byte units are codes of each source code page, for the input
// check: the command's own table, generated into
// tables/cli_assigned_code_table.{h,cpp} by tables/gen/assigned.py.
#include <cstdint>

#include "tables/cli_assigned_code_table.h"

namespace varnu::cli {

enum class CodePage { kGbk, kBig5, kSjis };

inline bool IsAssignedCode(CodePage page, std::uint8_t lead, std::uint8_t trail) {
  if (lead < 0x80) return false;
  const std::uint8_t byte = AssignedCodeTable[static_cast<int>(page)][(lead - 0x80) * 32 + (trail >> 3)];
  return (byte >> (trail & 7)) & 1;
}

}  // namespace varnu::cli

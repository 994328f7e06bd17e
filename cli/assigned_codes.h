#pragma once
// Which double-byte units are codes of each source code page, for the input
// check: the command's own table, generated into
// tables/cli_assigned_code_table.{h,cpp} by tables/gen/assigned.py.
#include <cstdint>

#include "cli/encodings.h"
#include "tables/cli_assigned_code_table.h"

namespace varnu::cli {

// A code page that the modes read and write: Encoding::kGbk, kBig5 or kSjis.
using CodePage = Encoding;

inline bool IsAssignedCode(CodePage page, std::uint8_t lead, std::uint8_t trail) {
  if (lead < 0x80) return false;
  const int index = static_cast<int>(page) - static_cast<int>(Encoding::kGbk);
  const std::uint8_t byte = AssignedCodeTable[index][(lead - 0x80) * 32 + (trail >> 3)];
  return (byte >> (trail & 7)) & 1;
}

}  // namespace varnu::cli

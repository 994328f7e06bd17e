#pragma once
// The plain passes: each mode's conversion written straight from its rules
// over the cell tables and pair lists, kept as the reference that the
// engine's kernels are checked against; Varnu runs none of them. Each walks
// the zero-terminated text once by the rules of engine/unit_scan.h, never
// reads or writes past the terminator, and overwrites a unit only with a
// unit of the same length. `text` is never null.
#include <cstdint>

#include "base/code_pair.h"

namespace varnu {

void GbkTablePass(std::uint8_t* text, const CodePair* table);
void Big5ToGbkPass(std::uint8_t* text);
void GbkToSjisPass(std::uint8_t* text);
void SjisToGbkPass(std::uint8_t* text);

// The passes of `mode` (1..7) one after the other: the portable reference
// that the kernels, the tests, the fuzzers and the benchmark compare with.
void RunPlainPasses(std::uint8_t* text, int mode);

// The Shift-JIS code that GbkToSjisPass writes for the unit (lead, trail);
// {0x3F, 0x3F} when there is none, and {0x3F, trail} ("?" and the second
// byte as it was) when trail is below 0x40 or is 0x7F.
CodePair GbkToSjisCode(std::uint8_t lead, std::uint8_t trail);

}  // namespace varnu

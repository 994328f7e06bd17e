#pragma once
// The tables the kernels read, one per mode. Their sources in tables/ are
// written by tables/gen/generate.py from the cell tables of the conversion
// rules (reference/tables.h).
#include <cstdint>

namespace varnu {

// What a mode writes for a unit, indexed by its two bytes as lead | trail << 8,
// the entry in the same form: the bytes that the mode's reference passes
// write; a pair without a cell keeps its bytes (mode 6: "??", or "?" and
// the second byte kept when that is below 0x40 or is 0x7F). Mode 7's
// table holds an entry for every pair, but only well-formed Shift-JIS codes
// are looked up.
inline constexpr int kPairs = 65536;
extern const std::uint16_t GbkToBig5PairTable[kPairs];
extern const std::uint16_t Big5ToGbkPairTable[kPairs];
extern const std::uint16_t GbkTradToSimpPairTable[kPairs];
extern const std::uint16_t GbkSimpToTradPairTable[kPairs];
extern const std::uint16_t Big5ToGbkSimpPairTable[kPairs];
extern const std::uint16_t GbkToSjisPairTable[kPairs];
extern const std::uint16_t SjisToGbkPairTable[kPairs];

// The pair table of each mode, 1..7.
inline constexpr const std::uint16_t* kModePairTables[8] = {
    nullptr,
    GbkToBig5PairTable,      // 1 GBKToBIG5
    Big5ToGbkPairTable,      // 2 BIG5ToGBK
    GbkTradToSimpPairTable,  // 3 GBKCToS
    GbkSimpToTradPairTable,  // 4 GBKSToC
    Big5ToGbkSimpPairTable,  // 5 BIG5ToGBKS
    GbkToSjisPairTable,      // 6 GBKToSJIS
    SjisToGbkPairTable,      // 7 SJISToGBK
};

}  // namespace varnu

#pragma once
// The three code grids, each described once: the engine, the tests and the
// tools share these rules.
#include <cstdint>

#include "base/code_pair.h"

namespace varnu {

inline constexpr int kNoCell = -1;

// GBK: lead 0x81..0xFE, trail 0x40..0x7E and 0x80..0xFE.
inline constexpr int kGbkRows = 126;
inline constexpr int kGbkColumns = 190;
inline constexpr int kGbkCells = kGbkRows * kGbkColumns;

constexpr int GbkCell(std::uint8_t lead, std::uint8_t trail) {
  if (lead < 0x81 || lead > 0xFE) return kNoCell;
  int column;
  if (trail >= 0x40 && trail <= 0x7E)
    column = trail - 0x40;
  else if (trail >= 0x80 && trail <= 0xFE)
    column = trail - 0x41;
  else
    return kNoCell;
  return (lead - 0x81) * kGbkColumns + column;
}

constexpr CodePair GbkCodeOfCell(int cell) {
  const int column = cell % kGbkColumns;
  return {static_cast<std::uint8_t>(0x81 + cell / kGbkColumns),
          static_cast<std::uint8_t>(column < 63 ? 0x40 + column : 0x41 + column)};
}

// BIG5: lead 0xA0..0xFE, trail 0x40..0x7E and 0xA1..0xFE.
inline constexpr int kBig5Rows = 95;
inline constexpr int kBig5Columns = 157;
inline constexpr int kBig5Cells = kBig5Rows * kBig5Columns;

constexpr int Big5Cell(std::uint8_t lead, std::uint8_t trail) {
  if (lead < 0xA0 || lead > 0xFE) return kNoCell;
  int column;
  if (trail >= 0x40 && trail <= 0x7E)
    column = trail - 0x40;
  else if (trail >= 0xA1 && trail <= 0xFE)
    column = trail - 0x62;
  else
    return kNoCell;
  return (lead - 0xA0) * kBig5Columns + column;
}

constexpr CodePair Big5CodeOfCell(int cell) {
  const int column = cell % kBig5Columns;
  return {static_cast<std::uint8_t>(0xA0 + cell / kBig5Columns),
          static_cast<std::uint8_t>(column < 63 ? 0x40 + column : 0x62 + column)};
}

// Shift-JIS double-byte codes in JIS order: lead 0x81..0x9F and 0xE0..0xFC,
// trail 0x40..0xFC without 0x7F.
inline constexpr int kJisRows = 60;
inline constexpr int kJisColumns = 188;
inline constexpr int kJisEntries = kJisRows * kJisColumns;

constexpr bool IsSjisLead(std::uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
constexpr bool IsSjisTrail(std::uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// Entry number of a well-formed Shift-JIS code, or kNoCell.
constexpr int SjisIndex(std::uint8_t lead, std::uint8_t trail) {
  if (!IsSjisLead(lead) || !IsSjisTrail(trail)) return kNoCell;
  const int l = lead >= 0xE0 ? lead - 0x40 : lead;
  const int t = trail > 0x7F ? trail - 1 : trail;
  return (l - 0x81) * kJisColumns + (t - 0x40);
}

// The Shift-JIS code of entry e, 0 <= e < kJisEntries.
constexpr CodePair SjisCodeOfIndex(int e) {
  int lead = e / kJisColumns + 0x81;
  if (lead >= 0xA0) lead += 0x40;
  int trail = e % kJisColumns + 0x40;
  if (trail >= 0x7F) trail += 1;
  return {static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail)};
}

static_assert(GbkCell(0x81, 0x40) == 0 && GbkCell(0xFE, 0xFE) == kGbkCells - 1);
static_assert(GbkCell(0x81, 0x7E) == 62 && GbkCell(0x81, 0x80) == 63);
static_assert(GbkCell(0x81, 0x7F) == kNoCell && GbkCell(0x80, 0x40) == kNoCell);
static_assert(Big5Cell(0xA0, 0x40) == 0 && Big5Cell(0xFE, 0xFE) == kBig5Cells - 1);
static_assert(Big5Cell(0xA4, 0xA0) == kNoCell && Big5Cell(0xA4, 0xA1) == 157 * 4 + 63);
static_assert(SjisIndex(0x81, 0x40) == 0 && SjisIndex(0x81, 0x80) == 63);
static_assert(SjisIndex(0xE0, 0x40) == 5828 && SjisIndex(0xFC, 0xFC) == kJisEntries - 1);
static_assert(SjisCodeOfIndex(5828) == CodePair{0xE0, 0x40});

}  // namespace varnu

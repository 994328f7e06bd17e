#include "cli/inspect.h"

#include <cstring>

#include "engine/unit_scan.h"
#include "cli/args.h"
#include "cli/cut.h"


namespace varnu::cli {

namespace {

bool IsContinuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }


}  // namespace

Utf8Facts ExamineUtf8(const std::uint8_t* data, std::size_t size, bool whole) {
  Utf8Facts facts;
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t lead = data[i];
    if (lead < 0x80) {
      // ASCII eight bytes at a time.
      ++i;
      for (std::uint64_t word; i + 8 <= size; i += 8) {
        std::memcpy(&word, data + i, 8);
        if ((word & 0x8080808080808080ull) != 0) break;
      }
      facts.valid_bytes = i;
      continue;
    }
    std::uint8_t low, high;
    const int length = Utf8SequenceLength(lead, &low, &high);
    if (length == 0) return {false, facts.sequences, facts.long_sequences, i};
    for (int k = 1; k < length; ++k) {
      if (i + k == size) {
        // Cut by the end of the sample: well-formed so far.
        if (!whole) return {true, facts.sequences, facts.long_sequences, i};
        return {false, facts.sequences, facts.long_sequences, i};
      }
      const std::uint8_t b = data[i + k];
      const bool fits = k == 1 ? b >= low && b <= high : IsContinuation(b);
      if (!fits) return {false, facts.sequences, facts.long_sequences, i};
    }
    ++facts.sequences;
    if (length >= 3) ++facts.long_sequences;
    i += length;
    facts.valid_bytes = i;
  }
  return facts;
}


UnitTally NewTally(CodePage page, std::int32_t last_mode) {
  UnitTally tally;
  tally.page = page;
  tally.last_mode = last_mode;
  return tally;
}

namespace {

// The source page's ideographic space, which mode 1 and mode 7 turn into
// their filler's bytes as its own character.
bool IsIdeographicSpace(CodePage page, std::uint8_t lead, std::uint8_t trail) {
  switch (page) {
    case CodePage::kGbk: return lead == 0xA1 && trail == 0xA1;
    case CodePage::kBig5: return lead == 0xA1 && trail == 0x40;
    case CodePage::kSjis: return lead == 0x81 && trail == 0x40;
    default: return false;
  }
}

void Count(UnitTally& tally, bool code, bool kept, bool marked) {
  ++tally.units;
  if (kept) {
    ++tally.kept;
  } else if (marked) {
    ++tally.marked;
    if (tally.first_marked.size() < kPositionsShown) tally.first_marked.push_back(tally.lead_at);
  } else {
    ++tally.changed;
  }
  if (!code) {
    ++tally.not_codes;
    if (tally.first_not_codes.size() < kPositionsShown) tally.first_not_codes.push_back(tally.lead_at);
  }
}

// A unit of one byte: a lead byte alone before the terminator, or in
// Shift-JIS a byte that begins no well-formed code (half-width katakana are
// the page's own one-byte characters).
void CountLoneLead(UnitTally& tally) {
  const bool code = tally.page == CodePage::kSjis && tally.lead_in >= 0xA1 && tally.lead_in <= 0xDF;
  Count(tally, code, tally.lead_out == tally.lead_in, tally.lead_out == '?');
  tally.have_lead = false;
}

}  // namespace

void Feed(UnitTally& tally, std::uint8_t in, std::uint8_t out) {
  if (tally.have_lead) {
    if (in == 0) {
      CountLoneLead(tally);
    } else if (tally.page == CodePage::kSjis && !IsSjisCode(tally.lead_in, in)) {
      CountLoneLead(tally);
    } else {
      const bool kept = tally.lead_out == tally.lead_in && out == in;
      // "??", or "?" over the first byte alone (mode 6 before a byte that
      // is no trail: the byte stays).
      const bool question = tally.lead_out == '?';
      const bool filler = !IsIdeographicSpace(tally.page, tally.lead_in, in) &&
                          ((tally.last_mode == 1 && tally.lead_out == 0xA1 && out == 0x40) ||
                           (tally.last_mode == 7 && tally.lead_out == 0xA1 && out == 0xA1));
      Count(tally, IsAssignedCode(tally.page, tally.lead_in, in), kept, question || filler);
      tally.have_lead = false;
      return;
    }
  }
  ++tally.at.column;
  if (in < 0x80) {
    if (in == '\n') tally.at = {tally.at.line + 1, 0};
    return;
  }
  tally.have_lead = true;
  tally.lead_in = in;
  tally.lead_out = out;
  tally.lead_at = tally.at;
}

void FinishTally(UnitTally& tally) {
  if (tally.have_lead) CountLoneLead(tally);
}

namespace {

void CountIllFormed(Utf8Tally& tally, Position at) {
  ++tally.ill_formed;
  if (tally.first_ill_formed.size() < kPositionsShown) tally.first_ill_formed.push_back(at);
}

}  // namespace

void FeedUtf8(Utf8Tally& tally, std::uint8_t in, std::uint8_t out) {
  if (tally.need > 0) {
    if (in >= tally.low && in <= tally.high) {
      tally.differs |= in != out;
      tally.low = 0x80;
      tally.high = 0xBF;
      if (--tally.need == 0) {
        ++tally.characters;
        tally.changed += tally.differs;
      }
      return;
    }
    // The character is cut short; this byte starts afresh.
    tally.need = 0;
    CountIllFormed(tally, tally.start);
  }
  ++tally.at.column;
  if (in < 0x80) {
    if (in == '\n') tally.at = {tally.at.line + 1, 0};
    return;
  }
  const int length = Utf8SequenceLength(in, &tally.low, &tally.high);
  if (length == 0) {
    CountIllFormed(tally, tally.at);
    return;
  }
  tally.need = length - 1;
  tally.differs = in != out;
  tally.start = tally.at;
}

void FinishUtf8Tally(Utf8Tally& tally) {
  if (tally.need > 0) CountIllFormed(tally, tally.start);
  tally.need = 0;
}

Position PositionOf(const std::uint8_t* data, std::size_t valid_bytes) {
  Utf8Tally tally;
  for (std::size_t i = 0; i < valid_bytes; ++i) FeedUtf8(tally, data[i], data[i]);
  return {tally.at.line, tally.at.column + 1};
}

}  // namespace varnu::cli

#include "cli/inspect.h"

#include <algorithm>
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
      // The byte at i was already known to be ASCII, so words start after it. With 20 ASCII bytes,
      // i goes 1, 9, 17, and the last three are taken singly.
      for (std::uint64_t word; i + 8 <= size; i += 8) {
        std::memcpy(&word, data + i, 8);
        if ((word & 0x8080808080808080ull) != 0) break;
      }
      facts.valid_bytes = i;
      continue;
    }
    std::uint8_t low, high;
    const int length = Utf8SequenceLength(lead, &low, &high);
    // The values fill Utf8Facts by position, so its field order matters. i is still at the lead
    // byte, so valid_bytes ends between characters.
    if (length == 0) return {false, facts.sequences, facts.long_sequences, i};
    for (int k = 1; k < length; ++k) {
      if (i + k == size) {
        // Cut by the end of the sample: well-formed so far.
        if (!whole) return {true, facts.sequences, facts.long_sequences, i};
        return {false, facts.sequences, facts.long_sequences, i};
      }
      const std::uint8_t b = data[i + k];
      // Only the second byte has a special range: after 0xE0 it must be 0xA0 to 0xBF, so E0 80
      // fails here.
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


UnitTally NewTally(CodePage page, std::int32_t filler_mode) {
  UnitTally tally;
  tally.page = page;
  tally.filler_mode = filler_mode;
  tally.target = page;
  return tally;
}

bool IsOneByteCode(CodePage page, std::uint8_t byte) {
  return page == CodePage::kSjis && byte >= 0xA1 && byte <= 0xDF;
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

void Note(std::vector<Position>& first, Position at) {
  if (first.size() < kPositionsShown) first.push_back(at);
}

// `target_code`: the unit's bytes are a code of the target page (what a
// kept unit is read as there).
void Count(UnitTally& tally, bool code, bool kept, bool marked, bool target_code) {
  ++tally.units;
  if (kept) {
    ++tally.kept;
    if (!target_code) {
      ++tally.foreign;
      Note(tally.first_foreign, tally.lead_at);
    }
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
  Count(tally, IsOneByteCode(tally.page, tally.lead_in), tally.lead_out == tally.lead_in,
        tally.lead_out == '?', IsOneByteCode(tally.target, tally.lead_in));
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
                          ((tally.filler_mode == 1 && tally.lead_out == 0xA1 && out == 0x40) ||
                           (tally.filler_mode == 7 && tally.lead_out == 0xA1 && out == 0xA1));
      Count(tally, IsAssignedCode(tally.page, tally.lead_in, in), kept, question || filler,
            IsAssignedCode(tally.target, tally.lead_in, in));
      tally.have_lead = false;
      tally.last_place = tally.lead_at;
      return;
    }
  }
  ++tally.at.column;
  tally.last_place = tally.at;
  if (in < 0x80) {
    if (in == '\n') tally.at = {tally.at.line + 1, 0};
    return;
  }
  if (tally.page == CodePage::kGbk && in == kGbkSingle) {
    // Code page 936's euro sign: a unit of one byte, which the walk of GBK
    // takes alone and every mode keeps; only GBK holds it (BIG5 has no
    // such byte, and in Shift-JIS it is a control character).
    tally.lead_at = tally.at;
    Count(tally, true, out == in, false, tally.target == CodePage::kGbk);
    return;
  }
  tally.have_lead = true;
  tally.lead_in = in;
  tally.lead_out = out;
  tally.lead_at = tally.place != nullptr ? *tally.place : tally.at;
}

void FinishTally(UnitTally& tally) {
  if (tally.have_lead) CountLoneLead(tally);
}

ChainTally NewChainTally(const std::vector<std::int32_t>& modes) {
  ChainTally tally;
  // One mode: its own tally is the whole's, fillers and all.
  tally.whole = NewTally(ModeSource(modes.front()), modes.size() == 1 ? modes.front() : 0);
  tally.whole.target = ModeTarget(modes.back());
  for (std::int32_t mode : modes) {
    if (modes.size() == 1) break;
    tally.modes.push_back(NewTally(ModeSource(mode), mode));
    tally.modes.back().target = ModeTarget(mode);
  }
  return tally;
}

void FeedChain(ChainTally& tally, const std::uint8_t* const* stages, std::size_t size) {
  const std::size_t count = tally.modes.size();
  const std::uint8_t* const in = stages[0];
  const std::uint8_t* const out = stages[count == 0 ? 1 : count];
  // Each mode's units stand where the input's characters stand (set here:
  // the tally may have moved since the last call).
  for (UnitTally& mode : tally.modes) mode.place = &tally.whole.last_place;
  for (std::size_t i = 0; i < size; ++i) {
    Feed(tally.whole, in[i], out[i]);
    for (std::size_t k = 0; k < count; ++k) {
      // A byte below 0x80 that is no trail only moves the mode's own place,
      // which `place` stands in for.
      UnitTally& mode = tally.modes[k];
      if (!mode.have_lead && stages[k][i] < 0x80) continue;
      Feed(mode, stages[k][i], stages[k + 1][i]);
    }
  }
}

bool ChainClean(const ChainTally& tally) {
  if (tally.whole.foreign > 0 || (tally.modes.empty() && tally.whole.marked > 0)) return false;
  for (const UnitTally& mode : tally.modes)
    if (mode.marked > 0) return false;
  return true;
}

namespace {

bool Before(const Position& a, const Position& b) {
  return a.line != b.line ? a.line < b.line : a.column < b.column;
}

}  // namespace

void FinishChainTally(ChainTally& tally) {
  FinishTally(tally.whole);
  tally.marked = tally.modes.empty() ? tally.whole.marked : 0;
  tally.first_marked = tally.modes.empty() ? tally.whole.first_marked : std::vector<Position>();
  for (UnitTally& mode : tally.modes) {
    FinishTally(mode);
    tally.marked += mode.marked;
    tally.first_marked.insert(tally.first_marked.end(), mode.first_marked.begin(), mode.first_marked.end());
  }
  std::stable_sort(tally.first_marked.begin(), tally.first_marked.end(), Before);
  if (tally.first_marked.size() > kPositionsShown) tally.first_marked.resize(kPositionsShown);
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
      // Gathered over all bytes, so a character counts as changed once however many of its bytes
      // differ.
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
    // E4 B8 41 gives one fault at E4's position; 41 then goes on below as a character of its own.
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

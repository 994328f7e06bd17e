// Phrase-level traditional/simplified conversion in place (VarnuPhrases,
// VarnuPhrasesUtf8), as OpenCC converts: at each position the longest phrase
// of the table wins, else the character alone (tables/phrase_tables.h).
//
// Where no phrase can cross (the character before lacks kPhraseLeads, the
// one after lacks kPhraseFollows, or the pair is clear in the crossing
// filter) OpenCC's segments have a boundary. Between two boundaries without
// an ambiguous character, what the phrases write is what the characters
// write alone, so the text converts character by character; from the nearest
// boundary before an ambiguous character it is matched phrase by phrase
// until a segment ends after that character, a boundary again. Nothing at or
// after the terminator is read.
#include <cstdint>

#include "varnu.h"
#include "tables/phrase_tables.h"

namespace varnu {
namespace {

// A code no cell holds: ill-formed bytes.
constexpr std::uint32_t kNoCode = 0x110000;

struct Unit {
  int length;
  std::uint32_t code;
};

// UTF-8: a well-formed character has its code point; every ill-formed byte
// is a unit of its own that stays.
struct Utf8 {
  static bool Continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

  static Unit Read(const std::uint8_t* p) {
    const std::uint8_t b = p[0];
    if (b < 0x80) return {1, b};
    if (b >= 0xC2 && b <= 0xDF) {
      if (Continuation(p[1])) return {2, std::uint32_t(b & 0x1F) << 6 | (p[1] & 0x3F)};
      return {1, kNoCode};
    }
    if (b >= 0xE0 && b <= 0xEF) {
      if (!Continuation(p[1]) || !Continuation(p[2])) return {1, kNoCode};
      const std::uint32_t code = std::uint32_t(b & 0x0F) << 12 | std::uint32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
      if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)) return {1, kNoCode};
      return {3, code};
    }
    if (b >= 0xF0 && b <= 0xF4 && Continuation(p[1]) && Continuation(p[2]) && Continuation(p[3])) {
      const std::uint32_t code = std::uint32_t(b & 0x07) << 18 | std::uint32_t(p[1] & 0x3F) << 12 |
                                 std::uint32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
      if (code >= 0x10000 && code <= 0x10FFFF) return {4, code};
    }
    return {1, kNoCode};
  }

  // The generator keeps only targets of the source's length.
  static void Write(std::uint8_t* p, int length, std::uint32_t code) {
    switch (length) {
      case 1:
        p[0] = std::uint8_t(code);
        break;
      case 2:
        p[0] = std::uint8_t(0xC0 | code >> 6);
        p[1] = std::uint8_t(0x80 | (code & 0x3F));
        break;
      case 3:
        p[0] = std::uint8_t(0xE0 | code >> 12);
        p[1] = std::uint8_t(0x80 | (code >> 6 & 0x3F));
        p[2] = std::uint8_t(0x80 | (code & 0x3F));
        break;
      default:
        p[0] = std::uint8_t(0xF0 | code >> 18);
        p[1] = std::uint8_t(0x80 | (code >> 12 & 0x3F));
        p[2] = std::uint8_t(0x80 | (code >> 6 & 0x3F));
        p[3] = std::uint8_t(0x80 | (code & 0x3F));
        break;
    }
  }
};

// GBK: a byte below 0x80 is a character; a byte of 0x80 or more takes the
// next one as its trail, whatever it is; a lead just before the terminator
// stays alone.
struct Gbk {
  static Unit Read(const std::uint8_t* p) {
    if (p[0] < 0x80) return {1, p[0]};
    if (p[1] == 0) return {1, kNoCode};
    return {2, std::uint32_t(p[0]) << 8 | p[1]};
  }

  static void Write(std::uint8_t* p, int length, std::uint32_t code) {
    if (length == 1) {
      p[0] = std::uint8_t(code);
      return;
    }
    p[0] = std::uint8_t(code >> 8);
    p[1] = std::uint8_t(code & 0xFF);
  }
};

inline std::uint32_t CellOf(const PhraseTable& table, std::uint32_t code) {
  if (code >= kNoCode) return 0;
  return table.cells[std::uint32_t(table.pages[code >> 8]) * 256 + (code & 0xFF)];
}

template <typename Encoding>
inline void ConvertAlone(const PhraseTable& table, std::uint8_t* p, Unit unit) {
  const std::uint32_t target = CellOf(table, unit.code) & kPhraseTarget;
  if (target != 0) Encoding::Write(p, unit.length, target);
}

// Converts [from, to) character by character.
template <typename Encoding>
void ConvertRunAlone(const PhraseTable& table, std::uint8_t* from, const std::uint8_t* to) {
  while (from < to) {
    const Unit unit = Encoding::Read(from);
    ConvertAlone<Encoding>(table, from, unit);
    from += unit.length;
  }
}

struct Entry {
  std::uint32_t start;
  std::uint32_t key_length;
  bool written;
};

inline Entry EntryAt(const PhraseTable& table, std::uint32_t i) {
  const std::uint32_t start = table.entries[i] >> 1, end = table.entries[i + 1] >> 1;
  const bool written = table.entries[i] & 1;
  return {start, written ? (end - start) / 2 : end - start, written};
}

// Whether entry i sorts before a key whose byte `depth` is `b` (all keys in
// the range share the bytes before it): a key that ends there sorts first.
inline bool Below(const PhraseTable& table, std::uint32_t i, std::uint32_t depth, std::uint8_t b, bool or_equal) {
  const Entry e = EntryAt(table, i);
  if (e.key_length <= depth) return true;
  const std::uint8_t k = table.bytes[e.start + depth];
  return or_equal ? k <= b : k < b;
}

// The first index in [lo, hi) that is not Below.
inline std::uint32_t Partition(const PhraseTable& table, std::uint32_t lo, std::uint32_t hi, std::uint32_t depth,
                               std::uint8_t b, bool or_equal) {
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    if (Below(table, mid, depth, b, or_equal))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// The longest phrase at p, whose first unit is `unit`, as its entry index;
// returns false when none starts there. Stops at the first byte no phrase
// holds, the terminator among them.
bool LongestPhrase(const PhraseTable& table, const std::uint8_t* p, Unit unit, std::uint32_t* found) {
  if (unit.code >= kNoCode) return false;
  const std::uint32_t first =
      table.first[std::uint32_t(table.first_pages[unit.code >> 8]) * 256 + (unit.code & 0xFF)];
  std::uint32_t lo = first >> 15, hi = lo + (first & 0x7FFF);
  bool any = false;
  for (std::uint32_t depth = std::uint32_t(unit.length); p[depth] != 0 && lo < hi; ++depth) {
    const std::uint8_t b = p[depth];
    lo = Partition(table, lo, hi, depth, b, false);
    hi = Partition(table, lo, hi, depth, b, true);
    if (lo < hi && EntryAt(table, lo).key_length == depth + 1) {
      *found = lo;
      any = true;
    }
  }
  return any;
}

// Whether some phrase holds the characters a, b side by side; true may be
// wrong, false never is.
inline bool MayCross(const PhraseTable& table, std::uint32_t a, std::uint32_t b) {
  const std::uint32_t h = (a * 0x9E3779B1u + b * 0x85EBCA77u) >> (32 - table.crossing_bits);
  return table.crossing[h >> 5] >> (h & 31) & 1;
}

// Converts from `from`, a segment boundary, phrase by phrase until a segment
// ends after `past`; returns where it ends, a segment boundary again.
template <typename Encoding>
std::uint8_t* ConvertByPhrasesPast(const PhraseTable& table, std::uint8_t* from, const std::uint8_t* past) {
  while (from <= past) {
    const Unit unit = Encoding::Read(from);
    std::uint32_t index;
    // No phrase starts where the next character cannot follow this one in any.
    if (from[unit.length] != 0 && MayCross(table, unit.code, Encoding::Read(from + unit.length).code) &&
        LongestPhrase(table, from, unit, &index)) {
      const Entry e = EntryAt(table, index);
      if (e.written) {
        const std::uint8_t* target = table.bytes + e.start + e.key_length;
        for (std::uint32_t i = 0; i < e.key_length; ++i) from[i] = target[i];
      } else {
        ConvertRunAlone<Encoding>(table, from, from + e.key_length);
      }
      from += e.key_length;
      continue;
    }
    ConvertAlone<Encoding>(table, from, unit);
    from += unit.length;
  }
  return from;
}

// The last units read since the last boundary, with what they write alone,
// written once the next boundary shows that no phrase takes them.
constexpr int kRecent = 16;

struct Pending {
  std::uint8_t* at;
  std::uint32_t target;
  int length;
};

template <typename Encoding>
void Convert(const PhraseTable& table, std::uint8_t* text) {
  Pending pending[kRecent];
  int count = 0;             // units read since `run`, the last boundary
  std::uint8_t* run = text;  // not written yet from here
  std::uint32_t before = 0, before_code = kNoCode;
  std::uint8_t* p = text;
  // Writes what the units since `run` write alone: a boundary stands at p.
  auto flush = [&]() {
    int first = 0;
    if (count > kRecent) {
      first = count - kRecent;
      ConvertRunAlone<Encoding>(table, run, pending[first % kRecent].at);
    }
    for (int k = first; k < count; ++k) {
      const Pending& u = pending[k % kRecent];
      if (u.target != 0) Encoding::Write(u.at, u.length, u.target);
    }
    run = p;
    count = 0;
  };
  while (*p != 0) {
    const Unit unit = Encoding::Read(p);
    const std::uint32_t cell = CellOf(table, unit.code);
    if (!(before & kPhraseLeads) || !(cell & kPhraseFollows) || !MayCross(table, before_code, unit.code)) flush();
    if (cell & kPhraseAmbiguous) {
      p = run = ConvertByPhrasesPast<Encoding>(table, run, p);
      count = 0;
      before = 0;
      continue;
    }
    pending[count % kRecent] = {p, cell & kPhraseTarget, unit.length};
    ++count;
    before = cell;
    before_code = unit.code;
    p += unit.length;
  }
  flush();
}

// The steps of a conversion, in OpenCC's order, each over the whole text;
// false for an unknown conversion.
bool StepsOf(int32_t conversion, bool utf8, const PhraseTable* steps[2]) {
  steps[1] = nullptr;
  switch (conversion) {
    case VarnuS2t:
      steps[0] = utf8 ? &PhrasesS2tUtf8 : &PhrasesS2tGbk;
      return true;
    case VarnuT2s:
      steps[0] = utf8 ? &PhrasesT2sUtf8 : &PhrasesT2sGbk;
      return true;
    case VarnuS2tw:
      steps[0] = utf8 ? &PhrasesS2tUtf8 : &PhrasesS2tGbk;
      steps[1] = utf8 ? &PhrasesTwUtf8 : &PhrasesTwGbk;
      return true;
    case VarnuTw2s:
      steps[0] = utf8 ? &PhrasesTwRevUtf8 : &PhrasesTwRevGbk;
      steps[1] = utf8 ? &PhrasesT2sUtf8 : &PhrasesT2sGbk;
      return true;
    case VarnuS2hk:
      steps[0] = utf8 ? &PhrasesS2tUtf8 : &PhrasesS2tGbk;
      steps[1] = utf8 ? &PhrasesHkUtf8 : &PhrasesHkGbk;
      return true;
    case VarnuHk2s:
      steps[0] = utf8 ? &PhrasesHkRevUtf8 : &PhrasesHkRevGbk;
      steps[1] = utf8 ? &PhrasesT2sUtf8 : &PhrasesT2sGbk;
      return true;
    case VarnuS2twp:
      steps[0] = utf8 ? &PhrasesS2tUtf8 : &PhrasesS2tGbk;
      steps[1] = utf8 ? &PhrasesTwpUtf8 : &PhrasesTwpGbk;
      return true;
    case VarnuTw2sp:
      steps[0] = utf8 ? &PhrasesTwpRevUtf8 : &PhrasesTwpRevGbk;
      steps[1] = utf8 ? &PhrasesT2sUtf8 : &PhrasesT2sGbk;
      return true;
    // Tw and Hk come second in s2tw and s2hk, so they lack the normalization
    // of a first step: it goes before them as a step of its own.
    case VarnuT2tw:
      steps[0] = utf8 ? &PhrasesNormUtf8 : &PhrasesNormGbk;
      steps[1] = utf8 ? &PhrasesTwUtf8 : &PhrasesTwGbk;
      return true;
    case VarnuTw2t:
      steps[0] = utf8 ? &PhrasesTwRevUtf8 : &PhrasesTwRevGbk;
      return true;
    case VarnuT2hk:
      steps[0] = utf8 ? &PhrasesNormUtf8 : &PhrasesNormGbk;
      steps[1] = utf8 ? &PhrasesHkUtf8 : &PhrasesHkGbk;
      return true;
    case VarnuHk2t:
      steps[0] = utf8 ? &PhrasesHkRevUtf8 : &PhrasesHkRevGbk;
      return true;
    case VarnuT2jp:
      steps[0] = utf8 ? &PhrasesT2jpUtf8 : &PhrasesT2jpGbk;
      return true;
    case VarnuJp2t:
      steps[0] = utf8 ? &PhrasesJp2tUtf8 : &PhrasesJp2tGbk;
      return true;
    default:
      return false;
  }
}

template <typename Encoding>
int32_t ConvertBySteps(unsigned char* text, int32_t conversion, bool utf8) {
  const PhraseTable* steps[2];
  if (!StepsOf(conversion, utf8, steps)) return 0;
  if (text == nullptr) return 1;
  for (const PhraseTable* step : steps)
    if (step != nullptr) Convert<Encoding>(*step, text);
  return 1;
}

}  // namespace
}  // namespace varnu

extern "C" VARNU_API int32_t VARNU_CALL VarnuPhrases(unsigned char* text, int32_t conversion) {
  return varnu::ConvertBySteps<varnu::Gbk>(text, conversion, false);
}

extern "C" VARNU_API int32_t VARNU_CALL VarnuPhrasesUtf8(unsigned char* text, int32_t conversion) {
  return varnu::ConvertBySteps<varnu::Utf8>(text, conversion, true);
}

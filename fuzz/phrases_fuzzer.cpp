// Fuzzes VarnuPhrases and VarnuPhrasesUtf8 against a plain reading of the
// same phrase tables: from the start of the text, the longest key at each
// unit (found by trying every length, longest first), else the unit alone.
// OpenCC's normalization comes first, over the whole text. A chain that
// OpenCC runs by segments runs each step inside each segment of its cutting
// table (the longest key, else the units between keys). A whole ideographic
// description sequence stays as it is.
// No runs, no ambiguity marks, no crossing filter, no memo of matches: what
// the engine skips by them must not change the output. Each call runs on a
// guarded copy.
//
// The first byte picks the encoding (bit 1: UTF-8 or GBK), the form of the
// rest (bit 2) and the conversion (bit 0 and bits 3..7: one of the
// conversions, each a chain of one or two tables read in turn): the bytes as they are,
// or pairs that each give the key of a phrase of the chain's first table that
// holds any (first byte >= 0x40), its first character (>= 0x20) or two raw
// bytes, for text dense with phrases; with no phrase in the chain, raw bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "engine/phrases/match_memo.h"
#include "fuzz/guarded_text.h"
#include "tables/phrase_chains.h"
#include "varnu.h"

namespace varnu_fuzz {
namespace {

struct Unit {
  std::size_t length;
  std::uint32_t code;  // 0x110000: none
};

bool Cont(const Bytes& t, std::size_t i) { return i < t.size() && (t[i] & 0xC0) == 0x80; }

Unit ReadUtf8(const Bytes& t, std::size_t i) {
  const std::uint32_t b = t[i];
  if (b < 0x80) return {1, b};
  if (b >= 0xC2 && b <= 0xDF && Cont(t, i + 1)) return {2, (b & 0x1F) << 6 | (t[i + 1] & 0x3Fu)};
  if (b >= 0xE0 && b <= 0xEF && Cont(t, i + 1) && Cont(t, i + 2)) {
    const std::uint32_t c = (b & 0x0F) << 12 | (t[i + 1] & 0x3Fu) << 6 | (t[i + 2] & 0x3Fu);
    if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) return {3, c};
  }
  if (b >= 0xF0 && b <= 0xF4 && Cont(t, i + 1) && Cont(t, i + 2) && Cont(t, i + 3)) {
    const std::uint32_t c = (b & 0x07) << 18 | (t[i + 1] & 0x3Fu) << 12 | (t[i + 2] & 0x3Fu) << 6 | (t[i + 3] & 0x3Fu);
    if (c >= 0x10000 && c <= 0x10FFFF) return {4, c};
  }
  return {1, 0x110000};
}

// 0x80 is code page 936's euro sign, a character of one byte.
Unit ReadGbk(const Bytes& t, std::size_t i) {
  if (t[i] <= 0x80) return {1, t[i]};
  if (i + 1 >= t.size()) return {1, 0x110000};
  return {2, std::uint32_t(t[i]) << 8 | t[i + 1]};
}

void WriteUtf8(Bytes& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(std::uint8_t(c));
  } else if (c < 0x800) {
    out.push_back(std::uint8_t(0xC0 | c >> 6));
    out.push_back(std::uint8_t(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(std::uint8_t(0xE0 | c >> 12));
    out.push_back(std::uint8_t(0x80 | (c >> 6 & 0x3F)));
    out.push_back(std::uint8_t(0x80 | (c & 0x3F)));
  } else {
    out.push_back(std::uint8_t(0xF0 | c >> 18));
    out.push_back(std::uint8_t(0x80 | (c >> 12 & 0x3F)));
    out.push_back(std::uint8_t(0x80 | (c >> 6 & 0x3F)));
    out.push_back(std::uint8_t(0x80 | (c & 0x3F)));
  }
}

std::uint32_t Target(const varnu::PhraseTable& table, std::uint32_t code) {
  if (code >= 0x110000) return 0;
  return table.cells[std::uint32_t(table.pages[code >> 8]) * 256 + (code & 0xFF)] & varnu::kPhraseTarget;
}

struct Key {
  const std::uint8_t* bytes;
  std::size_t length;
  const std::uint8_t* target;  // null: its units alone
  bool cuts_only;               // a phrase that only cuts segments
};

struct Entry {
  Bytes key, target;
  bool written, cuts_only;
};

void WriteCode(Bytes& out, std::uint32_t code, bool utf8) {
  if (utf8) return WriteUtf8(out, code);
  if (code >= 0x100) out.push_back(std::uint8_t(code >> 8));
  out.push_back(std::uint8_t(code & 0xFF));
}

// Every phrase of the table, sorted by its bytes: read once out of its
// groups, slot by slot, each key made whole from the slot's two characters.
const std::vector<Entry>& Dictionary(const varnu::PhraseTable& table, bool utf8) {
  static std::map<const varnu::PhraseTable*, std::vector<Entry>> read;
  auto [it, fresh] = read.try_emplace(&table);
  std::vector<Entry>& entries = it->second;
  if (!fresh) return entries;
  for (std::size_t h = 0; h < (std::size_t(1) << table.prefix_bits); ++h) {
    const std::uint64_t slot = table.prefixes[h];
    if (slot == 0) continue;
    Bytes prefix;
    WriteCode(prefix, std::uint32_t(slot >> 43), utf8);
    WriteCode(prefix, std::uint32_t(slot >> 22 & 0x1FFFFF), utf8);
    for (const std::uint8_t* at = table.groups + (slot & 0x3FFFFF);;) {
      const std::size_t rest = at[0], flags = at[1];
      Entry e{prefix, {}, (flags & varnu::kPhraseWritten) != 0, (flags & varnu::kPhraseCutsOnly) != 0};
      e.key.insert(e.key.end(), at + 2, at + 2 + rest);
      at += 2 + rest;
      if (e.written) {
        e.target.assign(at, at + e.key.size());
        at += e.key.size();
      }
      entries.push_back(e);
      if (flags & varnu::kPhraseLast) break;
    }
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  if (entries.size() != table.entry_count) __builtin_trap();
  return entries;
}

Key KeyAt(const varnu::PhraseTable& table, bool utf8, std::uint32_t i) {
  const Entry& e = Dictionary(table, utf8)[i];
  return {e.key.data(), e.key.size(), e.written ? e.target.data() : nullptr, e.cuts_only};
}

// The entry whose key is exactly t[i, i + n), by bisection; -1 when none.
long Find(const varnu::PhraseTable& table, bool utf8, const Bytes& t, std::size_t i, std::size_t n) {
  const std::vector<Entry>& entries = Dictionary(table, utf8);
  const std::uint8_t* const wanted = t.data() + i;
  const auto it = std::lower_bound(entries.begin(), entries.end(), 0, [&](const Entry& e, int) {
    return std::lexicographical_compare(e.key.begin(), e.key.end(), wanted, wanted + n);
  });
  if (it == entries.end() || it->key.size() != n) return -1;
  return std::equal(wanted, wanted + n, it->key.begin()) ? long(it - entries.begin()) : -1;
}

// The bytes of the whole ideographic description sequence at t[i] (an
// operator U+2FF0..U+2FFF with its operands, at most 16 deep and 64
// characters), or 0: such a sequence stays as it is.
std::size_t IdsAt(const Bytes& t, std::size_t i, bool utf8, int depth, int* characters) {
  if (i >= t.size() || depth == 0 || *characters >= 64) return 0;
  const Unit u = utf8 ? ReadUtf8(t, i) : ReadGbk(t, i);
  if (u.code >= 0x110000) return 0;
  ++*characters;
  int arity = 0;
  if (u.code == 0x2FF2 || u.code == 0x2FF3) arity = 3;
  else if (u.code == 0x2FFE || u.code == 0x2FFF) arity = 1;
  else if (u.code >= 0x2FF0 && u.code <= 0x2FFD) arity = 2;
  std::size_t length = u.length;
  for (; arity > 0; --arity) {
    const std::size_t n = IdsAt(t, i + length, utf8, depth - 1, characters);
    if (n == 0) return 0;
    length += n;
  }
  return length;
}

std::size_t IdsLength(const Bytes& t, std::size_t i, bool utf8) {
  if (!utf8) return 0;  // GBK holds no operator
  const Unit u = ReadUtf8(t, i);
  if (u.code < 0x2FF0 || u.code > 0x2FFF) return 0;
  int characters = 0;
  return IdsAt(t, i, utf8, 16, &characters);
}

Bytes Reference(const varnu::PhraseTable& table, const Bytes& t, bool utf8) {
  Bytes out;
  std::size_t i = 0;
  auto alone = [&](std::size_t at, Unit u) {
    const std::uint32_t target = Target(table, u.code);
    if (target == 0) {
      out.insert(out.end(), t.begin() + at, t.begin() + at + u.length);
    } else if (utf8) {
      WriteUtf8(out, target);
    } else {
      if (u.length == 1) {
        out.push_back(std::uint8_t(target));
      } else {
        out.push_back(std::uint8_t(target >> 8));
        out.push_back(std::uint8_t(target & 0xFF));
      }
    }
  };
  while (i < t.size()) {
    if (const std::size_t ids = IdsLength(t, i, utf8)) {
      out.insert(out.end(), t.begin() + i, t.begin() + i + ids);
      i += ids;
      continue;
    }
    // The unit ends of the text from i on, longest key first.
    std::vector<std::size_t> ends;
    for (std::size_t j = i; j < t.size() && ends.size() < 64;) {
      j += (utf8 ? ReadUtf8(t, j) : ReadGbk(t, j)).length;
      ends.push_back(j);
    }
    long found = -1;
    std::size_t end = 0;
    for (std::size_t k = ends.size(); k-- > 1 && found < 0;) {
      found = Find(table, utf8, t, i, ends[k] - i);
      if (found >= 0 && KeyAt(table, utf8, std::uint32_t(found)).cuts_only) found = -1;
      end = ends[k];
    }
    if (found >= 0) {
      const Key key = KeyAt(table, utf8, std::uint32_t(found));
      if (key.target != nullptr) {
        out.insert(out.end(), key.target, key.target + key.length);
      } else {
        for (std::size_t j = i; j < end;) {
          const Unit u = utf8 ? ReadUtf8(t, j) : ReadGbk(t, j);
          alone(j, u);
          j += u.length;
        }
      }
      i = end;
      continue;
    }
    const Unit u = utf8 ? ReadUtf8(t, i) : ReadGbk(t, i);
    alone(i, u);
    i += u.length;
  }
  return out;
}

// The segments of a chain's text: each longest key of `cuts` (any, those
// that only cut included) a segment, the units between them one segment.
std::vector<std::size_t> SegmentEnds(const varnu::PhraseTable& cuts, const Bytes& t, bool utf8) {
  std::vector<std::size_t> out;
  std::size_t i = 0;
  bool between = false;
  while (i < t.size()) {
    std::vector<std::size_t> ends;
    for (std::size_t j = i; j < t.size() && ends.size() < 64;) {
      j += (utf8 ? ReadUtf8(t, j) : ReadGbk(t, j)).length;
      ends.push_back(j);
    }
    std::size_t end = 0;
    const std::size_t ids = IdsLength(t, i, utf8);
    for (std::size_t k = ends.size(); k-- > 1 && end == 0 && ids == 0;)
      if (Find(cuts, utf8, t, i, ends[k] - i) >= 0) end = ends[k];
    if (end == 0) {
      if (between) out.pop_back();
      out.push_back(ids != 0 ? i + ids : ends[0]);
      between = true;
    } else {
      out.push_back(end);
      between = false;
    }
    i = out.back();
  }
  return out;
}

// The chain's steps over each segment in turn, or over the whole text.
Bytes ReferenceChain(const varnu::PhraseTable* const* steps, const varnu::PhraseTable* cuts, const Bytes& t,
                     bool utf8) {
  std::vector<std::size_t> ends = cuts != nullptr ? SegmentEnds(*cuts, t, utf8) : std::vector<std::size_t>{t.size()};
  Bytes out;
  std::size_t start = 0;
  for (const std::size_t end : ends) {
    Bytes piece(t.begin() + start, t.begin() + end);
    for (int s = 0; s < 2; ++s)
      if (steps[s] != nullptr) piece = Reference(*steps[s], piece, utf8);
    out.insert(out.end(), piece.begin(), piece.end());
    start = end;
  }
  return out;
}

}  // namespace
}  // namespace varnu_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnu_fuzz;
  if (size == 0) return 0;
  const bool utf8 = data[0] & 2, dense = data[0] & 4;
  // The chains of tables/phrase_chains.h, by VarnuConversion - 1.
  const int32_t conversion = ((data[0] >> 3) * 2 + (data[0] & 1)) % varnu::kConversionCount + 1;
  const varnu::PhraseChain& chain = (utf8 ? varnu::kPhraseChainsUtf8 : varnu::kPhraseChainsGbk)[conversion - 1];
  const varnu::PhraseTable* const* steps = chain.steps;
  const varnu::PhraseTable& table = steps[0]->entry_count == 0 && steps[1] != nullptr ? *steps[1] : *steps[0];
  Bytes text;
  if (dense && table.entry_count > 0) {
    for (std::size_t i = 1; i + 1 < size; i += 2) {
      const std::uint32_t pick = (std::uint32_t(data[i]) << 8 | data[i + 1]) * 2654435761u % table.entry_count;
      const Key key = KeyAt(table, utf8, pick);
      if (data[i] >= 0x40) {
        text.insert(text.end(), key.bytes, key.bytes + key.length);
      } else if (data[i] >= 0x20) {
        const Bytes k(key.bytes, key.bytes + key.length);
        const std::size_t n = (utf8 ? ReadUtf8(k, 0) : ReadGbk(k, 0)).length;
        text.insert(text.end(), key.bytes, key.bytes + n);
      } else {
        text.push_back(data[i]);
        text.push_back(data[i + 1]);
      }
    }
  } else {
    text.assign(data + 1, data + size);
  }
  GuardedText guarded(text.data(), text.size(), size);
  const Bytes before = guarded.Original();
  // OpenCC's normalization over the whole text first (the identity on text
  // without compatibility ideographs).
  const Bytes normalized = Reference(utf8 ? varnu::PhrasesNormUtf8 : varnu::PhrasesNormGbk, before, utf8);
  const Bytes expected = ReferenceChain(steps, chain.cuts, normalized, utf8);
  VARNU_FUZZ_CHECK(expected.size() == before.size(), "the reference changed the length", 0);
#ifdef VARNU_X86_64
  // The GBK path's memo of matches from the start for inputs of odd length,
  // from its usual place (past any input here) for the others.
  static const std::size_t usual = varnu::phrase::MatchesRememberedFrom();
  varnu::phrase::RememberMatchesFrom(size % 2 != 0 ? 0 : usual);
#endif
  guarded.Seal();
  const int32_t result = (utf8 ? VarnuPhrasesUtf8 : VarnuPhrases)(guarded.text(), conversion);
  guarded.Unseal();
  VARNU_FUZZ_CHECK(result == 1, "a valid conversion was refused", 0);
  guarded.CheckFrame();
  const Bytes got = guarded.String();
  for (std::size_t i = 0; i < got.size(); ++i) VARNU_FUZZ_CHECK(got[i] == expected[i], "differs from the plain reading", i);
  return 0;
}

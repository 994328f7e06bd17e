// The listed path of one step over GBK text: the units of each chunk found
// by the code-page kernels' masks and converted alone by their loop, a zero
// marking each ambiguous unit; the marked ones sifted by the decisive filter
// (by AVX-512 where the processor has it); the original text matched phrase
// by phrase around those that remain, the matches remembered by the bytes
// that decided them (match_memo.h).
#include "engine/phrases/listed_gbk.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/phrases/match_memo.h"
#include "engine/phrases/unit_path.h"
#include "engine/processor.h"
#include "tables/phrase_tables.h"

#ifdef VARNU_X86_64
#include <emmintrin.h>

#include "engine/unit_list.h"

namespace varnu {
namespace phrase {

static_assert(kChunk == unit_list::kListChunk && kListCapacity == unit_list::kListCapacity);

namespace {

std::atomic<bool> extensions_allowed{true};
std::atomic<std::size_t> remembered_from{std::size_t(64) << 10};

// The masks of this path's SSE2 bodies (the baseline here), by which it
// builds its own copies of the listing pieces.
struct PhraseMasks {
  static unsigned Count(unsigned byte) { return unit_list::kListRows.count[byte]; }
};

// The bits of the zero bytes of a 64-byte block.
inline std::uint64_t ZeroBytes(const std::uint8_t* block) {
  const __m128i zero = _mm_setzero_si128();
  std::uint64_t zeros = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
    zeros |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x, zero)))) << (16 * k);
  }
  return zeros;
}

// Lists the units of the whole 64-byte blocks of p[0, n) and copies those
// blocks, with the byte after them, to `original` from the same loads;
// returns the bytes the units cover, whole characters from p. With `ahead`,
// the next chunk is asked for meanwhile. (An AVX-512 body, one compare and
// one compress a block, ran no faster.)
std::size_t ListUnits(ListedChunk& chunk, std::size_t n, bool ahead) {
  const std::uint8_t* const p = chunk.p;
  const __m128i one = _mm_set1_epi8(1);
  std::size_t i = 0, listed = 0;
  std::uint64_t carry = 0;  // 1: byte i is the trail of the unit before it
  for (; i + 64 <= n; i += 64) {
    if (ahead) PrefetchNext(p + kChunk + i);
    // A block holds no terminator, so the bytes whose top bit is set after
    // taking 1 away are the leads, 0x81 or more.
    std::uint64_t leads = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16 * k));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(chunk.original() + i + 16 * k), x);
      leads |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(_mm_sub_epi8(x, one)))) << (16 * k);
    }
    const std::uint64_t high = leads & ~carry;
    chunk.starts[i / 64 + 1] = 0;
    if (high == 0) {
      carry = 0;
      continue;
    }
    std::uint64_t starts = unit_list::UnitStarts<PhraseMasks>(high);
    // A lead just before the terminator stays alone.
    if (i + 64 == n && (starts & unit_list::kTopBit) != 0 && p[n] == 0) starts &= ~unit_list::kTopBit;
    chunk.starts[i / 64 + 1] = starts;
    carry = starts >> 63;
    listed = unit_list::ListStarts<PhraseMasks>(chunk.list, listed, starts, i);
  }
  chunk.starts[0] = 0;
  chunk.starts[i / 64 + 1] = 0;
  // The trail after the last block (p[n] is at most the terminator), and
  // zeros for the sift's reads past the chunk.
  std::uint8_t* const original = chunk.original();
  std::memset(chunk.bytes, 0, 8);
  std::memset(original + i, 0, 8);
  original[i] = p[i];
  if (i < n) original[i + 1] = p[i + 1];
  chunk.count = listed;
  chunk.blocks = i;
  return i + carry;
}

// The last place in [0, covered) after a character that no phrase continues
// (no phrase crosses it); 0 when there is none. Drops the units after it.
std::size_t CutChunk(const PhraseTable& table, ListedChunk& chunk, std::size_t covered) {
  std::size_t at = covered, k = chunk.count;
  while (at > 0) {
    if (k > 0 && chunk.list[k - 1] + 2u == at) {
      if (!(CellOf(table, chunk.OriginalAt(chunk.list[k - 1])) & kPhraseLeads)) break;
      at -= 2;
      --k;
    } else {
      const std::uint8_t b = chunk.original()[at - 1];
      if (b >= 0x80 || !(CellOf(table, b) & kPhraseLeads)) break;  // a lone lead is no character of a phrase
      --at;
    }
  }
  chunk.count = k;
  return at;
}

// The units that phase 2 wrote as zeros, listed by the rows of the units.
std::size_t MarkedSse2(ListedChunk& chunk) {
  std::size_t marked = 0;
  for (std::size_t b = 0; b * 64 < chunk.blocks; ++b) {
    const std::uint64_t zeros = ZeroBytes(chunk.p + 64 * b) & chunk.starts[b + 1];
    if (zeros != 0) marked = unit_list::ListStarts<PhraseMasks>(chunk.marked, marked, zeros, 64 * b);
  }
  return marked;
}

// Phase 2: every listed unit through the table of units alone, which writes
// a marked unit (ambiguous or normalized) as two zero bytes, as mode 3's and
// 4's loop converts. No other unit writes a zero and the chunk held none, so
// the leads among the zero bytes of the blocks are the marked units, listed
// by the same rows as the units. Each is written alone from its cell, and
// kept, without a branch, where it is ambiguous and its pair with the
// character before or after it is in the decisive filter (a pair more
// kept only costs a match). Returns how many are kept, where they begin in
// `chunk.deciding`; `normalize`: the chunk holds a character that OpenCC
// normalizes first.
template <class Bodies>
std::size_t ConvertListedAlone(const PhraseTable& table, ListedChunk& chunk, bool* normalize) {
  std::uint8_t* const p = chunk.p;
  const std::uint16_t* const pages = table.pages;
  const std::uint32_t* const cells = table.cells;
  std::size_t marked = 0;
  if (table.alone != nullptr) {
    unit_list::ConvertListed<PhraseMasks>(table.alone, p, chunk.list, chunk.count);
    marked = Bodies::Marked(chunk);
  } else if (!chunk.dense) {
    // A step without that table (the second of a chain, or one whose units
    // are rarely marked) writes the same zeros from its cells.
    for (std::size_t k = 0; k < chunk.count; ++k) {
      std::uint8_t* u = p + chunk.list[k];
      const std::uint32_t code = std::uint32_t(u[0]) << 8 | u[1];
      const std::uint32_t cell = cells[std::uint32_t(pages[code >> 8]) * 256 + (code & 0xFF)];
      const std::uint32_t alone = cell & kPhraseTarget;
      const std::uint32_t kept = (cell & (kPhraseAmbiguous | kPhraseCompatibility)) != 0 ? 0 : 0xFFFF;
      const std::uint32_t target = (alone | (code & (0u - std::uint32_t(alone == 0)))) & kept;
      const std::uint8_t bytes[2] = {std::uint8_t(target >> 8), std::uint8_t(target)};
      std::memcpy(u, bytes, 2);
    }
    marked = Bodies::Marked(chunk);
  } else {
    // Where they are common (one unit in 32 or more in the last chunk),
    // it lists them as it goes, without a branch.
    for (std::size_t k = 0; k < chunk.count; ++k) {
      std::uint8_t* u = p + chunk.list[k];
      const std::uint32_t code = std::uint32_t(u[0]) << 8 | u[1];
      const std::uint32_t cell = cells[std::uint32_t(pages[code >> 8]) * 256 + (code & 0xFF)];
      const std::uint32_t alone = cell & kPhraseTarget;
      const std::uint32_t target = alone | (code & (0u - std::uint32_t(alone == 0)));
      const std::uint8_t bytes[2] = {std::uint8_t(target >> 8), std::uint8_t(target)};
      std::memcpy(u, bytes, 2);
      chunk.marked[marked] = chunk.list[k];
      marked += (cell & (kPhraseAmbiguous | kPhraseCompatibility)) != 0;
    }
  }
  chunk.dense = marked * 32 >= chunk.count;
  if constexpr (Bodies::kSift) return Bodies::Sift(table, chunk, marked, normalize);
  std::uint32_t flags = 0;
  std::size_t deciding = 0;
  for (std::size_t m = 0; m < marked; ++m) {
    const std::size_t at = chunk.marked[m];
    const std::uint64_t around = chunk.Around(at);
    const std::uint32_t code = std::uint32_t(around >> 32 & 0xFFFF);
    const std::uint32_t cell = cells[std::uint32_t(pages[code >> 8]) * 256 + (code & 0xFF)];
    const std::uint32_t alone = cell & kPhraseTarget;
    const std::uint32_t target = alone | (code & (0u - std::uint32_t(alone == 0)));  // itself where it stays
    const std::uint8_t bytes[2] = {std::uint8_t(target >> 8), std::uint8_t(target)};
    std::memcpy(p + at, bytes, 2);
    flags |= cell;
    // The character before: the unit two bytes back, else the byte before
    // (0 at the chunk's start); after: the unit after, else the byte. Past
    // the chunk's end they are what follows it: a pair more may be tried.
    const std::uint32_t before = std::uint32_t(around >> 48) & (0xFFu | chunk.UnitBefore(at) * 0xFF00u);
    const std::uint32_t after = std::uint32_t(around >> 16 & 0xFFFF) >> (8 - 8 * chunk.UnitAfter(at));
    const bool hit = (FilterBit(table.decisive, table.decisive_bits, before, code) |
                     FilterBit(table.decisive, table.decisive_bits, code, after)) != 0;
    chunk.deciding[deciding] = std::uint16_t(at);
    deciding += hit & ((cell & kPhraseAmbiguous) != 0);
  }
  *normalize = (flags & kPhraseCompatibility) != 0;
  return deciding;
}

// Phase 3, at an ambiguous unit at `at` that a phrase may decide: back to
// the nearest place before it that no phrase crosses (at most `done`, where
// the last one ended), then MatchOriginals, through the memo once it is in
// use.
std::size_t ResolveListed(const PhraseTable& table, MatchMemo* memo, const ListedChunk& chunk, std::size_t at,
                          std::size_t done, std::size_t cut) {
  std::size_t from = at;
  std::uint32_t code = chunk.OriginalAt(at);
  while (from > done) {
    if (chunk.UnitBefore(from)) {
      const std::uint32_t before = chunk.OriginalAt(from - 2);
      if (!MayCross(table, before, code)) break;
      code = before;
      from -= 2;
    } else {
      const std::uint8_t b = chunk.original()[from - 1];
      if (!MayCross(table, b, code)) break;
      code = b;
      --from;
    }
  }
  const std::size_t end = at + 2 + table.longest_key;
  if (memo == nullptr) return MatchOriginals<Gbk>(table, chunk.p, chunk.original(), from, at, end < cut ? end : cut);
  return MatchRemembered<Gbk>(table, *memo, chunk.p, chunk.original(), from, at, end < cut ? end : cut, cut);
}

// The bodies of each instruction set, chosen once for a whole text.
struct Sse2Bodies {
  static constexpr bool kSift = false;  // ConvertListedAlone's own loop
  static std::size_t Marked(ListedChunk& chunk) { return MarkedSse2(chunk); }
  static std::size_t Sift(const PhraseTable&, ListedChunk&, std::size_t, bool*) { return 0; }
};
struct Avx512Bodies {
  static constexpr bool kSift = true;
  static std::size_t Marked(ListedChunk& chunk) { return MarkedAvx512(chunk); }
  static std::size_t Sift(const PhraseTable& table, ListedChunk& chunk, std::size_t marked, bool* normalize) {
    return SiftAvx512(table, chunk, marked, normalize);
  }
};

// One step over GBK text, chunk by chunk: the units found by masks, converted
// alone in one loop without a branch per unit, then put back and matched
// phrase by phrase where the decisive filter says a phrase may decide. Each
// chunk ends after a character no phrase continues; a chunk without one, and
// the text's last bytes, go by the one-unit-at-a-time path. From p to the
// text's end (then null), or to the first chunk that begins `limit` bytes or
// more after `text` (then that chunk); through `memo` where given.
template <class Bodies>
std::uint8_t* ConvertChunks(const PhraseTable& table, ListedChunk& chunk, MatchMemo* memo, const std::uint8_t* text,
                            std::uint8_t* p, std::size_t limit, std::size_t* spots) {
  while (std::size_t(p - text) < limit) {
    const void* nul = std::memchr(p, 0, kChunk);
    const std::size_t n = nul ? std::size_t(static_cast<const std::uint8_t*>(nul) - p) : kChunk;
    chunk.p = p;
    const std::size_t cut = CutChunk(table, chunk, ListUnits(chunk, n, nul == nullptr));
    if (cut == 0) {
      // Nowhere in the chunk may it end: one unit at a time past it.
      p = Convert<Gbk>(table, p, p + n, spots);
      if (*p == 0) return nullptr;
      continue;
    }
    bool normalize;
    std::size_t deciding = ConvertListedAlone<Bodies>(table, chunk, &normalize);
    if (normalize) [[unlikely]] {
      // OpenCC normalizes the whole text first: this chunk, and again.
      std::memcpy(p, chunk.original(), cut);
      ConvertRunAlone<Gbk>(PhrasesNormGbk, p, p + cut);
      std::memcpy(chunk.original(), p, cut);
      deciding = ConvertListedAlone<Bodies>(table, chunk, &normalize);
    }
    if (spots != nullptr) *spots += deciding;
    std::size_t done = 0;
    for (std::size_t d = 0; d < deciding; ++d) {
      const std::size_t at = chunk.deciding[d];
      if (at >= done) done = ResolveListed(table, memo, chunk, at, done, cut);
    }
    p += cut;
    if (nul != nullptr) {
      Convert<Gbk>(table, p, nullptr, spots);
      return nullptr;
    }
  }
  return p;
}

// The rest of a text from p through a memo, on a stack frame of its own so
// that short texts do not set one up.
template <class Bodies>
[[gnu::noinline]] void ConvertRemembering(const PhraseTable& table, ListedChunk& chunk, const std::uint8_t* text,
                                          std::uint8_t* p, std::size_t* spots) {
  MatchMemo memo;
  memo.Clear();
  ConvertChunks<Bodies>(table, chunk, &memo, text, p, ~std::size_t(0), spots);
}

template <class Bodies>
void RunListedGbk(const PhraseTable& table, std::uint8_t* text, std::size_t* spots) {
  ListedChunk chunk;
  std::uint8_t* const p = ConvertChunks<Bodies>(table, chunk, nullptr, text, text, MatchesRememberedFrom(), spots);
  if (p != nullptr) ConvertRemembering<Bodies>(table, chunk, text, p, spots);
}

}  // namespace

bool ListedAvx512() { return extensions_allowed.load(std::memory_order_relaxed) && ProcessorHas(kAvx512Feature); }

bool ListedAvx2() {
  return extensions_allowed.load(std::memory_order_relaxed) &&
         ProcessorHas(kAvx2Feature | kBmi1Feature | kBmi2Feature | kPopcntFeature);
}

void AllowListedExtensions(bool allowed) { extensions_allowed.store(allowed, std::memory_order_relaxed); }

void RememberMatchesFrom(std::size_t offset) { remembered_from.store(offset, std::memory_order_relaxed); }
std::size_t MatchesRememberedFrom() { return remembered_from.load(std::memory_order_relaxed); }

void ConvertListedGbk(const PhraseTable& table, std::uint8_t* text, std::size_t* spots) {
  static_assert(kChunk <= 0xFFFF - 64);
  if (ListedAvx512()) return RunListedGbk<Avx512Bodies>(table, text, spots);
  RunListedGbk<Sse2Bodies>(table, text, spots);
}

}  // namespace phrase
}  // namespace varnu
#endif

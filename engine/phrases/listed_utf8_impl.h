// The listed path of one step over UTF-8 text (listed.h), written once and
// built by listed_utf8_sse2.cpp and listed_utf8_avx2.cpp inside their own
// namespaces: the source defines VARNU_LISTED_NS and includes this file
// once, after everything it includes itself.

namespace varnu {
namespace phrase {
namespace VARNU_LISTED_NS {
namespace {

// The bits set in m, without a popcount instruction, which SSE2 processors
// may lack (the builtin would call the compiler's runtime).
inline unsigned BitsSet(std::uint64_t m) {
  m -= m >> 1 & 0x5555555555555555u;
  m = (m & 0x3333333333333333u) + (m >> 2 & 0x3333333333333333u);
  m = (m + (m >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return unsigned((m * 0x0101010101010101u) >> 56);
}

// Notes unit k, whose entry is `entry`, as ambiguous when its bit `amb` is
// set, and gathers the bits of `marked` (ambiguous or normalized) in
// `flags`. Dense: without a branch, as simplified text has about one
// ambiguous unit in ten for S2t; sparse: a branch that is nearly never
// taken, cheaper where they are rare, as traditional text is for T2s.
template <bool Sparse>
[[gnu::always_inline]] inline void NoteUnit(std::uint16_t* ambiguous, std::size_t& found, std::uint32_t& flags,
                                            std::size_t k, std::uint32_t entry, int amb, std::uint32_t marked) {
  if constexpr (Sparse) {
    if (entry & marked) [[unlikely]] {
      ambiguous[found] = std::uint16_t(k);
      found += entry >> amb & 1;
      flags |= entry;
    }
  } else {
    ambiguous[found] = std::uint16_t(k);
    found += entry >> amb & 1;
    flags |= entry;
  }
}

// --- UTF-8, chunk by chunk -------------------------------------------------
//
// The characters of each 64-byte block are found by masks (the bytes of 0x80
// or more that are not continuation bytes begin one), converted alone as
// they are found, and the ambiguous ones marked: where all of them have three
// bytes, by XOR masks from the table's grid (ConvertUtf8Three), else decoded
// one by one (ConvertUtf8Alone). A chunk that is not well-formed UTF-8 is put
// back and goes by the one-unit-at-a-time path, as does the text's end. As
// for GBK, each chunk ends after a character that no phrase continues, and
// phrases are matched on a copy of the originals.

// A three-byte character's code point, its bytes known to be one.
inline std::uint32_t ThreeByteCode(const std::uint8_t* u) {
  return std::uint32_t(u[0] & 0x0F) << 12 | std::uint32_t(u[1] & 0x3F) << 6 | (u[2] & 0x3F);
}

// The bytes of a 64-byte block that begin a character of 0x80 or more; in
// `high` those of 0x80 or more, and, when `threes` is given, the leads of
// three-byte characters (0xE0..0xEF), from the same loads.
inline std::uint64_t Utf8Leads(const std::uint8_t* block, std::uint64_t* high, std::uint64_t* threes = nullptr) {
  std::uint64_t h = 0, continuation = 0, three = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
    h |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(x))) << (16 * k);
    // 0x80..0xBF are the bytes below -64 as signed bytes.
    const __m128i c = _mm_cmplt_epi8(x, _mm_set1_epi8(-64));
    continuation |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(c))) << (16 * k);
    if (threes != nullptr) {
      const __m128i t = _mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(char(0xF0))), _mm_set1_epi8(char(0xE0)));
      three |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(t))) << (16 * k);
    }
  }
  *high = h;
  if (threes != nullptr) *threes = three;
  return h & ~continuation;
}

// The start of the character that ends at `at` in a well-formed text that
// begins at `base`.
inline std::size_t Utf8Before(const std::uint8_t* base, std::size_t at) {
  std::size_t k = at - 1;
  while (k > 0 && (base[k] & 0xC0) == 0x80) --k;
  return k;
}

// The last place in [0, limit) of p after a character that no phrase
// continues, with the characters before it whole and read as Utf8::Read
// reads them; 0 when there is none or the bytes before it do not read so.
std::size_t CutUtf8(const PhraseTable& table, const std::uint8_t* p, std::size_t limit) {
  std::size_t at = limit;
  while (at > 0 && (p[at] & 0xC0) == 0x80) --at;  // the character that crosses the limit
  while (at > 0) {
    const std::size_t start = Utf8Before(p, at);
    const Unit unit = Utf8::Read(p + start);
    if (std::size_t(unit.length) != at - start) return 0;
    if (!(CellOf(table, unit.code) & kPhraseLeads)) return at;
    at = start;
  }
  return 0;
}

// Utf8::Read for a byte of 0x80 or more that no continuation byte is, with
// the four bytes from it loaded at once (the copy is padded).
[[gnu::always_inline]] inline Unit ReadUtf8Lead(const std::uint8_t* u) {
  std::uint32_t w;
  std::memcpy(&w, u, 4);  // x86-64: little-endian, u[0] lowest
  const std::uint32_t b0 = w & 0xFF, b1 = w >> 8 & 0xFF, b2 = w >> 16 & 0xFF, b3 = w >> 24;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return {1, kNoCode};
    const std::uint32_t code = (b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F);
    if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)) return {1, kNoCode};
    return {3, code};
  }
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if ((b1 & 0xC0) != 0x80) return {1, kNoCode};
    return {2, (b0 & 0x1F) << 6 | (b1 & 0x3F)};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4 && (b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80 && (b3 & 0xC0) == 0x80) {
    const std::uint32_t code = (b0 & 0x07) << 18 | (b1 & 0x3F) << 12 | (b2 & 0x3F) << 6 | (b3 & 0x3F);
    if (code >= 0x10000 && code <= 0x10FFFF) return {4, code};
  }
  return {1, kNoCode};
}

// Phase 2 for a chunk whose characters of 0x80 or more all have three bytes
// (Chinese text), by the table's grid, as the UTF-8 kernels of modes 3 and 4
// convert: no character is decoded, each puts what to XOR into its bytes
// into a row of masks, and the row is XORed into the block with vector
// stores. False, with the text to be put back, where another character is
// there, or what ConvertUtf8Alone refuses.
template <bool Sparse>
bool ConvertUtf8Three(const PhraseTable& table, Utf8Chunk& chunk, std::size_t cut) {
  const std::uint16_t* const blocks = table.grid_blocks;
  const std::uint32_t* const grid = table.grid_entries;
  const std::uint8_t* const original = chunk.original;
  std::uint8_t* const p = chunk.p;
  // A character at bytes 62 or 63 puts its masks past the row, for the
  // next block; the chunk ends after a whole character.
  alignas(16) std::uint8_t masks[64 + 16] = {};
  std::size_t found = 0;
  std::uint32_t flags = 0;
  // The bytes of 0x80 or more that no three-byte lead covers with the two
  // after it, and the leads among the two bytes after a lead; the leads at
  // bytes 62 and 63 cover bytes of the next block. Where neither is found,
  // every lead has its two continuation bytes, and every other byte of 0x80
  // or more is one of them.
  std::uint64_t uncovered = 0, overlapping = 0, carry = 0;
  for (std::size_t block = 0; block < cut; block += 64) {
    if (chunk.ahead != nullptr) PrefetchNext(chunk.ahead + block);
    // The copy is zero past the chunk: no character or byte of 0x80 there.
    std::uint64_t high, threes;
    const std::uint64_t leads = Utf8Leads(original + block, &high, &threes);
    if (leads != threes) return false;
    const std::uint64_t after_leads = threes << 1 | threes << 2 | carry;
    uncovered |= high ^ (threes | after_leads);
    overlapping |= after_leads & threes;
    carry = (threes >> 62 & 1) | (threes >> 63) * 3;
    // A lead whose two bytes would pass the chunk's end XORs nothing into
    // the bytes after it, which are not the copy's (such a chunk fails).
    const std::size_t room = cut - block;
    std::uint64_t left = threes;
    if (room < 66) left &= room > 2 ? ~std::uint64_t(0) >> (66 - room) : 0;
    for (; left != 0; left &= left - 1) {
      const std::size_t k = std::size_t(__builtin_ctzll(left));
      std::uint32_t w;
      std::memcpy(&w, original + block + k, 4);
      // A lead read wrongly XORs what its grid cell says into bytes of the
      // chunk, which is then put back from the copy.
      const std::uint32_t entry = grid[blocks[w & 0x3F0F] + (w >> 16 & 0x3F)];
      const std::uint32_t mask = entry & 0xFFFFFF;
      std::memcpy(masks + k, &mask, 4);  // its fourth byte is 0: a later character writes over it
      NoteUnit<Sparse>(chunk.ambiguous_at, found, flags, block + k, entry, 24,
                       kGridAmbiguous | kGridCompatibility | kGridIds | kGridIllFormed);
    }
    for (int k = 0; k < 4; ++k) {
      __m128i* at = reinterpret_cast<__m128i*>(p + block + 16 * k);
      const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(masks + 16 * k));
      _mm_storeu_si128(at, _mm_xor_si128(_mm_loadu_si128(at), m));
    }
    std::uint32_t next;
    std::memcpy(&next, masks + 64, 4);
    std::memset(masks, 0, sizeof masks);
    std::memcpy(masks, &next, 4);
  }
  chunk.ambiguous = found;
  if (flags & (kGridCompatibility | kGridIds | kGridIllFormed)) return false;
  // Every byte of 0x80 or more taken by a character of three whole bytes,
  // the last ending inside the chunk.
  return (uncovered | overlapping | carry) == 0;
}

// Phase 2: the characters of [0, cut) converted alone and the ambiguous ones
// marked; false, with nothing kept, when the bytes are not well-formed or
// hold an operator of an ideographic description sequence or a character
// that OpenCC normalizes first (the one-unit path normalizes the rest).
template <bool Sparse>
bool ConvertUtf8Alone(const PhraseTable& table, Utf8Chunk& chunk, std::size_t cut) {
  std::uint8_t* const p = chunk.p;
  const std::uint16_t* const pages = table.pages;
  const std::uint32_t* const cells = table.cells;
  std::size_t next = 0;        // where the next character may begin
  std::size_t high_bytes = 0;  // of 0x80 or more: the characters must take them all
  std::size_t taken = 0, found = 0;
  std::uint32_t flags = 0;
  for (std::size_t block = 0; block < cut; block += 64) {
    std::uint64_t high;
    std::uint64_t leads = Utf8Leads(chunk.original + block, &high);
    if (cut - block < 64) {
      const std::uint64_t inside = (1ull << (cut - block)) - 1;
      leads &= inside;
      high &= inside;
    }
    high_bytes += BitsSet(high);
    for (; leads != 0; leads &= leads - 1) {
      const std::size_t at = block + std::size_t(__builtin_ctzll(leads));
      std::uint8_t* u = p + at;
      // Read from the copy: a load from the text would wait on the stores to it.
      const Unit unit = ReadUtf8Lead(chunk.original + at);
      if (unit.code >= kNoCode || at < next) return false;
      next = at + std::size_t(unit.length);
      taken += std::size_t(unit.length);
      const std::uint32_t cell = cells[std::uint32_t(pages[unit.code >> 8]) * 256 + (unit.code & 0xFF)];
      const std::uint32_t alone = cell & kPhraseTarget;
      Utf8::Write(u, unit.length, alone != 0 ? alone : unit.code);
      NoteUnit<Sparse>(chunk.ambiguous_at, found, flags, at, cell, 24,
                       kPhraseAmbiguous | kPhraseIds | kPhraseCompatibility);
    }
  }
  chunk.ambiguous = found;
  if (flags & kPhraseIds) return false;  // a description sequence: one unit at a time
  if (flags & kPhraseCompatibility) return false;
  // Characters that do not overlap and take every byte of 0x80 or more.
  return taken == high_bytes && next <= cut;
}


// At the ambiguous character at `at`, of `length` bytes, that a phrase may
// decide: as ResolveListed for GBK.
std::size_t ResolveUtf8(const PhraseTable& table, const Utf8Chunk& chunk, std::size_t at, int length,
                        std::size_t done, std::size_t cut) {
  const std::uint8_t* const original = chunk.original;
  std::size_t from = at;
  std::uint32_t code = Utf8::Read(original + at).code;
  while (from > done) {
    const std::size_t start = Utf8Before(original, from);
    const std::uint32_t before = Utf8::Read(original + start).code;
    if (!MayCross(table, before, code)) break;
    code = before;
    from = start;
  }
  const std::size_t end = at + std::size_t(length) + table.longest_key;
  return MatchOriginals<Utf8>(table, chunk.p, original, from, at, end < cut ? end : cut);
}

}  // namespace

void Run(const PhraseTable& table, std::uint8_t* text, std::size_t* spots) {
  Utf8Chunk chunk;
  chunk.original = chunk.bytes + 8;
  std::memset(chunk.bytes, 0, 8);
  bool sparse = false;  // as for GBK
  std::uint8_t* p = text;
  for (;;) {
    const void* nul = std::memchr(p, 0, kChunk);
    const std::size_t n = nul ? std::size_t(static_cast<const std::uint8_t*>(nul) - p) : kChunk;
    // Whole blocks only, and a character that crosses the last block's end
    // is read whole: the chunk ends before it.
    const std::size_t cut = n >= 64 ? CutUtf8(table, p, n & ~std::size_t(63)) : 0;
    if (cut == 0) {
      if (nul != nullptr && n < 64) break;
      p = Convert<Utf8>(table, p, p + n, spots);
      if (*p == 0) return;
      continue;
    }
    chunk.p = p;
    chunk.ahead = nul == nullptr ? p + cut : nullptr;
    std::memcpy(chunk.original, p, cut);
    std::memset(chunk.original + cut, 0, 64);
    const bool threes = table.grid_entries != nullptr &&
                        (sparse ? ConvertUtf8Three<true>(table, chunk, cut) : ConvertUtf8Three<false>(table, chunk, cut));
    bool whole = threes;
    if (!whole) {
      if (table.grid_entries != nullptr) std::memcpy(p, chunk.original, cut);
      whole = sparse ? ConvertUtf8Alone<true>(table, chunk, cut) : ConvertUtf8Alone<false>(table, chunk, cut);
    }
    if (!whole) {
      std::memcpy(p, chunk.original, cut);
      p = Convert<Utf8>(table, p, p + cut, spots);
      if (*p == 0) return;
      continue;
    }
    // The ambiguous characters whose pairs the decisive filter holds, in
    // place, without a branch for each; then their phrases.
    // About one in 32 three-byte characters, as for GBK's units.
    sparse = chunk.ambiguous * 96 < cut;
    std::size_t deciding = 0;
    const std::uint8_t* const original = chunk.original;
    // Every character of 0x80 or more has three bytes: the character before
    // is a byte below 0x80 or the three bytes before, and so is the one
    // after, both chosen without a branch (zeros past the chunk's edges).
    if (threes && ListedAvx512()) deciding = SiftThreesAvx512(table, chunk);
    for (std::size_t a = 0; threes && !ListedAvx512() && a < chunk.ambiguous; ++a) {
      const std::size_t at = chunk.ambiguous_at[a];
      const std::uint32_t code = ThreeByteCode(original + at);
      const std::uint8_t* const three_before = original - 3 + at;  // inside `bytes`
      const std::uint32_t last = three_before[2], next_byte = original[at + 3];
      const std::uint32_t last_high = 0u - (last >> 7), next_high = 0u - (next_byte >> 7);
      const std::uint32_t before = (ThreeByteCode(three_before) & last_high) | (last & ~last_high);
      const std::uint32_t next = (ThreeByteCode(original + at + 3) & next_high) | (next_byte & ~next_high);
      const bool hit = (FilterBit(table.decisive, table.decisive_bits, before, code) |
                       FilterBit(table.decisive, table.decisive_bits, code, next)) != 0;
      chunk.ambiguous_at[deciding] = std::uint16_t(at);
      deciding += hit;
    }
    for (std::size_t a = 0; !threes && a < chunk.ambiguous; ++a) {
      const std::size_t at = chunk.ambiguous_at[a];
      const Unit unit = ReadUtf8Lead(chunk.original + at);
      const std::uint32_t code = unit.code;
      // The character before: a byte below 0x80, else the one that ends here
      // (the chunk is well-formed).
      const std::uint8_t last = at > 0 ? chunk.original[at - 1] : 0;
      const std::uint32_t before = at == 0 ? kNoCode
                                   : last < 0x80 ? last
                                                 : ReadUtf8Lead(chunk.original + Utf8Before(chunk.original, at)).code;
      const std::size_t after = at + std::size_t(Utf8::LengthOf(code));
      const std::uint8_t b = chunk.original[after];  // zero at the chunk's end
      const std::uint32_t next = b < 0x80 ? (after < cut ? b : kNoCode) : ReadUtf8Lead(chunk.original + after).code;
      const bool hit = (FilterBit(table.decisive, table.decisive_bits, before, code) |
                       FilterBit(table.decisive, table.decisive_bits, code, next)) != 0;
      chunk.ambiguous_at[deciding] = std::uint16_t(at);
      deciding += hit;
    }
    if (spots != nullptr) *spots += deciding;
    std::size_t done = 0;
    for (std::size_t d = 0; d < deciding; ++d) {
      const std::size_t at = chunk.ambiguous_at[d];
      if (at >= done) done = ResolveUtf8(table, chunk, at, ReadUtf8Lead(chunk.original + at).length, done, cut);
    }
    p += cut;
    if (nul != nullptr) break;
  }
  Convert<Utf8>(table, p, nullptr, spots);
}

}  // namespace VARNU_LISTED_NS
}  // namespace phrase
}  // namespace varnu

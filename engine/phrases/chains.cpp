// Phrase-level traditional/simplified conversion in place (VarnuPhrases,
// VarnuPhrasesUtf8), as OpenCC converts: OpenCC's normalization of
// compatibility ideographs first, then at each position the longest phrase
// of the table wins, else the character alone (tables/phrase_tables.h); a
// whole ideographic description sequence stays as it is.
//
// A step over the whole text runs near the speed of a one-character table.
// On x86-64 a chunk of a few KiB, cut after a character that no phrase
// continues, has its units found by masks and converted alone in one loop
// (GBK by the code-page kernels' loop through a 16-bit table whose zeros
// mark the ambiguous units, or from the cells for the steps without one;
// Chinese UTF-8 by XOR masks), the ambiguous ones listed and sifted (by
// AVX-512 where the processor has it); only where such a unit and a
// neighbour are a pair of some phrase that writes otherwise (the decisive
// filter) is the original text matched phrase by phrase, from the nearest place no phrase
// crosses until a segment ends after that unit. Elsewhere, and at the text's
// end, one unit at a time does the same with a short list of originals.
//
// A chain whose steps OpenCC runs inside the segments of a dictionary
// (s2tw, s2hk, s2twp by S2t's phrases; tw2s, hk2s, tw2sp by T2s's) cuts those
// segments and runs every step inside each. Nothing at or after the
// terminator is read or written.
//
// This file: the chains, their segments and the entry points. The pieces:
// encodings.h (units, cells, filters), matcher.h (the longest phrase),
// unit_path.h (a unit at a time), listed.h with listed_gbk*.cpp and
// listed_utf8*.cpp (chunks by block masks, built per instruction set).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/phrases/encodings.h"
#include "engine/phrases/listed.h"
#include "engine/phrases/matcher.h"
#include "engine/phrases/unit_path.h"
#include "tables/phrase_chains.h"
#include "varnu.h"

namespace varnu {
namespace phrase {
namespace {

// A chain run as OpenCC runs one with a segmentation: the text is cut into
// segments by `cuts` (each longest phrase a segment, and the characters
// between phrases one segment together), and every step converts inside
// each segment in turn. Where the first step is the one whose phrases cut,
// the characters between phrases hold none of its phrases, so they convert
// alone, and a phrase that converts is the one that step writes there.
template <typename Encoding>
void ConvertBySegments(const PhraseTable& cuts, const PhraseTable* const* steps, int step_count, std::uint8_t* text) {
  // `cut`: the phrase of the segment [from, to), or null between phrases.
  auto run_steps = [&](std::uint8_t* from, std::uint8_t* to, const Phrase* cut) {
    for (int s = 0; s < step_count; ++s) {
      if (s == 0 && steps[0] == &cuts && cut == nullptr)
        ConvertRunAlone<Encoding>(*steps[s], from, to);
      else if (s == 0 && steps[0] == &cuts && !(cut->Flags() & kPhraseCutsOnly))
        WritePhrase<Encoding>(cuts, from, *cut, std::uint32_t(to - from));
      else
        ConvertByPhrases<Encoding>(*steps[s], from, to, true);
    }
  };
  std::uint8_t* between = text;  // the characters since the last phrase
  std::uint8_t* p = text;
  while (*p != 0) {
    const Unit unit = Encoding::Read(p);
    const std::uint32_t cell = CellOf(cuts, unit.code);
    Phrase phrase;
    std::uint32_t length;
    if (const std::size_t n = SequenceAt<Encoding>(cell, p, kNoLimit)) {  // between phrases, whole
      p += n;
      continue;
    }
    if ((cell & kPhraseLeads) && LongestPhrase<Encoding>(cuts, p, unit, kNoLimit, true, &phrase, &length)) {
      if (between < p) run_steps(between, p, nullptr);
      run_steps(p, p + length, &phrase);
      p = between = p + length;
      continue;
    }
    p += unit.length;
  }
  if (between < p) run_steps(between, p, nullptr);
}

// The steps of a conversion in the order they run, and the table whose
// phrases cut its segments (tables/phrase_chains.h); null for an unknown
// conversion.
const PhraseChain* ChainOf(int32_t conversion, bool utf8) {
  if (conversion < 1 || conversion > kConversionCount) return nullptr;
  return &(utf8 ? kPhraseChainsUtf8 : kPhraseChainsGbk)[conversion - 1];
}

template <typename Encoding>
void ConvertStep(const PhraseTable& table, std::uint8_t* text, std::size_t* spots = nullptr) {
#ifdef VARNU_X86_64
  if constexpr (std::is_same_v<Encoding, Gbk>) return ConvertListedGbk(table, text, spots);
  if constexpr (std::is_same_v<Encoding, Utf8>) return ConvertListedUtf8(table, text, spots);
#endif
  Convert<Encoding>(table, text, nullptr, spots);
}

// A chain cut into segments, a chunk at a time: by its first step's phrases
// (s2tw, s2hk, s2twp) or by its second's (tw2s, hk2s, tw2sp). A chunk ends
// after a character that no phrase of the first step continues nor writes
// otherwise than alone, and that no phrase of the second continues, in the
// form the first writes it and, where the second's phrases cut, as it was:
// no segment crosses there, nor a phrase of either step, and each step's
// matching starts afresh. Inside it both steps run by their fast paths over
// the whole chunk, which gives what the segments give, unless
// - the chunk may hold a phrase that only cuts (it holds a character marked
//   kPhraseCutKey in the cutting table);
// - the step that does not cut met a phrase that decides (it might cross a
//   segment's end);
// - the second step cuts and the first changed a character that stands in
//   one of the second's phrases, as it was or as it is written: the
//   segments are those of the text as it was.
// Such a chunk is put back and cut into segments. The chunk's end is made
// the text's end for as long as it is converted.
constexpr std::size_t kCutChunk = 4096;

template <typename Encoding>
void ConvertByChunks(const PhraseTable& cuts, const PhraseTable* const* steps, std::uint8_t* text) {
  const PhraseTable& first = *steps[0];
  const PhraseTable& second = *steps[1];
  const bool first_cuts = &cuts == &first;
  // A chunk may end past kCutChunk by a description sequence, kept whole.
  std::uint8_t original[kCutChunk + 512];
  // Where phrases that decide are common (s2twp), nearly every chunk is put
  // back: after 16 in a row, the rest goes by segments.
  int put_back = 0;
  std::uint8_t* p = text;
  while (*p != 0) {
    std::size_t at = 0, cut = 0;
    bool unsure = false;  // the chunk must go by segments
    while (p[at] != 0 && at < kCutChunk) {
      const Unit unit = Encoding::Read(p + at);
      const std::uint32_t cell = CellOf(first, unit.code);
      if (const std::size_t n = SequenceAt<Encoding>(cell, p + at, kNoLimit)) {
        at += n;  // no phrase crosses it, nor does a chunk end inside
        continue;
      }
      at += std::size_t(unit.length);
      // The second step reads what the first writes: the character alone,
      // when no phrase of the first writes it otherwise.
      const std::uint32_t written = (cell & kPhraseTarget) != 0 ? cell & kPhraseTarget : unit.code;
      const std::uint32_t later = CellOf(second, written);
      std::uint32_t crossed = later;  // the second's flags that a chunk's end must avoid
      if (first_cuts) {
        unsure |= (cell & kPhraseCutKey) != 0;
      } else {
        const std::uint32_t was = CellOf(second, unit.code);
        unsure |= (was & kPhraseCutKey) != 0;
        unsure |= written != unit.code && ((was | later) & (kPhraseLeads | kPhraseFollows)) != 0;
        crossed |= was;
      }
      if (!(cell & (kPhraseLeads | kPhraseAmbiguous)) && !(crossed & kPhraseLeads)) cut = at;
    }
    if (p[at] == 0) cut = at;  // the text's end
    if (cut == 0) {
      // No place to end a chunk in kCutChunk bytes: the rest by segments.
      return ConvertBySegments<Encoding>(cuts, steps, 2, p);
    }
    const std::uint8_t after = p[cut];
    p[cut] = 0;
    bool done = false;
    if (!unsure) {
      std::memcpy(original, p, cut);
      std::size_t spots = 0;
      ConvertStep<Encoding>(first, p, first_cuts ? nullptr : &spots);
      if (spots == 0) ConvertStep<Encoding>(second, p, first_cuts ? &spots : nullptr);
      done = spots == 0;
      if (!done) std::memcpy(p, original, cut);
    }
    if (!done) ConvertBySegments<Encoding>(cuts, steps, 2, p);
    p[cut] = after;
    p += cut;
    put_back = done ? 0 : put_back + 1;
    if (put_back == 16) return ConvertBySegments<Encoding>(cuts, steps, 2, p);
  }
}

template <typename Encoding>
int32_t ConvertBySteps(unsigned char* text, int32_t conversion, bool utf8) {
  const PhraseChain* const chain = ChainOf(conversion, utf8);
  if (chain == nullptr) return 0;
  if (text == nullptr) return 1;
  // OpenCC's normalization of the whole text, as a step of its own, only
  // over a text that may hold a character it changes (the other steps
  // normalize where they meet one).
  auto normalize = [text] {
    const std::uint8_t* const end = text + std::strlen(reinterpret_cast<char*>(text));
    if (MayNormalize<Encoding>(text, end)) ConvertStep<Encoding>(Encoding::Norm(), text);
  };
  if (chain->cuts != nullptr) {
    // OpenCC normalizes the whole text before it cuts it.
    normalize();
    ConvertByChunks<Encoding>(*chain->cuts, chain->steps, text);
    return 1;
  }
  for (const PhraseTable* step : chain->steps) {
    if (step == &Encoding::Norm())
      normalize();
    else if (step != nullptr)
      ConvertStep<Encoding>(*step, text);
  }
  return 1;
}

}  // namespace
}  // namespace phrase
}  // namespace varnu

extern "C" VARNU_API int32_t VARNU_CALL VarnuPhrases(unsigned char* text, int32_t conversion) {
  return varnu::phrase::ConvertBySteps<varnu::phrase::Gbk>(text, conversion, false);
}

extern "C" VARNU_API int32_t VARNU_CALL VarnuPhrasesUtf8(unsigned char* text, int32_t conversion) {
  return varnu::phrase::ConvertBySteps<varnu::phrase::Utf8>(text, conversion, true);
}

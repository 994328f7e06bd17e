#pragma once
// The chunk of the listed UTF-8 path (listed_utf8_impl.h, built by
// listed_utf8_sse2.cpp and listed_utf8_avx2.cpp) and the AVX-512 body of
// its sift (listed_utf8_avx512.cpp).
#include <cstddef>
#include <cstdint>

#include "engine/phrases/listed.h"
#include "tables/phrase_tables.h"

#ifdef VARNU_X86_64
namespace varnu {
namespace phrase {

// A chunk of UTF-8 text and its ambiguous characters.
struct Utf8Chunk {
  std::uint8_t* p;
  const std::uint8_t* ahead;  // the next chunk, asked for meanwhile; null at the text's end
  // Where each ambiguous character begins.
  std::uint16_t ambiguous_at[kChunk / 2 + 16];  // (stored 16 at a time)
  std::size_t ambiguous;
  std::uint8_t* original;  // from byte 8 of `bytes`, zero before and past the chunk
  std::uint8_t bytes[8 + kChunk + 64];
};

// Of the ambiguous characters of a chunk of three-byte characters, those
// whose pair with the character before or after it is in the decisive
// filter, kept in place in `chunk.ambiguous_at`; how many.
std::size_t SiftThreesAvx512(const PhraseTable& table, Utf8Chunk& chunk);

// The builds of the path (listed_utf8_impl.h); ConvertListedUtf8 chooses.
namespace utf8_sse2 {
void Run(const PhraseTable& table, std::uint8_t* text, std::size_t* spots);
}
namespace utf8_avx2 {
void Run(const PhraseTable& table, std::uint8_t* text, std::size_t* spots);
}

}  // namespace phrase
}  // namespace varnu
#endif

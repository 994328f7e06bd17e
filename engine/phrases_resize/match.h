#pragma once
// One position of a step as OpenCC converts it: a whole ideographic
// description sequence stays, else the first group that holds a key there
// writes its longest one's target, else the character stays.
#include <cstddef>
#include <cstdint>

#include "tables/phrase_resize_tables.h"

namespace varnu::resize {

// Characters an ideographic description sequence may hold (OpenCC gives up
// on a longer one, or one nested deeper than kIdsDepth).
inline constexpr std::size_t kIdsCharacters = 64;
inline constexpr int kIdsDepth = 16;

// The length in codes of the complete ideographic description sequence at
// text[0], else 0. It ends with the text, a segment, a NUL or a raw byte.
std::size_t IdsLength(const std::uint32_t* text, std::size_t count);

struct Match {
  std::size_t length;  // codes of the key, 0 for none
  const ResizeEntry* entry;
};

// The longest key of `group` that begins text[0, count) and applies in
// `encoding` (kResizeForUtf8 or kResizeForGbk).
Match Longest(const ResizeGroup& group, const std::uint32_t* codes, const std::uint32_t* text, std::size_t count,
              std::uint8_t encoding);

}  // namespace varnu::resize

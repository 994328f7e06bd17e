#pragma once
// VarnuPhrasesTo and VarnuPhrasesUtf8To, for the command too: it also counts
// where OpenCC's answer has another length than the text it replaces.
#include <cstddef>
#include <cstdint>

namespace varnu::resize {

// Converts in[0, length) into out[0, capacity) by `conversion` (1 to
// kResizeConversionCount). Returns the bytes of the whole answer, of which
// only the first `capacity` are written, or -1 for an unknown conversion.
// Adds to *resized (when not null) each key written whose target has
// another byte length than the key.
std::int64_t Convert(const std::uint8_t* in, std::size_t length, std::uint8_t* out, std::size_t capacity,
                     std::int32_t conversion, bool utf8, std::uint64_t* resized);

}  // namespace varnu::resize

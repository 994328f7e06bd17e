/*
 * Cuts a text into pieces that convert independently and runs the length-changing phrase
 * conversion on each. Both readers pull from the `read` they are given and keep the bytes after
 * the last cut in `pending` for a later call. ReadResized hands out the converted answer, while
 * ReadCountingPassedOver hands the bytes on unchanged and only counts.
 */
#include "cli/resize_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/args.h"
#include "engine/phrases_resize/resize.h"
#include "varnu.h"

namespace varnu::cli {

namespace {

// Whether an ideographic description operator, E2 BF B0..BF, begins in
// data[from, to).
bool HoldsOperator(const std::uint8_t* data, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i + 2 < to; ++i)
    if (data[i] == 0xE2 && data[i + 1] == 0xBF && (data[i + 2] & 0xF0) == 0xB0) return true;
  return false;
}

}  // namespace

// Searches backwards, so the first hit is the longest piece. Whether a position is a cut depends
// only on bytes before it, so a caller that has found none can pass the searched size as `after`
// when more bytes arrive.
std::size_t LastResizeCut(const std::uint8_t* data, std::size_t size, bool utf8, std::size_t after) {
  for (std::size_t c = size; c > after; --c) {
    const std::uint8_t last = data[c - 1];
    if (last == 0) return c;
    if (last != '\n') continue;
    if (utf8) {
      // A line feed at index 300 has bytes 44 to 299 searched; one at index 100 has everything
      // from 0.
      const std::size_t from = c - 1 > kSequenceReach ? c - 1 - kSequenceReach : 0;
      if (!HoldsOperator(data, from, c - 1)) return c;
    } else if (c >= 2 && data[c - 2] < 0x80) {
      return c;
    } else if (c == 1) {
      return c;
    }
  }
  return 0;
}

void ConvertResized(const std::uint8_t* text, std::size_t size, StreamMode mode, std::vector<std::uint8_t>* out,
                    std::uint64_t* resized) {
  const std::int32_t conversion = PhraseConversion(mode.mode);
  // Most answers are within a third of the text's length; a larger one is
  // converted again into room of its length.
  std::size_t room = size + size / 2 + 64;
  out->resize(room);
  std::uint64_t count = 0;
  std::int64_t need = resize::Convert(text, size, out->data(), room, conversion, mode.utf8, &count);
  if (need > static_cast<std::int64_t>(room)) {
    room = static_cast<std::size_t>(need);
    out->resize(room);
    // The first call has already counted this text, so its count is dropped before the second.
    count = 0;
    need = resize::Convert(text, size, out->data(), room, conversion, mode.utf8, &count);
  }
  out->resize(static_cast<std::size_t>(std::max<std::int64_t>(need, 0)));
  // Before mode 1 or 6, the forms that mode holds, as the in-place stage writes them.
  if (mode.forms != 0 && !out->empty()) VarnuChainForms(out->data(), out->size(), mode.forms);
  if (resized != nullptr) *resized += count;
}

long ReadResized(void* context, std::uint8_t* out, std::size_t size) {
  ResizeReader& reader = *static_cast<ResizeReader*>(context);
  // A piece may convert to nothing, and returning 0 then would signal the end of the stream, hence
  // the loop.
  while (reader.handed == reader.ready.size()) {
    if (reader.at_end && reader.pending.empty()) return 0;
    std::size_t cut = 0, searched = 0;
    while (!reader.at_end) {
      const std::size_t had = reader.pending.size();
      reader.pending.resize(had + reader.block);
      const long got = reader.read(reader.read_context, reader.pending.data() + had, reader.block);
      // Trims the room that the read left unfilled; a failed read leaves `pending` as it was.
      reader.pending.resize(had + static_cast<std::size_t>(std::max(got, 0L)));
      if (got < 0) return -1;
      if (got == 0) reader.at_end = true;
      // Cut once a block has come, looking back as far as the last search.
      if (reader.pending.size() >= reader.block) {
        cut = LastResizeCut(reader.pending.data(), reader.pending.size(), reader.mode.utf8, searched);
        if (cut != 0) break;
        searched = reader.pending.size();
      }
    }
    // At the end, the remainder is converted whole, even where it holds no cut or an earlier one
    // was just found.
    if (reader.at_end) cut = reader.pending.size();
    ConvertResized(reader.pending.data(), cut, reader.mode, &reader.ready, reader.resized);
    reader.pending.erase(reader.pending.begin(), reader.pending.begin() + static_cast<std::ptrdiff_t>(cut));
    reader.handed = 0;
  }
  const std::size_t n = std::min(size, reader.ready.size() - reader.handed);
  std::memcpy(out, reader.ready.data() + reader.handed, n);
  reader.handed += n;
  return static_cast<long>(n);
}

long ReadCountingPassedOver(void* context, std::uint8_t* out, std::size_t size) {
  PassedOverCount& counting = *static_cast<PassedOverCount*>(context);
  const long got = counting.read(counting.read_context, out, size);
  if (got < 0) return got;
  counting.pending.insert(counting.pending.end(), out, out + got);
  std::size_t cut = counting.pending.size();
  // A read of 0 marks the end, so everything still pending is counted; a repeated one finds
  // `pending` empty and adds nothing.
  if (got != 0) {
    cut = LastResizeCut(counting.pending.data(), counting.pending.size(), counting.mode.utf8, counting.searched);
    // After a cut, the remaining bytes move to the front, so the old offset no longer applies.
    counting.searched = cut == 0 ? counting.pending.size() : 0;
  }
  if (cut != 0) {
    resize::Convert(counting.pending.data(), cut, nullptr, 0, PhraseConversion(counting.mode.mode),
                    counting.mode.utf8, counting.count);
    counting.pending.erase(counting.pending.begin(), counting.pending.begin() + static_cast<std::ptrdiff_t>(cut));
  }
  return got;
}

}  // namespace varnu::cli

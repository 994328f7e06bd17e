// A resized conversion is OpenCC's pipeline over 32-bit codes: the text is
// decoded, normalized, cut into segments (where the conversion has them) and
// converted by each step, every stage reading the codes the one before
// wrote. A stage decides a position once it holds kLookahead codes after it
// or the text has ended, so each buffer stays small and nothing is
// allocated; a segment's end is a code that no key holds, so no match
// crosses it.
#include "engine/phrases_resize/resize.h"

#include <cstring>

#include "engine/phrases_resize/codes.h"
#include "engine/phrases_resize/match.h"
#include "tables/phrase_resize_tables.h"
#include "varnu.h"

namespace varnu::resize {

namespace {

// More than any key and any ideographic description sequence reads.
inline constexpr std::size_t kLookahead = kIdsCharacters + 16;
// More than any position writes: a target, a sequence, a key between two
// segment ends.
inline constexpr std::size_t kMostWritten = kIdsCharacters + 16;
inline constexpr std::size_t kPipeSize = 1024;
static_assert(kLookahead > kResizeLongestKey && kMostWritten > kResizeLongestTarget + 2);

struct Pipe {
  std::uint32_t codes[kPipeSize];
  std::size_t begin = 0, end = 0;
  bool finished = false;  // nothing more comes

  std::size_t Size() const { return end - begin; }
  // Room at the end, moving what is held to the front when there is less
  // than `wanted`.
  std::size_t MakeRoom(std::size_t wanted) {
    if (kPipeSize - end < wanted && begin != 0) {
      std::memmove(codes, codes + begin, Size() * sizeof codes[0]);
      end -= begin;
      begin = 0;
    }
    return kPipeSize - end;
  }
  void Put(std::uint32_t code) { codes[end++] = code; }
  void Put(const std::uint32_t* from, std::size_t count) {
    std::memcpy(codes + end, from, count * sizeof from[0]);
    end += count;
  }
};

struct Output {
  std::uint8_t* out;
  std::size_t capacity;
  std::size_t size = 0;
  bool utf8;

  void Write(std::uint32_t code) {
    std::uint8_t bytes[4];
    const std::size_t n = utf8 ? EncodeUtf8(code, bytes) : EncodeGbk(code, bytes);
    for (std::size_t i = 0; i < n; ++i, ++size)
      if (size < capacity) out[size] = bytes[i];
  }
};

std::size_t EncodedSize(const std::uint32_t* codes, std::size_t count, bool utf8) {
  std::size_t size = 0;
  std::uint8_t bytes[4];
  for (std::size_t i = 0; i < count; ++i) size += utf8 ? EncodeUtf8(codes[i], bytes) : EncodeGbk(codes[i], bytes);
  return size;
}

// A stage: a step (cut null), or the cut by `cut`'s first group.
struct Stage {
  const ResizeStep* step;
  const ResizeStep* cut;
};

struct Run {
  std::uint8_t encoding;
  bool utf8;
  std::uint64_t* resized;
};

// Decides the position at in.begin and writes what it gives to `out`.
void Advance(const Stage& stage, const Run& run, Pipe& in, Pipe& out) {
  const std::uint32_t* text = in.codes + in.begin;
  const std::size_t count = in.Size();
  const std::uint32_t code = text[0];
  std::size_t used = 1;
  if (code == kSegmentEnd) {
    out.Put(code);
  } else if (const std::size_t ids = IdsLength(text, count); ids != 0) {
    out.Put(text, ids);
    used = ids;
  } else if (stage.cut != nullptr) {
    const Match m = Longest(stage.cut->groups[0], stage.cut->codes, text, count, kResizeForUtf8);
    if (m.length != 0) {
      out.Put(kSegmentEnd);
      out.Put(text, m.length);
      out.Put(kSegmentEnd);
      used = m.length;
    } else {
      out.Put(code);
    }
  } else {
    const ResizeStep& step = *stage.step;
    Match m{0, nullptr};
    for (int g = 0; g < step.group_count && m.length == 0; ++g)
      m = Longest(step.groups[g], step.codes, text, count, run.encoding);
    if (m.length != 0) {
      const std::uint32_t* target = step.codes + m.entry->target;
      out.Put(target, m.entry->target_length);
      used = m.length;
      if (run.resized != nullptr &&
          EncodedSize(text, m.length, run.utf8) != EncodedSize(target, m.entry->target_length, run.utf8))
        ++*run.resized;
    } else {
      out.Put(code);
    }
  }
  in.begin += used;
}

// Runs `stage` while it may decide; returns whether it decided anything.
bool Drain(const Stage& stage, const Run& run, Pipe& in, Pipe& out) {
  bool moved = false;
  while (in.Size() != 0 && (in.finished || in.Size() >= kLookahead)) {
    if (out.MakeRoom(kMostWritten) < kMostWritten) break;
    Advance(stage, run, in, out);
    moved = true;
  }
  if (in.finished && in.Size() == 0 && !out.finished) {
    out.finished = true;
    moved = true;
  }
  return moved;
}

}  // namespace

std::int64_t Convert(const std::uint8_t* in, std::size_t length, std::uint8_t* out, std::size_t capacity,
                     std::int32_t conversion, bool utf8, std::uint64_t* resized) {
  if (conversion < 1 || conversion > kResizeConversionCount) return -1;
  if (in == nullptr) length = 0;
  if (out == nullptr) capacity = 0;
  const ResizeConversion& chain = kResizeConversions[conversion - 1];
  Stage stages[4];
  int stage_count = 0;
  stages[stage_count++] = {&ResizeStepNorm, nullptr};
  if (chain.cut != nullptr) stages[stage_count++] = {nullptr, chain.cut};
  for (int s = 0; s < chain.step_count; ++s) stages[stage_count++] = {chain.steps[s], nullptr};
  const Run run{utf8 ? kResizeForUtf8 : kResizeForGbk, utf8, resized};

  Pipe pipes[5];  // pipes[0] holds the decoded text, pipes[stage_count] the answer
  Output output{out, capacity, 0, utf8};
  std::size_t read = 0;
  Pipe& last = pipes[stage_count];
  for (;;) {
    Pipe& first = pipes[0];
    if (!first.finished) {
      std::size_t room = first.MakeRoom(kPipeSize / 2);
      while (room != 0 && read < length) {
        const Decoded d = utf8 ? DecodeUtf8(in + read, length - read) : DecodeGbk(in + read, length - read);
        first.Put(d.code);
        read += d.size;
        --room;
      }
      if (read == length) first.finished = true;
    }
    for (int s = 0; s < stage_count; ++s) Drain(stages[s], run, pipes[s], pipes[s + 1]);
    for (; last.begin < last.end; ++last.begin) output.Write(last.codes[last.begin]);
    if (last.finished) break;
  }
  return static_cast<std::int64_t>(output.size);
}

}  // namespace varnu::resize

extern "C" VARNU_API int64_t VARNU_CALL VarnuPhrasesTo(const unsigned char* in, size_t length, unsigned char* out,
                                                        size_t capacity, int32_t conversion) {
  return varnu::resize::Convert(in, length, out, capacity, conversion, false, nullptr);
}

extern "C" VARNU_API int64_t VARNU_CALL VarnuPhrasesUtf8To(const unsigned char* in, size_t length,
                                                            unsigned char* out, size_t capacity,
                                                            int32_t conversion) {
  return varnu::resize::Convert(in, length, out, capacity, conversion, true, nullptr);
}

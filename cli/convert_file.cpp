#include "cli/convert_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <memory>

#if !defined(_WIN32) && __has_include(<iconv.h>)
#include <iconv.h>
#define VARNU_HAVE_ICONV 1
#else
#define VARNU_HAVE_ICONV 0
#endif

#include "cli/args.h"
#include "cli/files.h"
#include "cli/inspect.h"
#include "varnu.h"

namespace varnu::cli {

void Complain(const std::string& name, int error) {
  PrintError("varnu: " + name + ": " + Reason(error) + "\n");
}

std::string InputName(const std::string& file) { return file == "-" ? "standard input" : file; }

std::vector<StreamMode> StreamModesOf(const Job& job) {
  std::vector<StreamMode> modes;
  for (std::size_t i = 0; i < job.modes.size(); ++i) {
    const std::int32_t mode = job.modes[i];
    const std::int32_t next = i + 1 < job.modes.size() ? job.modes[i + 1] : 0;
    // A phrase conversion before mode 1 or 6 writes the forms that mode holds
    // where its own would become the filler or "??".
    const bool forms = IsPhraseMode(mode) && !job.utf8 && (next == GBKToBIG5 || next == GBKToSJIS);
    modes.push_back({mode, job.utf8, forms ? next : 0, job.resize && IsPhraseMode(mode)});
  }
  return modes;
}

namespace {

// The bytes of a line kept across reads, to count the column of a sighting.
constexpr std::size_t kLineKept = std::size_t{1} << 20;

// Whether any mode of the chain writes a page other than GBK from GBK text.
bool LeavesGbk(const std::vector<std::int32_t>& modes) {
  for (std::int32_t mode : modes)
    if (ModeSource(mode) == Encoding::kGbk && ModeTarget(mode) != Encoding::kGbk) return true;
  return false;
}

// The first mode of the chain that writes BIG5 or Shift-JIS from GBK.
std::int32_t FirstLeavingGbk(const std::vector<std::int32_t>& modes) {
  for (std::int32_t mode : modes)
    if (ModeSource(mode) == Encoding::kGbk && ModeTarget(mode) != Encoding::kGbk) return mode;
  return modes.front();
}

// The length of the character at data[i] of `size` bytes of GBK or BIG5
// text: two for a lead and trail, four for GB18030's four-byte sequences.
std::size_t CharacterLength(const std::uint8_t* data, std::size_t i, std::size_t size) {
  if (data[i] < 0x81 || i + 1 >= size) return 1;
  const std::uint8_t second = data[i + 1];
  if (second >= 0x40) return 2;
  if (second >= 0x30 && second <= 0x39 && i + 3 < size && data[i + 2] >= 0x81 && data[i + 3] >= 0x30 &&
      data[i + 3] <= 0x39)
    return 4;
  return 1;
}

// The characters of data[0, size).
std::uint64_t Characters(const std::uint8_t* data, std::size_t size) {
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < size; i += CharacterLength(data, i, size)) ++count;
  return count;
}

// The line feeds of data[0, size) (counted only where something was seen).
std::uint64_t LineFeeds(const std::uint8_t* data, std::size_t size) {
  std::uint64_t count = 0;
  for (std::size_t i = 0; i < size; ++i) count += data[i] == '\n';
  return count;
}

// Where the line that data[0, size) ends in begins: after its last line
// feed, or 0.
std::size_t AfterLastLineFeed(const std::uint8_t* data, std::size_t size) {
#if defined(__GLIBC__)
  const void* feed = size > 0 ? memrchr(data, '\n', size) : nullptr;
  return feed == nullptr ? 0 : static_cast<std::size_t>(static_cast<const std::uint8_t*>(feed) - data) + 1;
#else
  std::size_t start = size;
  while (start > 0 && data[start - 1] != '\n') --start;
  return start;
#endif
}

// The byte at `offset` of the text, from the read `data` or the line kept
// before it; -1 where neither holds it.
int ByteAt(const SightingWatch& watch, const std::uint8_t* data, std::size_t size, std::uint64_t offset) {
  if (offset >= watch.start) return offset - watch.start < size ? data[offset - watch.start] : -1;
  const std::uint64_t back = watch.start - offset;
  return back <= watch.line.size() ? watch.line[watch.line.size() - back] : -1;
}

// Where the byte at `offset` stands; it is in the read `data`, or in the
// line kept before it.
Position PlaceOf(const SightingWatch& watch, std::uint64_t lines_before, const std::uint8_t* data, std::size_t size,
                 std::uint64_t offset) {
  std::vector<std::uint8_t> text(watch.line);
  const std::size_t in_read = offset >= watch.start ? static_cast<std::size_t>(offset - watch.start) : 0;
  text.insert(text.end(), data, data + std::min(in_read, size));
  // `text` is the line before the read and the read up to `offset` (or
  // past it when `offset` lies in the line kept).
  const std::size_t end = text.size() - static_cast<std::size_t>(offset < watch.start ? watch.start - offset : 0);
  std::size_t line_start = end;
  while (line_start > 0 && text[line_start - 1] != '\n') --line_start;
  const std::uint64_t lines = lines_before + LineFeeds(text.data() + watch.line.size(),
                                                      text.size() > watch.line.size() && end > watch.line.size()
                                                          ? end - watch.line.size()
                                                          : 0);
  const bool cut = line_start == 0 && watch.line_cut;
  return {lines + 1, cut ? 0 : Characters(text.data() + line_start, end - line_start) + 1};
}

// A BIG5-HKSCS code as UTF-8; its bytes in hexadecimal where no converter
// decodes it.
std::string HkscsCharacter(int lead, int trail) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X%02X", lead & 0xFF, trail & 0xFF);
  if (lead < 0 || trail < 0) return "";
#if VARNU_HAVE_ICONV
  iconv_t to_utf8 = iconv_open("UTF-8", "BIG5-HKSCS");
  if (to_utf8 != reinterpret_cast<iconv_t>(-1)) {
    char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    char out[16];
    char* in_at = in;
    char* out_at = out;
    std::size_t in_left = 2, out_left = sizeof out;
    const bool done = iconv(to_utf8, &in_at, &in_left, &out_at, &out_left) != static_cast<std::size_t>(-1);
    iconv_close(to_utf8);
    if (done && in_left == 0) return std::string(out, out_at);
  }
#endif
  return hex;
}

std::string PlaceText(Position at) {
  if (at.column == 0) return "line " + std::to_string(at.line);
  return std::to_string(at.line) + ":" + std::to_string(at.column);
}

}  // namespace

SightingWatch WatchFor(const std::vector<std::int32_t>& modes) {
  SightingWatch watch;
  const Encoding source = ModeSource(modes.front());
  watch.four_byte = source == Encoding::kGbk && LeavesGbk(modes);
  watch.hkscs = source == Encoding::kBig5;
  return watch;
}

bool Watching(const SightingWatch& watch) {
  return (watch.four_byte && !watch.seen.four_byte) || (watch.hkscs && watch.seen.hkscs < 4);
}

void FeedAndWatch(JudgeState& state, Encoding source, SightingWatch& watch, const std::uint8_t* data,
                  std::size_t size) {
  FeedJudgement(state, data, size);
  if (Watching(watch)) WatchRead(watch, Judge(state, source, false), state.lines, data, size);
}

void WatchRead(SightingWatch& watch, const Judgement& judged, std::uint64_t lines, const std::uint8_t* data,
               std::size_t size) {
  const bool four_byte = watch.four_byte && !watch.seen.four_byte && judged.four_byte;
  const bool hkscs = watch.hkscs && watch.seen.hkscs < std::min<int>(judged.hkscs_seen, 4);
  if (four_byte || hkscs) {
    // The line feeds before this read, counted only where something was seen.
    const std::uint64_t in_read = LineFeeds(data, size);
    const std::uint64_t before = lines >= in_read ? lines - in_read : 0;
    if (four_byte) {
      watch.seen.four_byte = true;
      watch.seen.first_four_byte = PlaceOf(watch, before, data, size, judged.first_four_byte);
    }
    for (int i = watch.seen.hkscs; hkscs && i < std::min<int>(judged.hkscs_seen, 4); ++i) {
      const std::uint64_t at = judged.first_hkscs[i];
      watch.seen.hkscs_at[i] = PlaceOf(watch, before, data, size, at);
      watch.seen.hkscs_character[i] =
          HkscsCharacter(ByteAt(watch, data, size, at), ByteAt(watch, data, size, at + 1));
      watch.seen.hkscs = i + 1;
    }
  }
  // On to the next read: its line so far.
  const std::size_t line_start = AfterLastLineFeed(data, size);
  if (line_start > 0) {
    watch.line.clear();
    watch.line_cut = false;
  }
  const std::size_t keep = std::min(size - line_start, kLineKept - std::min(kLineKept, watch.line.size()));
  watch.line.insert(watch.line.end(), data + line_start, data + line_start + keep);
  watch.line_cut = watch.line_cut || keep < size - line_start;
  watch.start += size;
}

bool Refuses(const std::vector<std::int32_t>& modes, const Judgement& judged) {
  if (judged.refused || judged.likely == Encoding::kBinary) return true;
  const Encoding source = ModeSource(modes.front());
  if (judged.four_byte && source == Encoding::kGbk && LeavesGbk(modes)) return true;
  return judged.hkscs_seen != 0 && source == Encoding::kBig5;
}

Encoding RefusedAs(const Judgement& judged) {
  if (judged.likely == Encoding::kBinary) return Encoding::kBinary;
  return judged.refused ? judged.instead : judged.likely;
}

std::string RefusalReason(const std::vector<std::int32_t>& modes, const Judgement& judged, const Sightings& seen) {
  const std::int32_t first = modes.front();
  const CodePage page = ModeSource(first);
  const std::string page_name = EncodingName(page);
  if (judged.likely == Encoding::kBinary || (judged.refused && judged.instead == Encoding::kBinary))
    return "binary, skipped";
  if (judged.mixed) {
    const std::string other = EncodingName(judged.instead);
    return "the text turns to " + other + " here (looks like " + other + " from this line on)";
  }
  if (!judged.refused && judged.four_byte) {
    const std::int32_t leaving = FirstLeavingGbk(modes);
    const std::string where = seen.four_byte ? ", the first at " + PlaceText(seen.first_four_byte) : "";
    return "holds GB18030's four-byte sequences" + where + ", characters that " +
           EncodingName(ModeTarget(leaving)) + " cannot hold (" + ModeWords(leaving) + " writes " +
           EncodingName(ModeTarget(leaving)) + "); modes 3 and 4 and the phrase conversions keep them as "
           "they are; pass --force to convert the rest";
  }
  if (!judged.refused && judged.hkscs_seen != 0) {
    std::string characters;
    for (int i = 0; i < seen.hkscs; ++i) {
      characters += i == 0 ? " " : ", ";
      characters += seen.hkscs_character[i] + " at " + PlaceText(seen.hkscs_at[i]);
    }
    return "holds codes of BIG5-HKSCS that code page 950 lacks, which " + ModeWords(first) + " would garble:" +
           characters + "; convert it with iconv -f BIG5-HKSCS -t GBK instead (then modes 3 and 4 and the phrase "
           "conversions change the characters' forms), or pass --force";
  }
  const Encoding other = judged.instead;
  const std::string reads = " (" + ModeWords(first) + " reads " + page_name + ")";
  const std::string looks = "looks like " + std::string(EncodingName(other)) + ", not " + page_name + reads;
  if (other == Encoding::kUtf8) {
    // Modes 3 and 4 and the phrase conversions also read UTF-8 itself:
    // point there before iconv.
    std::string chain;
    bool utf8_chain = true;
    for (std::int32_t mode : modes) {
      utf8_chain = utf8_chain && (mode == 3 || mode == 4 || IsPhraseMode(mode));
      if (!chain.empty()) chain += ',';
      chain += ModeLabel(mode);
    }
    const std::string own = utf8_chain ? "; for UTF-8 text use --utf8 " + chain : "";
    return looks + own + "; convert it first with iconv -f UTF-8 -t " + IconvEncodingName(page) +
           ", or pass --force";
  }
  if (const std::string readers = ReadersOf(other); !readers.empty() && other != Encoding::kAscii)
    return looks + "; for " + EncodingName(other) + " text use " + readers + " (see varnu --detect), or pass --force";
  const WritingSystem writing = InfoOf(other).writing;
  if (writing != WritingSystem::kNone && !ScriptRead(other))
    return looks + "; " + WritingName(writing) + " text, which no mode converts (varnu converts Chinese and "
           "Japanese text); pass --force only if it is " + page_name + " after all";
  return looks + "; convert it first with iconv -f " + IconvEncodingName(other) + " -t " + IconvEncodingName(page) +
         ", or pass --force";
}

std::string Utf8RefusalReason(const std::vector<std::int32_t>& modes, const Judgement& judged, Position at) {
  const std::string place = std::to_string(at.line) + ":" + std::to_string(at.column);
  const std::string first = at.line == 0 ? "" : "; the first ill-formed sequence is at " + place;
  // An ill-formed text is named by its likely reading (the refusal of
  // UTF-8 may only be its ill-formed bytes), one the judgement refused by
  // the reading that won.
  const Encoding other = at.line != 0 || !judged.refused ? judged.likely : judged.instead;
  if (other == Encoding::kBinary) return "binary, skipped";
  // A few stray bytes are no sign of any encoding: named only where the
  // judgement is fairly sure.
  if (other == Encoding::kUtf8 || other == Encoding::kAscii || (at.line != 0 && judged.confidence < 75))
    return "is not well-formed UTF-8 (--utf8 reads UTF-8): the first ill-formed sequence is at " + place +
           "; see varnu --check --utf8, or pass --force";
  std::string chain;
  for (std::int32_t mode : modes) {
    if (!chain.empty()) chain += ',';
    chain += ModeLabel(mode);
  }
  const std::string looks = "looks like " + std::string(EncodingName(other)) + ", not UTF-8 (--utf8 reads UTF-8" +
                            first + ")";
  if (InfoOf(other).read_by & ModeBit(3))
    return looks + "; for " + EncodingName(other) + " text drop --utf8: varnu " + chain + " FILE, or pass --force";
  if (const std::string readers = ReadersOf(other); !readers.empty())
    return looks + "; for " + EncodingName(other) + " text use " + readers + " without --utf8, or convert it "
           "first with iconv -f " + IconvEncodingName(other) + " -t UTF-8";
  const WritingSystem writing = InfoOf(other).writing;
  if (writing != WritingSystem::kNone && !ScriptRead(other))
    return looks + "; " + WritingName(writing) + " text, which no mode converts; pass --force only if it is "
           "UTF-8 after all";
  return looks + "; convert it first with iconv -f " + IconvEncodingName(other) + " -t UTF-8, or pass --force";
}

namespace {

// Standard output and other streams hold the converted text back from the
// first byte of 0x80 or more until the judgement settles (at most this much
// after it); bytes below 0x80 before it are the same in every mode and go
// out at once.
constexpr std::size_t kHoldBytes = std::size_t{1} << 20;

// An input judged as it is read. The judgement sees every byte before the
// conversion does; a read after which the text is refused fails, so that
// the stream stops before it writes what it read.
struct JudgedInput {
  int fd = -1;
  bool judging = true;  // not with --force
  bool streaming = false;  // the conversion has begun
  Encoding source = Encoding::kGbk;
  JudgeState state;
  bool at_end = false;
  bool refused = false;
  Judgement verdict;
  SightingWatch watch;
  std::vector<std::int32_t> modes;
  // Bytes read ahead (held back for a stream), handed out before the rest.
  AlignedBuffer held;
  std::size_t held_size = 0;
  std::size_t handed = 0;
  // --strict: what was read and not yet compared with what was written.
  std::vector<std::uint8_t>* record = nullptr;
};

// Reads from the file, with the judgement and the record seeing the bytes.
long ReadAndJudge(JudgedInput& input, std::uint8_t* buffer, std::size_t size) {
  const long got = ReadFd(&input.fd, buffer, size);
  if (got < 0) return got;
  if (got == 0) input.at_end = true;
  if (input.judging) FeedAndWatch(input.state, input.source, input.watch, buffer, static_cast<std::size_t>(got));
  if (input.record != nullptr) input.record->insert(input.record->end(), buffer, buffer + got);
  return got;
}

// Whether the text is refused on what has been seen: once the judgement has
// settled, after every read; before, only at the end or for binary.
bool RefusedSoFar(JudgedInput& input) {
  if (!input.judging) return false;
  const bool settled = input.at_end || JudgementSettled(input.state);
  const Judgement judged = Judge(input.state, input.source, input.at_end);
  // Binary is plain from its first bytes (its shape, its zero and control
  // bytes): refused at once, so that an endless one ends too.
  if (!settled && judged.likely != Encoding::kBinary) return false;
  input.verdict = judged;
  input.refused = Refuses(input.modes, input.verdict);
  return input.refused;
}

bool BinarySoFar(const JudgedInput& input) {
  return input.judging && Judge(input.state, input.source, input.at_end).likely == Encoding::kBinary;
}

// Hands out up to `size` of the bytes read ahead; 0 when none are left.
std::size_t TakeHeld(JudgedInput& input, std::uint8_t* buffer, std::size_t size) {
  const std::size_t n = std::min(size, input.held_size - input.handed);
  if (n == 0) return 0;  // also when nothing was read ahead (no buffer)
  std::memcpy(buffer, input.held.get() + input.handed, n);
  input.handed += n;
  return n;
}

long ReadJudged(void* context, std::uint8_t* buffer, std::size_t size) {
  JudgedInput& input = *static_cast<JudgedInput*>(context);
  if (const std::size_t n = TakeHeld(input, buffer, size); n > 0) return static_cast<long>(n);
  if (input.at_end) return 0;
  const long got = ReadAndJudge(input, buffer, size);
  if (got >= 0 && RefusedSoFar(input)) {
    errno = 0;
    return -1;
  }
  return got;
}

// --strict: holds, at each place of the text, the byte read there and the
// byte each mode of the chain wrote there, and passes a block on only while
// no mode has made a unit the filler, "??" or "?" and no unit left as it is
// is foreign to the page the chain writes. `stages[0]` is what was read,
// `stages[k]` what mode k wrote (the last mode's bytes are the block
// written); all of them from the same place of the text on.
struct StrictOutput {
  Destination to;
  std::vector<std::vector<std::uint8_t>> stages;
  std::size_t compared = 0;
  ChainTally tally;
};

void TapStrict(void* context, std::size_t stage, const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t>& held = static_cast<StrictOutput*>(context)->stages[stage + 1];
  held.insert(held.end(), data, data + size);
}

int WriteStrict(void* context, const std::uint8_t* buffer, std::size_t size) {
  StrictOutput& out = *static_cast<StrictOutput*>(context);
  const bool clean = ChainClean(out.tally);
  const std::size_t stages = out.stages.size();
  // Every mode before the last has written past this block already.
  const std::uint8_t* runs[kMaxChain + 1];
  for (std::size_t k = 0; k < stages; ++k) runs[k] = out.stages[k].data() + out.compared;
  runs[stages] = buffer;
  FeedChain(out.tally, runs, size);
  out.compared += size;
  if (out.compared >= kHoldBytes) {
    for (std::vector<std::uint8_t>& held : out.stages)
      held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(out.compared));
    out.compared = 0;
  }
  if (clean && ChainClean(out.tally)) return out.to.write(out.to.context, buffer, size);
  return 0;
}

// The bytes below 0x80 that a stream writes before its first byte of 0x80
// or more (HoldBack): every mode passes them on as they are, though no mode
// of the chain has seen them.
int WriteStrictPrefix(void* context, const std::uint8_t* buffer, std::size_t size) {
  StrictOutput& out = *static_cast<StrictOutput*>(context);
  for (std::size_t k = 1; k < out.stages.size(); ++k)
    out.stages[k].insert(out.stages[k].end(), buffer, buffer + size);
  return WriteStrict(context, buffer, size);
}

// Where the first byte of 0x80 or more is in data[0, size); `size` if none.
std::size_t FirstHighByte(const std::uint8_t* data, std::size_t size) {
  std::size_t i = 0;
  for (std::uint64_t word; i + 8 <= size; i += 8) {
    std::memcpy(&word, data + i, 8);
    if ((word & 0x8080808080808080ull) != 0) break;
  }
  while (i < size && data[i] < 0x80) ++i;
  return i;
}

// For a stream: writes the bytes below 0x80 that come before the first byte
// of 0x80 or more, and reads ahead from there until the judgement settles.
// Returns 0, or the errno of a failed read (-1 for a failed write).
int HoldBack(JudgedInput& input, WriteFn write, void* context) {
  input.held = NewAlignedBuffer(kHoldBytes);
  std::uint8_t* const held = input.held.get();
  bool high_seen = false;
  // Small reads first: dense text settles within a few KiB, and what is
  // held is copied once more; larger ones for text that takes longer.
  std::size_t step = std::size_t{64} << 10;
  while (!input.at_end && input.held_size < kHoldBytes) {
    const std::size_t want = std::min(step, kHoldBytes - input.held_size);
    step = std::size_t{256} << 10;
    const long got = ReadAndJudge(input, held + input.held_size, want);
    if (got < 0) return errno != 0 ? errno : EIO;
    input.held_size += static_cast<std::size_t>(got);
    if (BinarySoFar(input)) {
      // Not even its bytes below 0x80 go out.
      if (!high_seen) input.handed = 0;
      break;
    }
    if (!high_seen) {
      // Until then every byte read goes out, so the read began at held[0].
      const std::size_t ascii = FirstHighByte(held, input.held_size);
      if (ascii > 0 && write(context, held, ascii) != 0) return -1;
      high_seen = ascii < input.held_size;
      input.handed = high_seen ? ascii : 0;
      if (!high_seen) input.held_size = 0;
    }
    if (high_seen && JudgementSettled(input.state)) break;
  }
  return 0;
}

std::string Places(const std::vector<Position>& places) {
  std::string text;
  for (const Position& at : places) {
    text += text.empty() ? "" : ", ";
    text += std::to_string(at.line) + ":" + std::to_string(at.column);
  }
  return text;
}

std::string Units(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " unit" : " units"); }

// What --strict found, as the middle of its message line.
std::string StrictFailure(const ChainTally& tally) {
  std::string text;
  if (tally.marked > 0) {
    text = Units(tally.marked) + " would become the filler, \"??\" or \"?\" (--strict), the first at " +
           Places(tally.first_marked);
  }
  const std::uint64_t foreign = tally.whole.foreign;
  if (foreign > 0) {
    const std::string page = EncodingName(tally.whole.target);
    text += text.empty() ? "" : "; ";
    text += Units(foreign) + (foreign == 1 ? " would be left as it is though " + page + " does not hold it"
                                           : " would be left as they are though " + page + " does not hold them");
    text += (tally.marked > 0 ? "" : " (--strict)");
    text += ", the first at " + Places(tally.whole.first_foreign);
  }
  return text;
}

void NoteRefusal(Verdict* verdict, const Judgement& judged) {
  if (verdict == nullptr) return;
  verdict->refused = true;
  verdict->mixed = judged.mixed;
  verdict->encoding = RefusedAs(judged);
}

// --utf8: the first kSampleBytes are read ahead; a text that is not
// well-formed UTF-8 there is refused, and the judgement of the whole text
// refuses one that reads better as another encoding, or turns to one.
Step ConvertUtf8Input(const Job& job, int fd, const std::string& name, const Destination& to, Verdict* verdict) {
  JudgedInput input;
  input.fd = fd;
  input.judging = !job.force;
  input.source = Encoding::kUtf8;
  input.modes = job.modes;
  StartJudgement(input.state);
  if (verdict != nullptr) *verdict = {input.judging, false, Encoding::kUtf8, false};
  input.held = NewAlignedBuffer(kSampleBytes);
  while (!input.at_end && input.held_size < kSampleBytes) {
    const long got = ReadAndJudge(input, input.held.get() + input.held_size, kSampleBytes - input.held_size);
    if (got < 0) {
      Complain(name, errno != 0 ? errno : EIO);
      return Step::kInputFailed;
    }
    input.held_size += static_cast<std::size_t>(got);
  }
  const Utf8Facts facts = ExamineUtf8(input.held.get(), input.held_size, input.at_end);
  if (input.judging && !facts.well_formed) {
    const Position at = PositionOf(input.held.get(), facts.valid_bytes);
    const Judgement judged = Judge(input.state, Encoding::kUtf8, input.at_end);
    PrintError("varnu: " + name + ": " + Utf8RefusalReason(job.modes, judged, at) + "\n");
    NoteRefusal(verdict, judged);
    if (verdict != nullptr && !judged.refused) verdict->encoding = Encoding::kAscii;  // ill-formed, else unnamed
    return Step::kInputFailed;
  }
  if (RefusedSoFar(input)) {
    PrintError("varnu: " + RefusalLine(job, name, input.verdict, {}, false) + "\n");
    NoteRefusal(verdict, input.verdict);
    return Step::kInputFailed;
  }
  input.streaming = true;
  const std::vector<StreamMode> modes = StreamModesOf(job);
  const StreamResult result =
      ConvertChain(modes.data(), modes.size(), ReadJudged, &input, to.write, to.context, job.options);
  switch (result.status) {
    case StreamStatus::kOk: return Step::kDone;
    case StreamStatus::kReadFailed:
      if (input.refused) {
        PrintError("varnu: " + RefusalLine(job, name, input.verdict, {}, !to.replaced_at_end) + "\n");
        NoteRefusal(verdict, input.verdict);
        return Step::kInputFailed;
      }
      Complain(name, result.error);
      return Step::kInputFailed;
    case StreamStatus::kWriteFailed: Complain(to.name, result.error); return Step::kOutputFailed;
  }
  return Step::kDone;
}

}  // namespace

Step ConvertInput(const Job& job, int fd, const std::string& name, const Destination& to, Verdict* verdict) {
  if (job.utf8) return ConvertUtf8Input(job, fd, name, to, verdict);
  JudgedInput input;
  input.fd = fd;
  input.judging = !job.force;
  input.source = ModeSource(job.modes.front());
  input.modes = job.modes;
  input.watch = WatchFor(job.modes);
  StartJudgement(input.state);
  if (verdict != nullptr) *verdict = {input.judging, false, Encoding::kAscii, false};

  StrictOutput strict;
  WriteFn write = to.write;
  void* write_context = to.context;
  StreamOptions options = job.options;
  if (job.strict) {
    strict.to = to;
    strict.tally = NewChainTally(job.modes);
    strict.stages.resize(job.modes.size());
    input.record = &strict.stages[0];
    write = WriteStrict;
    write_context = &strict;
    options.tap = TapStrict;
    options.tap_context = &strict;
    options.threads = 1;  // the comparison reads what the reads and the modes recorded
  }

  const auto refuse = [&] {
    const bool late = !to.replaced_at_end && input.streaming;
    PrintError("varnu: " + RefusalLine(job, name, input.verdict, input.watch.seen, late) + "\n");
    NoteRefusal(verdict, input.verdict);
    return Step::kInputFailed;
  };

  if (!to.replaced_at_end && input.judging) {
    const int error = HoldBack(input, job.strict ? WriteStrictPrefix : write, write_context);
    if (error == -1) {
      Complain(to.name, errno);
      return Step::kOutputFailed;
    }
    if (error != 0) {
      Complain(name, error);
      return Step::kInputFailed;
    }
    if (RefusedSoFar(input)) return refuse();
  }
  input.streaming = true;

  const std::vector<StreamMode> modes = StreamModesOf(job);
  const StreamResult result =
      ConvertChain(modes.data(), modes.size(), ReadJudged, &input, write, write_context, options);
  switch (result.status) {
    case StreamStatus::kOk: break;
    case StreamStatus::kReadFailed:
      if (input.refused) return refuse();
      Complain(name, result.error);
      return Step::kInputFailed;
    case StreamStatus::kWriteFailed: Complain(to.name, result.error); return Step::kOutputFailed;
  }
  if (verdict != nullptr && input.judging) verdict->encoding = Judge(input.state, input.source, true).likely;
  if (job.strict) {
    FinishChainTally(strict.tally);
    if (!ChainClean(strict.tally)) {
      const std::string written = to.replaced_at_end ? "nothing of it is written"
                                                     : "what came before the first is written";
      PrintError("varnu: " + name + ": " + StrictFailure(strict.tally) + "; " + written + "\n");
      return Step::kInputFailed;
    }
  }
  return Step::kDone;
}

void ComplainUnopened(const Job& job, const std::string& file, int error) {
  if (error == EISDIR) {
    // A folder's files are converted where they stand, with -r -i.
    std::string chain;
    for (std::int32_t mode : job.modes) {
      if (!chain.empty()) chain += ',';
      chain += ModeLabel(mode);
    }
    PrintError("varnu: " + file + ": " + Reason(error) + "; to convert the files under it in place, use -r -i: " +
               "varnu " + (job.utf8 ? "--utf8 " : "") + chain + " -r -i " + file + "\n");
    return;
  }
  Complain(InputName(file), error);
}

Step ConvertFile(const Job& job, const std::string& file, const Destination& to, Verdict* verdict) {
  if (verdict != nullptr) *verdict = {};
  const int fd = OpenInput(file);
  if (fd < 0) {
    ComplainUnopened(job, file, errno);
    return Step::kInputFailed;
  }
  const Step step = ConvertInput(job, fd, InputName(file), to, verdict);
  CloseInput(fd);
  return step;
}

// The line of a refusal, after "varnu: ".
std::string RefusalLine(const Job& job, const std::string& name, const Judgement& judged, const Sightings& seen,
                        bool late) {
  const std::string where = judged.mixed ? name + ":" + std::to_string(judged.change_line) : name;
  const std::string reason = job.utf8 && !judged.mixed ? Utf8RefusalReason(job.modes, judged, {})
                                                       : RefusalReason(job.modes, judged, seen);
  return where + ": " + reason + (late ? " (found late: what came before is written)" : "");
}

}  // namespace varnu::cli

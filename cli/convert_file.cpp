#include "cli/convert_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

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

Encoding EncodingOf(CodePage page) {
  switch (page) {
    case CodePage::kGbk: return Encoding::kGbk;
    case CodePage::kBig5: return Encoding::kBig5;
    case CodePage::kSjis: return Encoding::kSjis;
  }
  return Encoding::kGbk;
}

std::string ModesReading(Encoding encoding) {
  switch (encoding) {
    case Encoding::kGbk: return "modes 1, 3, 4 and 6";
    case Encoding::kBig5: return "modes 2 and 5";
    case Encoding::kSjis: return "mode 7";
    case Encoding::kUtf8: return "--utf8 3 and --utf8 4";
    default: return "";
  }
}

std::string RefusalReason(const std::vector<std::int32_t>& modes, const Judgement& judged) {
  const std::int32_t first = modes.front();
  const CodePage page = ModeSource(first);
  const std::string page_name = PageName(page);
  const std::string reads = " (" + ModeWords(first) + " reads " + page_name + ")";
  const std::string looks = "looks like " + std::string(EncodingName(judged.instead)) + ", not " +
                            page_name + reads;
  switch (judged.instead) {
    case Encoding::kGbk:
    case Encoding::kBig5:
    case Encoding::kSjis:
      return looks + "; for " + EncodingName(judged.instead) + " text use " +
             ModesReading(judged.instead) + " (see varnu --detect), or pass --force";
    case Encoding::kUtf8: {
      // Modes 3 and 4 also read UTF-8 itself: point there before iconv.
      std::string chain;
      bool utf8_chain = true;
      for (std::int32_t mode : modes) {
        utf8_chain = utf8_chain && (mode == 3 || mode == 4 || IsPhraseMode(mode));
        if (!chain.empty()) chain += ',';
        chain += ModeLabel(mode);
      }
      const std::string own = utf8_chain ? "; for UTF-8 text use --utf8 " + chain : "";
      return looks + own + "; convert it first with iconv -f UTF-8 -t " + IconvName(page) +
             ", or pass --force";
    }
    default:
      return looks + "; convert it first with iconv -f " + IconvEncodingName(judged.instead) +
             " -t " + IconvName(page) + ", or pass --force";
  }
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
  if (input.judging) FeedJudgement(input.state, buffer, static_cast<std::size_t>(got));
  if (input.record != nullptr) input.record->insert(input.record->end(), buffer, buffer + got);
  return got;
}

// Whether the text is refused on what has been seen: once the judgement has
// settled, after every read; before, only at the end.
bool RefusedSoFar(JudgedInput& input) {
  if (!input.judging || (!input.at_end && !JudgementSettled(input.state))) return false;
  input.verdict = Judge(input.state, input.source, input.at_end);
  input.refused = input.verdict.refused;
  return input.refused;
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
    const std::string page = PageName(tally.whole.target);
    text += text.empty() ? "" : "; ";
    text += Units(foreign) + (foreign == 1 ? " would be left as it is though " + page + " does not hold it"
                                           : " would be left as they are though " + page + " does not hold them");
    text += (tally.marked > 0 ? "" : " (--strict)");
    text += ", the first at " + Places(tally.whole.first_foreign);
  }
  return text;
}

// --utf8: the first kSampleBytes are read ahead; a text that is not
// well-formed UTF-8 there is refused.
Step ConvertUtf8Input(const Job& job, int fd, const std::string& name, const Destination& to) {
  JudgedInput input;
  input.fd = fd;
  input.held = NewAlignedBuffer(kSampleBytes);
  while (!input.at_end && input.held_size < kSampleBytes) {
    const long got = ReadFd(&input.fd, input.held.get() + input.held_size, kSampleBytes - input.held_size);
    if (got < 0) {
      Complain(name, errno != 0 ? errno : EIO);
      return Step::kInputFailed;
    }
    input.at_end = got == 0;
    input.held_size += static_cast<std::size_t>(got);
  }
  const Utf8Facts facts = ExamineUtf8(input.held.get(), input.held_size, input.at_end);
  if (!job.force && !facts.well_formed) {
    const Position at = PositionOf(input.held.get(), facts.valid_bytes);
    PrintError("varnu: " + name +
               ": is not well-formed UTF-8 (--utf8 reads UTF-8): the first ill-formed sequence is at " +
               std::to_string(at.line) + ":" + std::to_string(at.column) +
               "; see varnu --check --utf8, or pass --force\n");
    return Step::kInputFailed;
  }
  const auto read = [](void* context, std::uint8_t* buffer, std::size_t size) -> long {
    JudgedInput& in = *static_cast<JudgedInput*>(context);
    if (const std::size_t n = TakeHeld(in, buffer, size); n > 0) return static_cast<long>(n);
    return in.at_end ? 0 : ReadFd(&in.fd, buffer, size);
  };
  const std::vector<StreamMode> modes = StreamModesOf(job);
  const StreamResult result =
      ConvertChain(modes.data(), modes.size(), read, &input, to.write, to.context, job.options);
  switch (result.status) {
    case StreamStatus::kOk: return Step::kDone;
    case StreamStatus::kReadFailed: Complain(name, result.error); return Step::kInputFailed;
    case StreamStatus::kWriteFailed: Complain(to.name, result.error); return Step::kOutputFailed;
  }
  return Step::kDone;
}

}  // namespace

Step ConvertInput(const Job& job, int fd, const std::string& name, const Destination& to) {
  if (job.utf8) return ConvertUtf8Input(job, fd, name, to);
  JudgedInput input;
  input.fd = fd;
  input.judging = !job.force;
  input.source = EncodingOf(ModeSource(job.modes.front()));
  StartJudgement(input.state);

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
    std::string late;
    if (!to.replaced_at_end && input.streaming) late = " (found late: what came before is written)";
    PrintError("varnu: " + name + ": " + RefusalReason(job.modes, input.verdict) + late + "\n");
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

Step ConvertFile(const Job& job, const std::string& file, const Destination& to) {
  const int fd = OpenInput(file);
  if (fd < 0) {
    Complain(InputName(file), errno);
    return Step::kInputFailed;
  }
  const Step step = ConvertInput(job, fd, InputName(file), to);
  CloseInput(fd);
  return step;
}

}  // namespace varnu::cli

#pragma once
// Converting one input: the input check, then the stream into its
// destination.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/assigned_codes.h"
#include "cli/inspect.h"
#include "cli/judge.h"
#include "cli/stream.h"

namespace varnu::cli {

struct Job {
  std::vector<std::int32_t> modes;  // applied in order
  bool utf8 = false;                // the text is UTF-8 (modes 3, 4 and the phrase conversions)
  StreamOptions options;
  bool force = false;
  bool strict = false;
  bool resize = false;     // phrase conversions write OpenCC's answer, whatever its length
  bool recursive = false;  // --in-place --recursive: the files under folders named
  std::string backup;  // --in-place --backup: the suffix of the original kept beside; empty: none
};

// The modes of the job as the stream takes them: the one place that decides
// which phrase conversion writes the forms of the mode after it.
std::vector<StreamMode> StreamModesOf(const Job& job);

enum class Step { kDone, kInputFailed, kOutputFailed };

// Prints "varnu: NAME: REASON" for an error value (cli/files.h).
void Complain(const std::string& name, int error);
// "standard input" for "-", else the file's name.
std::string InputName(const std::string& file);

// Where the converted text goes. `replaced_at_end`: the target is put in
// place only once everything succeeded (a temporary file), so a refusal
// found late costs nothing; otherwise (standard output, a device, a pipe)
// the bytes arrive as they are written.
struct Destination {
  WriteFn write = nullptr;
  void* context = nullptr;
  std::string name;  // for messages
  bool replaced_at_end = false;
};

// Where the judgement saw what a mode cannot keep: GB18030's first
// four-byte sequence, and the first BIG5-HKSCS codes with their characters
// (UTF-8, or the code in hexadecimal where no converter decodes it).
struct Sightings {
  bool four_byte = false;
  Position first_four_byte;  // column 0: the line is too long to count
  int hkscs = 0;
  Position hkscs_at[4];
  std::string hkscs_character[4];
};

// Watches the reads of a text for the places of Sightings: fed each read
// after the judgement saw it, where the chain needs them (modes that write
// BIG5 or Shift-JIS from GBK, modes that read BIG5). It keeps the line that
// a read ends in, for the columns; the lines are the judgement's count.
struct SightingWatch {
  bool four_byte = false;  // watch for GB18030's four-byte sequences
  bool hkscs = false;      // and for BIG5-HKSCS codes
  Sightings seen;
  // Where the next read starts, and the bytes of its line before it (at
  // most kLineKept).
  std::uint64_t start = 0;
  std::vector<std::uint8_t> line;
  bool line_cut = false;
};
SightingWatch WatchFor(const std::vector<std::int32_t>& modes);
// Whether the watch still looks for something.
bool Watching(const SightingWatch& watch);
// Takes the next read, data[0, size), the verdict on the text up to its end
// and the line feeds up to there (when Watching(watch); the places the
// verdict names lie in this read or in the line it continues).
void WatchRead(SightingWatch& watch, const Judgement& judged, std::uint64_t lines, const std::uint8_t* data,
               std::size_t size);
// Feeds a read to the judgement and, when it watches, to the watch.
void FeedAndWatch(JudgeState& state, Encoding source, SightingWatch& watch, const std::uint8_t* data,
                  std::size_t size);

// Whether the input check refuses a text that `judged` judged for `modes`
// (the text is the page the first of them reads): a verdict that refuses,
// binary, GB18030's four-byte sequences for a chain that writes BIG5 or
// Shift-JIS, BIG5-HKSCS codes for the modes that read BIG5.
bool Refuses(const std::vector<std::int32_t>& modes, const Judgement& judged);
// The encoding a refused text is counted under: kBinary for binary, else
// the reading that won (the text's own for GB18030 and BIG5-HKSCS).
Encoding RefusedAs(const Judgement& judged);
// Why, as the rest of the message line after "NAME: " (after "NAME:LINE: "
// for a text that turns to another encoding: judged.mixed).
std::string RefusalReason(const std::vector<std::int32_t>& modes, const Judgement& judged, const Sightings& seen);
// --utf8: why a text that is not well-formed UTF-8 is refused, naming what
// it looks like when the judgement finds another encoding; `at` is where
// the first ill-formed sequence stands (line 0: none was found, the
// judgement refused it).
std::string Utf8RefusalReason(const std::vector<std::int32_t>& modes, const Judgement& judged, Position at);

// The whole line of a refusal, after "varnu: ": NAME (NAME:LINE for a text
// that turns to another encoding), the reason, and when `late`, that what
// came before was written.
std::string RefusalLine(const Job& job, const std::string& name, const Judgement& judged, const Sightings& seen,
                        bool late);

// What the input check made of a text, for a caller that counts or lists
// the files it converts.
struct Verdict {
  bool judged = false;   // the judgement ran (not with --force)
  bool refused = false;  // the text was refused: nothing of it converted
  Encoding encoding = Encoding::kAscii;  // what it was found to be; kBinary for no text ("binary, skipped")
  bool mixed = false;    // a text that turns to `encoding` part of the way through
};

// Converts the text read from `fd` (named `name` in messages) into `to` and
// reports what fails. A text refused by the input check is an input that
// failed: nothing more of it is written. `verdict`, when given, receives
// what the input check found.
Step ConvertInput(const Job& job, int fd, const std::string& name, const Destination& to,
                  Verdict* verdict = nullptr);

// Opens `file` ("-" is standard input), converts it and closes it.
Step ConvertFile(const Job& job, const std::string& file, const Destination& to, Verdict* verdict = nullptr);
// The message for an input that OpenInput could not open (`error`): a
// folder is pointed to -r -i.
void ComplainUnopened(const Job& job, const std::string& file, int error);

}  // namespace varnu::cli

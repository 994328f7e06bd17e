#pragma once
// Converting one input: the input check, then the stream into its
// destination.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/assigned_codes.h"
#include "cli/judge.h"
#include "cli/stream.h"

namespace varnu::cli {

struct Job {
  std::vector<std::int32_t> modes;  // applied in order
  bool utf8 = false;                // the text is UTF-8 (modes 3 and 4)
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

// The judgement's name for a code page.
Encoding EncodingOf(CodePage page);
// The modes that read text of `encoding`, in words ("modes 2 and 5").
std::string ModesReading(Encoding encoding);
// Why the text that `judged` refused is not text of the page that the first
// of `modes` reads, as the rest of a message line.
std::string RefusalReason(const std::vector<std::int32_t>& modes, const Judgement& judged);

// Converts the text read from `fd` (named `name` in messages) into `to` and
// reports what fails. A text refused by the input check is an input that
// failed: nothing more of it is written.
Step ConvertInput(const Job& job, int fd, const std::string& name, const Destination& to);

// Opens `file` ("-" is standard input), converts it and closes it.
Step ConvertFile(const Job& job, const std::string& file, const Destination& to);

}  // namespace varnu::cli

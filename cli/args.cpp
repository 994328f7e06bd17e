/*
 * Turns the command's arguments into one Arguments record, and turns the error in such a record
 * into a line for the user. ParseArguments first walks the arguments, storing options and
 * collecting operands, then settles the chain of modes from -f and -t, from --utf8 or from the
 * first operand, and last tests how the options combine. A chain is a list of numbers: small ones
 * are rows of kModeTable, those above kPhraseModes are rows of kConversionTable. Parsing goes on
 * after a failure but keeps the first one. DescribeError resolves the stored names again, so it
 * needs the record with culprit, from and to as parsing left them.
 */
#include "cli/args.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "cli/encodings.h"
#include "tables/conversions.h"

namespace varnu::cli {

namespace {

// IsPhraseMode tells the two kinds apart by size alone. A mode number above kPhraseModes would be
// looked up in kConversionTable instead of kModeTable.
static_assert(kPhraseModes > kModeCount, "the phrase conversions' numbers lie above the modes'");

// The code page a mode reads or writes, as the command names it.
CodePage PageOf(ModePage page) {
  // GBK is the fallback, so a value added to ModePage counts as GBK until it gets a test of its
  // own here.
  return page == ModePage::kBig5 ? CodePage::kBig5 : page == ModePage::kSjis ? CodePage::kSjis : CodePage::kGbk;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  // The loop indexes both views with one counter, so equal lengths must be settled first.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// A decimal count 0..1024; -1 for anything else.
int ParseJobs(std::string_view text) {
  // Four digits at most keep value at 9999 or less, so the multiplication cannot overflow. Leading
  // zeros count as digits: "0008" is 8, while "00008" gives -1.
  if (text.empty() || text.size() > 4) return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  // "1024" passes and "1025" gives -1. Zero is a valid count, which is why failure needs a
  // negative number.
  return value <= 1024 ? value : -1;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr cuts the count down to what text holds, so a text shorter than the prefix compares
  // unequal and nothing is read past its end.
  return text.substr(0, prefix.size()) == prefix;
}

// The chain that converts between two code pages.
std::vector<std::int32_t> ChainBetween(Encoding from, Encoding to) {
  using E = Encoding;
  if (from == E::kGbk && to == E::kBig5) return {1};
  if (from == E::kBig5 && to == E::kGbk) return {2};
  if (from == E::kGbk && to == E::kSjis) return {6};
  if (from == E::kSjis && to == E::kGbk) return {7};
  // BIG5 and Shift-JIS have no single mode between them, so these two pairs pass through GBK: mode
  // 2 writes the GBK that mode 6 reads, and mode 7 writes the GBK that mode 1 reads.
  if (from == E::kBig5 && to == E::kSjis) return {2, 6};
  if (from == E::kSjis && to == E::kBig5) return {7, 1};
  // Equal pages end here too. ParseArguments has an error on record by then, so the empty chain
  // does not pass for a valid one.
  return {};
}

// The encoding -f or -t names; kBinary for none.
Encoding Named(std::string_view name) {
  Encoding found = Encoding::kBinary;
  // The lookup's result is used when it reports success, and a failure becomes kBinary. Callers
  // therefore treat kBinary as "no such name".
  return FindEncoding(name, &found) ? found : Encoding::kBinary;
}

// The name a mode takes for a code page with -f and -t.
const char* FromToName(Encoding page) { return page == Encoding::kSjis ? "SHIFT_JIS" : EncodingName(page); }

// The pipe that converts text in `from` to `to` where one of them is no
// code page the modes read: iconv alone, or iconv to the page that holds
// the script and then varnu.
std::string IconvAdvice(Encoding from, Encoding to) {
  const Encoding page = NearestPage(from);
  // The two-step pipe needs a middle page that differs from the target. If the nearest page is
  // already `to`, varnu would have nothing to convert and iconv alone does the job.
  if (!IsCodePage(from) && IsCodePage(to) && page != Encoding::kAscii && page != to)
    return std::string("iconv -f ") + IconvEncodingName(from) + " -t " + IconvEncodingName(page) +
           " FILE | varnu -f " + FromToName(page) + " -t " + FromToName(to);
  return std::string("iconv -f ") + IconvEncodingName(from) + " -t " + IconvEncodingName(to) + " FILE";
}

// The words a phrase conversion's configuration file is named by: "s2t" for
// "/usr/share/opencc/s2t.json"; 0 when it names none.
std::int32_t PhraseOfConfig(std::string_view config) {
  if (const std::size_t slash = config.find_last_of("/\\"); slash != std::string_view::npos)
    config.remove_prefix(slash + 1);
  // The length test leaves a bare ".json" as it is, so the name never becomes empty here.
  if (config.size() > 5 && config.substr(config.size() - 5) == ".json") config.remove_suffix(5);
  const std::int32_t mode = ParseMode(config);
  // ParseMode also accepts digits and the modes' names, so "4.json" comes back as 4. The range
  // test turns that into 0, since it is no phrase conversion.
  return IsPhraseMode(mode) ? mode : 0;
}

}  // namespace

std::int32_t ParseMode(std::string_view text) {
  static_assert(kModeCount <= 9, "a mode is one digit");
  // Anything longer than one character, and a digit past kModeCount, falls through to the names
  // below.
  if (text.size() == 1 && text[0] >= '1' && text[0] < '1' + kModeCount) return text[0] - '0';
  for (const ModeEntry& mode : kModeTable)
    if (SameIgnoringCase(text, mode.name)) return mode.number;
  // Adding kPhraseModes moves conversion 1 to 101, clear of the digits. PhraseConversion takes the
  // offset off again.
  for (const ConversionEntry& conversion : kConversionTable)
    if (SameIgnoringCase(text, conversion.name)) return kPhraseModes + conversion.number;
  return 0;
}

std::vector<std::int32_t> PhraseModes() {
  std::vector<std::int32_t> modes;
  for (const ConversionEntry& conversion : kConversionTable) modes.push_back(kPhraseModes + conversion.number);
  return modes;
}

std::vector<std::int32_t> ParseModeChain(std::string_view text) {
  std::vector<std::int32_t> modes;
  for (;;) {
    // Without a comma, find gives npos, and substr(0, npos) is the whole rest, so the last item
    // takes the same path as the others. For "4,1" the passes see "4" and then "1".
    const std::size_t comma = text.find(',');
    const std::int32_t mode = ParseMode(text.substr(0, comma));
    // One bad item discards the modes gathered before it, so a caller gets the whole chain or
    // nothing. The size is tested before the push: an eighth mode is accepted and a ninth empties
    // the result.
    if (mode == 0 || modes.size() == kMaxChain) return {};
    modes.push_back(mode);
    if (comma == std::string_view::npos) return modes;
    text.remove_prefix(comma + 1);
  }
}

// The label must parse back through ParseMode and hold no comma: ParseArguments joins two labels
// into the culprit of a chain mismatch, and DescribeError splits and parses them again.
std::string ModeLabel(std::int32_t mode) {
  return IsPhraseMode(mode) ? ModeName(mode) : std::to_string(mode);
}

std::string ModeWords(std::int32_t mode) {
  return IsPhraseMode(mode) ? ModeName(mode) : "mode " + std::to_string(mode);
}

// A phrase conversion reads and writes GBK (UTF-8 with --utf8).
CodePage ModeSource(std::int32_t mode) {
  // Needs a mode that ParseMode accepted. Modes count from 1 and rows from 0, so 0, its answer for
  // an unknown name, would index before the table. The rows must also stand in the order of their
  // numbers.
  return IsPhraseMode(mode) ? CodePage::kGbk : PageOf(kModeTable[mode - 1].reads);
}
CodePage ModeTarget(std::int32_t mode) {
  return IsPhraseMode(mode) ? CodePage::kGbk : PageOf(kModeTable[mode - 1].writes);
}
bool ModeReadsUtf8(std::int32_t mode) { return IsPhraseMode(mode) || kModeTable[mode - 1].utf8; }

const char* ModeName(std::int32_t mode) {
  // Mode 101 is conversion 1 and so row 0. This indexes by position while ParseMode goes by the
  // number field, so both tables must keep the two in step.
  return IsPhraseMode(mode) ? kConversionTable[PhraseConversion(mode) - 1].name : kModeTable[mode - 1].name;
}
const char* ModeSummary(std::int32_t mode) {
  return IsPhraseMode(mode) ? kConversionTable[PhraseConversion(mode) - 1].summary : kModeTable[mode - 1].summary;
}

Arguments ParseArguments(const std::vector<std::string>& args) {
  Arguments out;
  bool have_mode = false;
  bool options_done = false;
  std::string utf8_modes;
  auto fail = [&](ArgumentError error, std::string_view culprit) {
    // The first error wins. Later tests can run on a record that has already failed, and the order
    // of the calls decides which message the user sees.
    if (out.error == ArgumentError::kNone) {
      out.error = error;
      out.culprit = culprit;
    }
  };
  auto set_modes = [&](const std::string& arg) {
    have_mode = true;
    out.modes = ParseModeChain(arg);
    if (out.modes.empty()) fail(ArgumentError::kBadMode, arg);
  };
  // With --utf8 MODE every operand is a file, wherever --utf8 stands.
  std::vector<std::string> operands;
  auto positional = [&](const std::string& arg) { operands.push_back(arg); };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is an operand, meaning standard input. The length test also sends an empty
    // argument this way and lets the code below read arg[1].
    if (options_done || arg == "-" || arg.size() < 2 || arg[0] != '-') {
      positional(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    // A value for -o or -j: attached (-oX, --output=X) or the next argument.
    auto value_of = [&](std::string_view short_name, std::string_view long_name,
                        std::string* value) {
      // Returns true once the option is recognised, even if its value is missing, so that the
      // argument is not tried as another option. Taking the next argument advances the outer
      // loop's i, while arg still refers to the option itself.
      std::string_view text = arg;
      if (text == short_name || text == long_name) {
        if (i + 1 >= args.size()) {
          fail(ArgumentError::kMissingValue, arg);
          return true;
        }
        *value = args[++i];
        return true;
      }
      if (StartsWith(text, short_name) && !StartsWith(text, "--")) {
        *value = text.substr(short_name.size());
        return true;
      }
      // The attached long form: "--jobs=8" has a six-character name, so the value starts at index
      // 7 and is "8".
      if (StartsWith(text, std::string(long_name) + "=")) {
        *value = text.substr(long_name.size() + 1);
        return true;
      }
      return false;
    };
    std::string value;
    if (value_of("-o", "--output", &value)) {
      out.output = value;
      // An empty output already means standard output in the record, so `--output=` has to be
      // refused here or it would go unnoticed.
      if (value.empty() && out.error == ArgumentError::kNone) fail(ArgumentError::kMissingValue, arg);
    } else if (value_of("-j", "--jobs", &value)) {
      const int jobs = ParseJobs(value);
      if (jobs < 0)
        fail(ArgumentError::kBadJobs, value);
      else
        out.jobs = jobs;
    } else if (value_of("-f", "--from", &value)) {
      out.from = value;
    } else if (value_of("-t", "--to", &value)) {
      out.to = value;
    } else if (value_of("-c", "--config", &value)) {
      // The option still takes its value, so that the configuration's path is not left over as an
      // operand.
      fail(ArgumentError::kNoConfig, value);
    } else if (value_of("-u", "--utf8", &value)) {
      out.utf8 = true;
      // Kept as text until all arguments are read, because -f or -t may still follow and they take
      // precedence.
      utf8_modes = value;
    } else if (arg == "--in-place" || arg == "-i") {
      out.in_place = true;
    } else if (arg == "--force") {
      out.force = true;
    } else if (arg == "--recursive" || arg == "-r") {
      out.recursive = true;
    } else if (arg == "--quiet" || arg == "-q") {
      out.quiet = true;
    } else if (arg == "--strict") {
      out.strict = true;
    } else if (arg == "--resize") {
      out.resize = true;
    } else if (arg == "--backup") {
      out.backup = "~";
    } else if (StartsWith(arg, "--backup=")) {
      out.backup = arg.substr(9);
      if (out.backup.empty() || out.backup.find('/') != std::string::npos)
        fail(ArgumentError::kBadBackup, arg);
    } else if (arg == "--detect") {
      // The last action given wins: `--check --list` ends as kList.
      out.action = Action::kDetect;
    } else if (arg == "--check") {
      out.action = Action::kCheck;
    } else if (arg == "--list" || arg == "-l") {
      out.action = Action::kList;
    } else if (arg == "--help" || arg == "-h") {
      out.action = Action::kHelp;
    } else if (arg == "--version" || arg == "-V") {
      out.action = Action::kVersion;
    } else if (operands.empty() && std::isdigit(static_cast<unsigned char>(arg[1]))) {
      positional(arg);  // a negative mode such as -1: rejected as a mode
    } else {
      // Short flags cannot be joined, so `-rq` ends here. So does `-1` after an operand, whereas
      // `-1` in front of the operands is reported as an invalid mode.
      fail(ArgumentError::kUnknownOption, arg);
    }
  }

  std::size_t first_file = 0;
  if (!out.from.empty() || !out.to.empty()) {
    // -f and -t choose the chain; every operand is a file.
    const Encoding from = Named(out.from);
    const Encoding to = Named(out.to);
    have_mode = true;
    // The special cases stand before the general one: UTF-8 and BIG5-HKSCS each have their own
    // message, which kNotReadPage would otherwise replace.
    if (out.from.empty() || out.to.empty()) {
      fail(ArgumentError::kFromWithoutTo, out.from.empty() ? "-t" : "-f");
    } else if (from == Encoding::kBinary || to == Encoding::kBinary) {
      fail(ArgumentError::kUnknownPage, from == Encoding::kBinary ? out.from : out.to);
    } else if (from == Encoding::kUtf8 || to == Encoding::kUtf8) {
      fail(ArgumentError::kUtf8Page, from == Encoding::kUtf8 ? out.to : out.from);
    } else if (from == Encoding::kBig5Hkscs || to == Encoding::kBig5Hkscs) {
      fail(ArgumentError::kNotThisBig5, from == Encoding::kBig5Hkscs ? out.from : out.to);
    } else if (!IsCodePage(from) || !IsCodePage(to)) {
      fail(ArgumentError::kNotReadPage, IsCodePage(from) ? out.to : out.from);
    } else if (from == to) {
      fail(ArgumentError::kSamePage, out.from);
    } else if (out.utf8) {
      fail(ArgumentError::kUtf8Mode, "-f " + out.from + " -t " + out.to);
    } else if (!operands.empty() && !ParseModeChain(operands.front()).empty()) {
      // A first operand that reads as a mode is taken for one, even if a file has that name.
      // Written as ./4, the file 4 is accepted.
      fail(ArgumentError::kModeWithFromTo, operands.front());
    }
    out.modes = ChainBetween(from, to);
  } else if (out.utf8) {
    // Catches `--utf8 FILE 4`. It must run before set_modes, whose kBadMode would otherwise be
    // recorded first and hide the more helpful message.
    if (ParseModeChain(utf8_modes).empty() && !operands.empty() &&
        !ParseModeChain(operands.front()).empty())
      fail(ArgumentError::kUtf8TakesMode, operands.front());
    set_modes(utf8_modes);
    for (std::int32_t mode : out.modes)
      if (!ModeReadsUtf8(mode)) fail(ArgumentError::kUtf8Mode, utf8_modes);
  } else if (!operands.empty()) {
    set_modes(operands.front());
    first_file = 1;
  }
  out.files.assign(operands.begin() + static_cast<std::ptrdiff_t>(first_file), operands.end());

  // --detect takes files only.
  if (out.action == Action::kDetect) {
    // The first operand was tried as a mode above, so the list is taken again from all operands.
    out.files = operands;
    out.modes.clear();
    // In `--detect a.txt`, a.txt has just failed as a mode. That error must go before the output
    // test below, since fail does not replace an error already on record.
    if (out.error == ArgumentError::kBadMode) out.error = ArgumentError::kNone;
    if (out.in_place || !out.output.empty())
      fail(ArgumentError::kDetectWithOutput, out.in_place ? "--in-place" : "-o");
    return out;
  }
  // --help, --list and --version need no mode and ignore a wrong one.
  if (out.action != Action::kConvert && out.action != Action::kCheck) {
    // Other errors stay: an unknown option beside --help is still reported.
    if (out.error == ArgumentError::kUtf8Mode) out.error = ArgumentError::kNone;
    if (out.error == ArgumentError::kBadMode) out.error = ArgumentError::kNone;
    return out;
  }
  if (!have_mode) fail(ArgumentError::kMissingMode, "");
  if (out.action == Action::kCheck && (out.in_place || !out.output.empty()))
    fail(ArgumentError::kCheckWithOutput, out.in_place ? "--in-place" : "-o");
  if (out.in_place && !out.output.empty()) fail(ArgumentError::kOutputWithInPlace, "-o");
  if (out.in_place && out.files.empty()) fail(ArgumentError::kInPlaceWithoutFiles, "");
  for (const std::string& file : out.files)
    if (out.in_place && file == "-") fail(ArgumentError::kInPlaceStandardInput, file);
  if (!out.backup.empty() && !out.in_place) fail(ArgumentError::kBackupWithoutInPlace, "--backup");
  if (out.recursive && !out.in_place && out.action == Action::kConvert) fail(ArgumentError::kRecursiveWithoutInPlace, "--recursive");
  if (out.resize) {
    // none_of is also true for an empty chain, but an error is on record by then and this one does
    // not displace it.
    if (std::none_of(out.modes.begin(), out.modes.end(), IsPhraseMode))
      fail(ArgumentError::kResizeWithoutPhrases, "--resize");
    if (out.action == Action::kCheck || out.strict)
      fail(ArgumentError::kResizeInPlaceCheck, out.strict ? "--strict" : "--check");
  }
  // A chain reads each mode's output with the next mode: the pages must
  // meet (UTF-8 chains of modes 3 and 4 and the phrase conversions always do).
  if (!out.force && !out.utf8)
    for (std::size_t i = 0; i + 1 < out.modes.size(); ++i)
      if (ModeTarget(out.modes[i]) != ModeSource(out.modes[i + 1])) {
        // For "1,3" the culprit becomes "1,3", since mode 1 writes BIG5 and mode 3 reads GBK. The
        // first pair that does not meet is the one reported.
        fail(ArgumentError::kChainMismatch, ModeLabel(out.modes[i]) + "," + ModeLabel(out.modes[i + 1]));
        break;
      }
  return out;
}

std::string DescribeError(const Arguments& arguments) {
  const std::string& culprit = arguments.culprit;
  switch (arguments.error) {
    case ArgumentError::kNone: return "";
    case ArgumentError::kMissingMode: return "missing mode";
    case ArgumentError::kBadMode: return "invalid mode '" + culprit + "'";
    case ArgumentError::kUnknownOption: return "unknown option '" + culprit + "'";
    case ArgumentError::kMissingValue: return "option '" + culprit + "' needs a value";
    case ArgumentError::kBadJobs: return "invalid thread count '" + culprit + "' (0 to 1024)";
    case ArgumentError::kOutputWithInPlace: return "-o and --in-place exclude each other";
    case ArgumentError::kInPlaceWithoutFiles: return "--in-place needs at least one file";
    case ArgumentError::kInPlaceStandardInput:
      return "--in-place cannot convert standard input";
    case ArgumentError::kCheckWithOutput: return "--check writes nothing; it takes no " + culprit;
    case ArgumentError::kChainMismatch: {
      // The culprit holds exactly two labels, as ParseArguments joined them, so one comma
      // separates the writer from the reader.
      const std::size_t comma = culprit.find(',');
      const std::int32_t first = ParseMode(std::string_view(culprit).substr(0, comma));
      const std::int32_t second = ParseMode(std::string_view(culprit).substr(comma + 1));
      return "in the chain, " + ModeWords(first) + " writes " + EncodingName(ModeTarget(first)) + " but " +
             ModeWords(second) + " reads " + EncodingName(ModeSource(second)) + " (modes " + culprit +
             " do not meet); pass --force to run it anyway";
    }
    case ArgumentError::kBackupWithoutInPlace: return "--backup keeps the original of --in-place only";
    case ArgumentError::kBadBackup: return "invalid backup suffix in '" + culprit + "'";
    case ArgumentError::kDetectWithOutput: return "--detect writes nothing; it takes no " + culprit;
    case ArgumentError::kRecursiveWithoutInPlace:
      return "--recursive converts the files under folders in place: it needs --in-place (--check and "
             "--detect show what it would do)";
    case ArgumentError::kFromWithoutTo:
      return culprit + " needs the other of -f and -t: name both code pages, as in varnu -f GBK -t BIG5 FILE";
    case ArgumentError::kUnknownPage:
      return "unknown code page '" + culprit +
             "' (varnu converts between GBK, CP936 or GB2312; BIG5 or CP950; SHIFT_JIS, SJIS, CP932 or "
             "WINDOWS-31J)";
    case ArgumentError::kUtf8Page: {
      const Encoding from = Named(arguments.from);
      const Encoding to = Named(arguments.to);
      // If both names are UTF-8, other is UTF-8 as well, which is why the first branch below tests
      // for that.
      const Encoding other = from == Encoding::kUtf8 ? to : from;
      const std::string page = FromToName(other);
      std::string run;
      if (other == Encoding::kUtf8)
        run = "nothing: both name UTF-8";
      else if (!IsCodePage(other))
        run = IconvAdvice(from, to);
      else if (other == Encoding::kGbk)
        run = IconvAdvice(from, to);
      else if (from == Encoding::kUtf8)
        run = "iconv -f UTF-8 -t GBK FILE | varnu -f GBK -t " + page;
      else
        run = "varnu -f " + page + " -t GBK FILE | iconv -f GBK -t UTF-8";
      return "UTF-8 is iconv's job, not varnu's (it converts between GBK, BIG5 and Shift-JIS): run " +
             run + "; for traditional and simplified characters in UTF-8: varnu --utf8 3 or --utf8 4, "
             "or a phrase conversion: varnu --utf8 s2t, --utf8 t2s and the others of --list";
    }
    case ArgumentError::kNotThisBig5:
      return "'" + culprit + "' is not the BIG5 varnu converts: varnu reads and writes BIG5 as code "
             "page 950, without the Hong Kong supplement; use BIG5 (CP950), or iconv for BIG5-HKSCS: " +
             IconvAdvice(Named(arguments.from), Named(arguments.to));
    case ArgumentError::kNotReadPage: {
      const Encoding named = Named(culprit);
      // The culprit is one of the two names, and comparing encodings tells which side it came
      // from, so that the message says "reads" or "writes".
      const bool from = Named(arguments.from) == named;
      const WritingSystem writing = InfoOf(named).writing;
      const std::string script = writing == WritingSystem::kNone || ScriptRead(named)
                                     ? ""
                                     : std::string(" (") + WritingName(writing) + " text, which no mode converts)";
      return std::string("varnu ") + (from ? "reads" : "writes") + " GBK, BIG5 and Shift-JIS, not " +
             EncodingName(named) + script + ": iconv converts it: " +
             IconvAdvice(Named(arguments.from), Named(arguments.to));
    }
    case ArgumentError::kSamePage:
      return "-f and -t name the same code page ('" + culprit +
             "'): nothing to convert; for traditional and simplified characters inside GBK use mode 3 "
             "(to simplified) or 4 (to traditional)";
    case ArgumentError::kModeWithFromTo:
      return "-f and -t choose the mode; give either MODE ('" + culprit + "') or -f and -t, not both";
    case ArgumentError::kUtf8TakesMode:
      return "--utf8 takes the mode as its value: varnu --utf8 " + culprit + " FILE...";
    case ArgumentError::kNoConfig:
      // For `-c s2t.json` the advice can name the matching mode. A configuration that matches no
      // phrase conversion gets the general text below.
      if (const std::int32_t phrase = PhraseOfConfig(culprit); phrase != 0)
        return "varnu reads no OpenCC configuration (-c " + culprit + "): " + ModeName(phrase) +
               " is a mode of its own: varnu " + ModeName(phrase) + " FILE for GBK text, varnu --utf8 " +
               ModeName(phrase) + " FILE for UTF-8";
      return "varnu reads no OpenCC configuration (-c " + culprit +
             "): for traditional to simplified characters use mode 3, for simplified to traditional "
             "mode 4, in GBK; in UTF-8, --utf8 3 or --utf8 4; the phrase conversions are modes too: "
             "varnu s2t, varnu t2s and the others of varnu --list";
    case ArgumentError::kResizeWithoutPhrases:
      return "--resize lets a phrase conversion (s2t and the others of --list) change the length; the chain "
             "has none";
    case ArgumentError::kResizeInPlaceCheck:
      return culprit + " compares the text in place, so it takes no --resize (--check counts the phrases "
             "that --resize would write)";
    case ArgumentError::kUtf8Mode:
      return "--utf8 converts only with mode 3 (GBKCToS), mode 4 (GBKSToC) and the phrase "
             "conversions (s2t and the others of --list), or a chain of them, not '" + culprit + "'";
  }
  // Each enumerator returns above. With no default case, compilers can warn when a new
  // ArgumentError has no message, and this line covers a value outside the enumeration.
  return "";
}

}  // namespace varnu::cli

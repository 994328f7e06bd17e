#pragma once
// The encodings the command knows by name: the three code pages its modes
// read and write, the Unicode forms, and the other encodings users' files
// are in, which the judgement recognises so that it can refuse them by
// name. One table (cli/encodings.cpp) gives each its name, its name for
// iconv, the names -f and -t accept, its script and what reads it.
#include <cstdint>
#include <string>
#include <string_view>

namespace varnu::cli {

enum class Encoding : std::uint8_t {
  kAscii,
  kGbk,
  kBig5,
  kSjis,
  kUtf8,
  kUtf16Le,
  kUtf16Be,
  kGb18030,    // GBK with four-byte sequences
  kBig5Hkscs,  // BIG5 with Hong Kong codes that code page 950 lacks
  kEucKr,      // and CP949
  kEucJp,
  kCp1252,     // and ISO-8859-1, ISO-8859-15
  kIso8859_2,
  kCp1250,
  kCp1251,
  kKoi8,       // KOI8-R and KOI8-U
  kIso8859_7,
  kCp1254,     // and ISO-8859-9
  kBinary,     // no text
};
inline constexpr int kEncodingCount = static_cast<int>(Encoding::kBinary) + 1;

// The three code pages that the modes read and write, in this order (the
// assigned-code table is indexed by it).
static_assert(static_cast<int>(Encoding::kBig5) == static_cast<int>(Encoding::kGbk) + 1 &&
              static_cast<int>(Encoding::kSjis) == static_cast<int>(Encoding::kGbk) + 2);
constexpr bool IsCodePage(Encoding e) { return e == Encoding::kGbk || e == Encoding::kBig5 || e == Encoding::kSjis; }

// The script a text in the encoding is written in, for the advice given
// when no mode reads it.
enum class WritingSystem : std::uint8_t { kNone, kChinese, kJapanese, kKorean, kCyrillic, kGreek, kLatin };

// What reads text in an encoding: bit m for mode m (1 to 7), and these.
inline constexpr std::uint16_t kReadByPhrases = 1u << 8;  // the phrase conversions (s2t and the others)
inline constexpr std::uint16_t kReadByUtf8 = 1u << 9;     // --utf8 with modes 3, 4 and the phrase conversions
constexpr std::uint16_t ModeBit(int mode) { return static_cast<std::uint16_t>(1u << mode); }

struct EncodingInfo {
  Encoding encoding;
  const char* name;     // as the command writes it: "GBK", "EUC-KR", "binary"
  const char* iconv;    // its name for iconv -f and -t, or "" (binary)
  const char* aliases;  // further names -f and -t accept, space-separated
  WritingSystem writing;
  std::uint16_t read_by;
};

const EncodingInfo& InfoOf(Encoding e);
const char* EncodingName(Encoding e);       // InfoOf(e).name
const char* IconvEncodingName(Encoding e);  // InfoOf(e).iconv
// "Korean", "Cyrillic"...; "" for kNone.
const char* WritingName(WritingSystem writing);

// The encoding that `name` names (its name, iconv name or an alias, in any
// letter case, with or without '-' and '_'), as -f and -t take it; false
// when none does. Binary is no encoding to name.
bool FindEncoding(std::string_view name, Encoding* found);

// What reads text in `e`, in words: "modes 2 and 5", "mode 7", "modes 1, 3,
// 4 and 6 and the phrase conversions", "--utf8 with modes 3 and 4 and the
// phrase conversions"; "" when nothing does.
std::string ReadersOf(Encoding e);

// The code page a mode reads that holds the script of `e`: GBK for GB18030,
// BIG5 for BIG5-HKSCS, Shift-JIS for EUC-JP, the page itself for one of the
// three; kAscii for the others.
Encoding NearestPage(Encoding e);

// Whether a mode reads the script of `e` (Chinese or Japanese), from some
// encoding iconv converts it to.
bool ScriptRead(Encoding e);

}  // namespace varnu::cli

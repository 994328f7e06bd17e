#pragma once
// The encodings the command knows by name: the three code pages its modes
// read and write, the Unicode forms, and the other encodings users' files
// are in, which the judgement recognises so that it can refuse them by
// name. One table (cli/encodings.cpp) gives each its name, its name for
// iconv, the names -f and -t accept, and what reads it.
#include <cstdint>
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

// The script a text in the encoding is written in, for the advice given
// when no mode reads it.
enum class WritingSystem : std::uint8_t { kNone, kChinese, kJapanese, kKorean, kCyrillic, kGreek, kLatin };

struct EncodingInfo {
  Encoding encoding;
  const char* name;     // as the command writes it: "GBK", "EUC-KR", "binary"
  const char* iconv;    // its name for iconv -f and -t, or "" (ASCII, binary)
  const char* aliases;  // further names -f and -t accept, space-separated
  WritingSystem writing;
};

const EncodingInfo& InfoOf(Encoding e);
const char* EncodingName(Encoding e);       // InfoOf(e).name
const char* IconvEncodingName(Encoding e);  // InfoOf(e).iconv

}  // namespace varnu::cli

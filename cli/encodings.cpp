/*
 * Answers questions about text encodings from one constant table that is built and checked at
 * compile time. The table's reader bits are computed from the mode table, so the two agree on
 * which page a mode reads. InfoOf indexes the table by the enum value, and the name, script and
 * reader queries go through it, while FindEncoding searches the rows by folded name. NearestPage
 * is the exception: it maps encodings in a switch of its own.
 */
#include "cli/encodings.h"

#include <cctype>

#include "tables/conversions.h"

namespace varnu::cli {

namespace {

static_assert(kModeCount < 8, "the bits of the modes lie below kReadByPhrases");

// The modes that read `page`, and those that also write it, as bits.
constexpr std::uint16_t ModesReading(ModePage page, bool within = false) {
  // Mode m sets bit m. With `within`, a mode counts only if it also writes the page it reads,
  // which is how the GB18030 row gets its narrower set.
  std::uint16_t bits = 0;
  for (const ModeEntry& mode : kModeTable)
    if (mode.reads == page && (!within || mode.writes == page)) bits |= ModeBit(mode.number);
  return bits;
}

constexpr std::uint16_t kGbkModes = ModesReading(ModePage::kGbk);
constexpr std::uint16_t kAllModes = kGbkModes | ModesReading(ModePage::kBig5) | ModesReading(ModePage::kSjis);

using W = WritingSystem;
// Row order matters, as InfoOf uses the enum value as the index. Aliases are split at single
// spaces and compared folded, so spellings that differ only in case, '-' or '_' need no entry of
// their own.
constexpr EncodingInfo kEncodings[kEncodingCount] = {
    {Encoding::kAscii, "ASCII", "ASCII", "us-ascii", W::kNone, kAllModes | kReadByPhrases | kReadByUtf8},
    {Encoding::kGbk, "GBK", "GBK", "cp936 936 gb2312 euc-cn windows-936 ms936", W::kChinese,
     kGbkModes | kReadByPhrases},
    {Encoding::kBig5, "BIG5", "CP950", "cp950 950 big-5 windows-950 ms950", W::kChinese,
     ModesReading(ModePage::kBig5)},
    {Encoding::kSjis, "Shift-JIS", "CP932", "cp932 932 sjis shift_jis ms_kanji windows-31j windows-932 ms932",
     W::kJapanese, ModesReading(ModePage::kSjis)},
    {Encoding::kUtf8, "UTF-8", "UTF-8", "utf8", W::kNone, kReadByUtf8},
    {Encoding::kUtf16Le, "UTF-16LE", "UTF-16LE", "", W::kNone, 0},
    {Encoding::kUtf16Be, "UTF-16BE", "UTF-16BE", "", W::kNone, 0},
    // Modes 3 and 4 and the phrase conversions leave its four-byte sequences
    // as they are; BIG5 and Shift-JIS cannot hold those characters.
    {Encoding::kGb18030, "GB18030", "GB18030", "", W::kChinese,
     ModesReading(ModePage::kGbk, true) | kReadByPhrases},
    {Encoding::kBig5Hkscs, "BIG5-HKSCS", "BIG5-HKSCS", "big5hkscs", W::kChinese, 0},
    {Encoding::kEucKr, "EUC-KR", "CP949", "cp949 uhc", W::kKorean, 0},
    {Encoding::kEucJp, "EUC-JP", "EUC-JP", "eucjp", W::kJapanese, 0},
    {Encoding::kCp1252, "CP1252", "CP1252", "windows-1252 iso-8859-1 latin1 iso-8859-15 latin9", W::kLatin, 0},
    {Encoding::kIso8859_2, "ISO-8859-2", "ISO-8859-2", "latin2", W::kLatin, 0},
    {Encoding::kCp1250, "CP1250", "CP1250", "windows-1250", W::kLatin, 0},
    {Encoding::kCp1251, "CP1251", "CP1251", "windows-1251", W::kCyrillic, 0},
    {Encoding::kKoi8, "KOI8-R", "KOI8-R", "koi8-u koi8", W::kCyrillic, 0},
    {Encoding::kIso8859_7, "ISO-8859-7", "ISO-8859-7", "greek cp1253 windows-1253", W::kGreek, 0},
    {Encoding::kCp1254, "CP1254", "CP1254", "windows-1254 iso-8859-9 latin5", W::kLatin, 0},
    {Encoding::kBinary, "binary", "", "", W::kNone, 0},
};

// Catches a forgotten row as well as a misplaced one: missing rows at the end are zero-filled, so
// they read as kAscii, which is valid only at index 0.
constexpr bool InOrder() {
  for (int i = 0; i < kEncodingCount; ++i)
    if (static_cast<int>(kEncodings[i].encoding) != i) return false;
  return true;
}
static_assert(InOrder(), "the table follows the enum");

// A name without letter case, '-' and '_'.
std::string Folded(std::string_view name) {
  std::string folded;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF, which a non-ASCII byte in a plain char can be.
  for (char c : name)
    if (c != '-' && c != '_') folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

// "modes 1, 3, 4 and 6", "mode 7", "modes 3 and 4".
std::string ModesInWords(std::uint16_t read_by) {
  std::string list;
  int count = 0;
  int last = 0;
  for (int mode = 1; mode <= kModeCount; ++mode) {
    if (!(read_by & ModeBit(mode))) continue;
    // `last` is held back one round so that the final mode can follow "and". For modes 1, 3, 4 and
    // 6 the list grows to "1, 3, 4" while `last` ends as 6.
    if (last != 0) list += (list.empty() ? "" : ", ") + std::to_string(last);
    last = mode;
    ++count;
  }
  if (count == 0) return "";
  if (count == 1) return "mode " + std::to_string(last);
  return "modes " + list + " and " + std::to_string(last);
}

}  // namespace

const EncodingInfo& InfoOf(Encoding e) { return kEncodings[static_cast<int>(e)]; }
const char* EncodingName(Encoding e) { return InfoOf(e).name; }
const char* IconvEncodingName(Encoding e) { return InfoOf(e).iconv; }

const char* WritingName(WritingSystem writing) {
  switch (writing) {
    case W::kNone: return "";
    case W::kChinese: return "Chinese";
    case W::kJapanese: return "Japanese";
    case W::kKorean: return "Korean";
    case W::kCyrillic: return "Cyrillic";
    case W::kGreek: return "Greek";
    case W::kLatin: return "Latin";
  }
  return "";
}

bool FindEncoding(std::string_view name, Encoding* found) {
  const std::string wanted = Folded(name);
  if (wanted.empty()) return false;
  for (const EncodingInfo& info : kEncodings) {
    // Without this skip, the name "binary" would match its row.
    if (info.encoding == Encoding::kBinary) continue;
    bool match = Folded(info.name) == wanted || Folded(info.iconv) == wanted;
    // Takes one alias per round: for "cp949 uhc" the space is at 5, so six characters go and "uhc"
    // remains; with no space left, the whole rest is the last alias.
    for (std::string_view aliases = info.aliases; !match && !aliases.empty();) {
      const std::size_t space = aliases.find(' ');
      match = Folded(aliases.substr(0, space)) == wanted;
      aliases.remove_prefix(space == std::string_view::npos ? aliases.size() : space + 1);
    }
    if (match) {
      *found = info.encoding;
      return true;
    }
  }
  return false;
}

std::string ReadersOf(Encoding e) {
  const std::uint16_t read_by = InfoOf(e).read_by;
  // ASCII carries the UTF-8 bit too, but also mode 1's, so it falls through to the list of modes;
  // the UTF-8 row stops here.
  if (read_by & kReadByUtf8 && !(read_by & ModeBit(1))) return "--utf8 with modes 3 and 4 and the phrase conversions";
  std::string words = ModesInWords(read_by);
  if (read_by & kReadByPhrases) words += " and the phrase conversions";
  return words;
}

Encoding NearestPage(Encoding e) {
  switch (e) {
    case Encoding::kGbk:
    case Encoding::kGb18030: return Encoding::kGbk;
    case Encoding::kBig5:
    case Encoding::kBig5Hkscs: return Encoding::kBig5;
    case Encoding::kSjis:
    case Encoding::kEucJp: return Encoding::kSjis;
    default: return Encoding::kAscii;
  }
}

// Goes by script alone, so EUC-JP gives true although nothing reads it directly, and UTF-8 gives
// false because its row names no script.
bool ScriptRead(Encoding e) {
  const WritingSystem writing = InfoOf(e).writing;
  return writing == W::kChinese || writing == W::kJapanese;
}

}  // namespace varnu::cli

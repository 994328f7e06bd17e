#include "cli/encodings.h"

namespace varnu::cli {

namespace {

constexpr EncodingInfo kEncodings[kEncodingCount] = {
    {Encoding::kAscii, "ASCII", "ASCII", "us-ascii", WritingSystem::kNone},
    {Encoding::kGbk, "GBK", "GBK", "cp936 936 gb2312 euc-cn", WritingSystem::kChinese},
    {Encoding::kBig5, "BIG5", "CP950", "cp950 950 big-5", WritingSystem::kChinese},
    {Encoding::kSjis, "Shift-JIS", "CP932", "cp932 932 sjis shift_jis ms_kanji windows-31j", WritingSystem::kJapanese},
    {Encoding::kUtf8, "UTF-8", "UTF-8", "utf8", WritingSystem::kNone},
    {Encoding::kUtf16Le, "UTF-16LE", "UTF-16LE", "", WritingSystem::kNone},
    {Encoding::kUtf16Be, "UTF-16BE", "UTF-16BE", "", WritingSystem::kNone},
    {Encoding::kGb18030, "GB18030", "GB18030", "", WritingSystem::kChinese},
    {Encoding::kBig5Hkscs, "BIG5-HKSCS", "BIG5-HKSCS", "big5hkscs", WritingSystem::kChinese},
    {Encoding::kEucKr, "EUC-KR", "CP949", "cp949 uhc", WritingSystem::kKorean},
    {Encoding::kEucJp, "EUC-JP", "EUC-JP", "eucjp", WritingSystem::kJapanese},
    {Encoding::kCp1252, "CP1252", "CP1252", "windows-1252 iso-8859-1 latin1 iso-8859-15 latin9", WritingSystem::kLatin},
    {Encoding::kIso8859_2, "ISO-8859-2", "ISO-8859-2", "latin2", WritingSystem::kLatin},
    {Encoding::kCp1250, "CP1250", "CP1250", "windows-1250", WritingSystem::kLatin},
    {Encoding::kCp1251, "CP1251", "CP1251", "windows-1251", WritingSystem::kCyrillic},
    {Encoding::kKoi8, "KOI8-R", "KOI8-R", "koi8-u koi8", WritingSystem::kCyrillic},
    {Encoding::kIso8859_7, "ISO-8859-7", "ISO-8859-7", "greek cp1253 windows-1253", WritingSystem::kGreek},
    {Encoding::kCp1254, "CP1254", "CP1254", "windows-1254 iso-8859-9 latin5", WritingSystem::kLatin},
    {Encoding::kBinary, "binary", "", "", WritingSystem::kNone},
};

constexpr bool InOrder() {
  for (int i = 0; i < kEncodingCount; ++i)
    if (static_cast<int>(kEncodings[i].encoding) != i) return false;
  return true;
}
static_assert(InOrder(), "the table follows the enum");

}  // namespace

const EncodingInfo& InfoOf(Encoding e) { return kEncodings[static_cast<int>(e)]; }
const char* EncodingName(Encoding e) { return InfoOf(e).name; }
const char* IconvEncodingName(Encoding e) { return InfoOf(e).iconv; }

}  // namespace varnu::cli

// The judgement's readings beyond GBK, BIG5, Shift-JIS, UTF-8 and UTF-16:
// the other encodings users' files are in, binary files, texts that turn to
// another encoding part of the way, and the inputs that have no end. The
// fixtures were written with Python's codecs (the codec is named beside
// each).
#include "cli/judge.h"
#include "cli/judge_settled.h"
#include "engine/processor.h"
#include "tests/cli/judge_feed.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace varnu::cli {
namespace {

using judge_feed::B;
using judge_feed::Bytes;
using judge_feed::Fed;
using judge_feed::JudgeText;

std::string Show(const Bytes& text) {
  std::string out;
  for (unsigned char c : text.substr(0, 40)) {
    char hex[5];
    std::snprintf(hex, sizeof hex, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
    out += hex;
  }
  return out;
}

Bytes Repeat(const Bytes& text, std::size_t at_least) {
  Bytes out;
  while (out.size() < at_least) out += text;
  return out;
}

constexpr Encoding kPages[] = {Encoding::kGbk, Encoding::kBig5, Encoding::kSjis};

constexpr char kKorean[] = "\xC0\xCC \xC7\xC1\xB7\xCE\xB1\xD7\xB7\xA5\xC0\xBA \xC6\xC4\xC0\xCF\xC0\xC7 \xB9\xAE\xC0\xDA \xC0\xCE\xC4\xDA\xB5\xF9\xC0\xBB \xC8\xAE\xC0\xCE\xC7\xD5\xB4\xCF\xB4\xD9";  // cp949: 이 프로그램은 파일의 문자 인코딩을 확인합니다
constexpr char kKoreanShort[] = "\xC6\xC4\xC0\xCF \xBF\xAD\xB1\xE2";  // cp949: 파일 열기
constexpr char kEucJp[] = "\xC6\xFC\xCB\xDC\xB8\xEC\xA4\xCE\xCA\xB8\xBE\xCF\xA4\xF2\xCA\xD1\xB4\xB9\xA4\xB9\xA4\xEB\xC1\xB0\xA4\xCB\xA1\xA2\xCA\xB8\xBB\xFA\xA4\xCE\xC9\xE4\xB9\xE6\xB2\xBD\xCA\xFD\xBC\xB0\xA4\xF2\xB3\xCE\xA4\xAB\xA4\xE1\xA4\xDE\xA4\xB9\xA1\xA3";  // euc_jp: 日本語の文章を変換する前に、文字の符号化方式を確かめます。
constexpr char kKoi8R[] = "\xE6\xC1\xCA\xCC \xCE\xC5 \xCE\xC1\xCA\xC4\xC5\xCE, \xD0\xD2\xCF\xD7\xC5\xD2\xD8\xD4\xC5 \xD0\xD5\xD4\xD8 \xCB \xCB\xC1\xD4\xC1\xCC\xCF\xC7\xD5";  // koi8_r: Файл не найден, проверьте путь к каталогу
constexpr char kCp1251[] = "\xD4\xE0\xE9\xEB \xED\xE5 \xED\xE0\xE9\xE4\xE5\xED, \xEF\xF0\xEE\xE2\xE5\xF0\xFC\xF2\xE5 \xEF\xF3\xF2\xFC \xEA \xEA\xE0\xF2\xE0\xEB\xEE\xE3\xF3";  // cp1251: Файл не найден, проверьте путь к каталогу
constexpr char kKoi8U[] = "\xEE\xC5 \xD7\xC4\xC1\xCC\xCF\xD3\xD1 \xD7\xA6\xC4\xCB\xD2\xC9\xD4\xC9 \xC6\xC1\xCA\xCC \xCE\xC1\xCC\xC1\xDB\xD4\xD5\xD7\xC1\xCE\xD8";  // koi8_u: Не вдалося відкрити файл налаштувань
constexpr char kCp1251Ukrainian[] = "\xCD\xE5 \xE2\xE4\xE0\xEB\xEE\xF1\xFF \xE2\xB3\xE4\xEA\xF0\xE8\xF2\xE8 \xF4\xE0\xE9\xEB \xED\xE0\xEB\xE0\xF8\xF2\xF3\xE2\xE0\xED\xFC";  // cp1251: Не вдалося відкрити файл налаштувань
constexpr char kGreek[] = "\xD4\xEF \xE1\xF1\xF7\xE5\xDF\xEF \xE4\xE5\xED \xE2\xF1\xDD\xE8\xE7\xEA\xE5 \xF3\xF4\xEF\xED \xEA\xE1\xF4\xDC\xEB\xEF\xE3\xEF";  // iso8859_7: Το αρχείο δεν βρέθηκε στον κατάλογο
constexpr char kGerman[] = "Die Datei konnte nicht ge\xF6" "ffnet werden. Gr\xF6\xDF" "e unbekannt, \xDC" "berpr\xFC" "fung l\xE4uft.";  // cp1252: Die Datei konnte nicht geöffnet werden. Größe unbekannt, Überprüfung läuft.
constexpr char kFrench[] = "Le fichier n'a pas \xE9t\xE9 trouv\xE9 ; v\xE9rifiez le r\xE9pertoire et r\xE9" "essayez.";  // cp1252: Le fichier n'a pas été trouvé ; vérifiez le répertoire et réessayez.
constexpr char kSpanish[] = "No se encontr\xF3 el archivo; compruebe la configuraci\xF3n del m\xF3" "dulo.";  // cp1252: No se encontró el archivo; compruebe la configuración del módulo.
constexpr char kPortuguese[] = "N\xE3o foi poss\xEDvel abrir o ficheiro de configura\xE7\xE3o.";  // cp1252: Não foi possível abrir o ficheiro de configuração.
constexpr char kSwedish[] = "Filen kunde inte \xF6ppnas; kontrollera s\xF6kv\xE4gen och f\xF6rs\xF6k igen.";  // cp1252: Filen kunde inte öppnas; kontrollera sökvägen och försök igen.
constexpr char kItalian[] = "Impossibile aprire il file: \xE8 gi\xE0 in uso da un'altra attivit\xE0.";  // cp1252: Impossibile aprire il file: è già in uso da un'altra attività.
constexpr char kPolish[] = "Nie mo\xBFna otworzy\xE6 pliku; sprawd\xBC \xB6" "cie\xBFk\xEA i spr\xF3" "buj ponownie.";  // iso8859_2: Nie można otworzyć pliku; sprawdź ścieżkę i spróbuj ponownie.
constexpr char kCzech[] = "Soubor nelze otev\xF8\xEDt; zkontrolujte cestu a zkuste to znovu, pros\xEDm.";  // cp1250: Soubor nelze otevřít; zkontrolujte cestu a zkuste to znovu, prosím.
constexpr char kTurkish[] = "Dosya a\xE7\xFDlamad\xFD; yolu kontrol edip yeniden deneyin, l\xFCtfen.";  // cp1254: Dosya açılamadı; yolu kontrol edip yeniden deneyin, lütfen.
constexpr char kHkscs[] = "\xCA\x5C\x92]\xB8\xDC\xA9O\xAB\xD7\x9D\xF8\x9D\xCF\xA6n\xAD\xB9\xA1" "A\xA7\xDA\x92]\xA4\xB5\xA4\xE9\xA5h\x9D\xEF\xC0\x5C\xC6U\xA6n\xA6h\xA4H\xA1" "C";  // big5hkscs: 佢哋話呢度啲嘢好食，我哋今日去嘅餐廳好多人。
constexpr char kGb18030[] = "\xD5\xE2\xCA\xC7\xD2\xBB\xB8\xF6\xB2\xE2\xCA\xD4\x81" "9\xEE" "9\xCE\xC4\xB1\xBE\xA3\xAC\xB0\xFC\xBA\xAC\xC0\xA9\xD5\xB9\xD7\xD6\xB7\xFB\x82" "5\x83" "6\xBA\xCD\xB1\xED\xC7\xE9\x94" "9\xFC" "6\xA3\xAC\xBB\xB9\xD3\xD0\xD2\xBB\xD0\xA9\xC6\xD5\xCD\xA8\xB5\xC4\xBA\xBA\xD7\xD6\xA1\xA3";  // gb18030: 这是一个测试㐀文本，包含扩展字符䶊和表情😀，还有一些普通的汉字。
constexpr char kUtf16BeKorean[] = "\xC5H\xB1U\xD5X\xC1" "8\xC6\x94\x00\n";  // utf-16-be: 안녕하세요
constexpr char kUtf16BeKorean16[] = "\xC7t\x00 \xD5\x04\xB8\x5C\xAD\xF8\xB7\xA8\xC7@\x00 \xD3\x0C\xC7|\xC7X\x00 \xBB" "8\xC7\x90\x00\n\xC7x\xCFT\xB5)\xC7" "D\x00 \xD6U\xC7x\x00\n";  // utf-16-be: 이 프로그램은 파일의 문자 / 인코딩을 확인
constexpr char kSjisNames[] = "\x89\x9C\x90K\x93\x87\x8A~,\x8B{\x8D\xE8\x8D_\x91R\n";  // cp932: 奥尻島樫,宮崎浩然
constexpr char kGbkLine[] = "\xD3\xC3\xBB\xA7\xB5\xC7\xC2\xBC\xB3\xC9\xB9\xA6\xA3\xAC\xD5\xFD\xD4\xDA\xBC\xD3\xD4\xD8\xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFE\xA1\xA3\n";  // gbk: 用户登录成功，正在加载配置文件。
constexpr char kUtf8Line[] = "\xE7\x94\xA8\xE6\x88\xB7\xE7\x99\xBB\xE5\xBD\x95\xE6\x88\x90\xE5\x8A\x9F\xEF\xBC\x8C\xE6\xAD\xA3\xE5\x9C\xA8\xE5\x8A\xA0\xE8\xBD\xBD\xE9\x85\x8D\xE7\xBD\xAE\xE6\x96\x87\xE4\xBB\xB6\xE3\x80\x82\n";  // utf-8: 用户登录成功，正在加载配置文件。
constexpr char kBig5Line[] = "\xA8\xCF\xA5\xCE\xAA\xCC\xB5n\xA4J\xA6\xA8\xA5\x5C\xA1" "A\xA5\xBF\xA6" "b\xB8\xFC\xA4J\xB3]\xA9w\xC0\xC9\xA1" "C\n";  // cp950: 使用者登入成功，正在載入設定檔。
constexpr char kSjisLine[] = "\x83\x86\x81[\x83U\x81[\x82\xAA\x83\x8D\x83O\x83" "C\x83\x93\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81" "B\x90\xDD\x92\xE8\x83t\x83@\x83" "C\x83\x8B\x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xF1\x82\xC5\x82\xA2\x82\xDC\x82\xB7\x81" "B\n";  // cp932: ユーザーがログインしました。設定ファイルを読み込んでいます。
constexpr char kSjisKanaLine[] = "\xB6\xC0\xB6\xC5 \xC3\xBD\xC4: \x94\xBC\x8Ap\x82\xCC\x95\xB6\x8E\x9A\x82\xE0\x93\xC7\x82\xDF\x82\xDC\x82\xB7\x81" "B\n";  // cp932: ｶﾀｶﾅ ﾃｽﾄ: 半角の文字も読めます。
constexpr char kPasted[] = "\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\x94\xE2\x80\x99\xF0\x9F\x98\x80";  // utf-8: “”—’😀
// cp932: 宮崎,奥尻島樫,浩然,山田太郎,佐藤花子,鈴木一郎,高橋,田中,渡辺,伊藤博文,小林,加藤,吉田茂,山口,松本,井上,木村,斎藤,清水,森
constexpr const char* kSjisNameList[] = {
    "\x8B{\x8D\xE8",  // 宮崎
    "\x89\x9C\x90K\x93\x87\x8A~",  // 奥尻島樫
    "\x8D_\x91R",  // 浩然
    "\x8ER\x93" "c\x91\xBE\x98Y",  // 山田太郎
    "\x8D\xB2\x93\xA1\x89\xD4\x8Eq",  // 佐藤花子
    "\x97\xE9\x96\xD8\x88\xEA\x98Y",  // 鈴木一郎
    "\x8D\x82\x8B\xB4",  // 高橋
    "\x93" "c\x92\x86",  // 田中
    "\x93n\x95\xD3",  // 渡辺
    "\x88\xC9\x93\xA1\x94\x8E\x95\xB6",  // 伊藤博文
    "\x8F\xAC\x97\xD1",  // 小林
    "\x89\xC1\x93\xA1",  // 加藤
    "\x8Bg\x93" "c\x96\xCE",  // 吉田茂
    "\x8ER\x8C\xFB",  // 山口
    "\x8F\xBC\x96{",  // 松本
    "\x88\xE4\x8F\xE3",  // 井上
    "\x96\xD8\x91\xBA",  // 木村
    "\x8D\xD6\x93\xA1",  // 斎藤
    "\x90\xB4\x90\x85",  // 清水
    "\x90X",  // 森
};

// Text in each of the other readings: refused by every page and by --utf8,
// with the reading named.
TEST(JudgeReadings, RefusesTheOtherEncodingsForEveryPage) {
  const struct {
    const char* name;
    Bytes text;
    Encoding instead;
  } cases[] = {
      {"EUC-KR", B(kKorean), Encoding::kEucKr},
      {"EUC-KR, 4 syllables", B(kKoreanShort), Encoding::kEucKr},
      {"EUC-JP", B(kEucJp), Encoding::kEucJp},
      {"KOI8-R", B(kKoi8R), Encoding::kKoi8},
      {"CP1251 Russian", B(kCp1251), Encoding::kCp1251},
      {"KOI8-U", B(kKoi8U), Encoding::kKoi8},
      {"CP1251 Ukrainian", B(kCp1251Ukrainian), Encoding::kCp1251},
      {"ISO-8859-7", B(kGreek), Encoding::kIso8859_7},
      {"CP1252 German", B(kGerman), Encoding::kCp1252},
      {"CP1252 Portuguese", B(kPortuguese), Encoding::kCp1252},
      {"CP1252 Swedish", B(kSwedish), Encoding::kCp1252},
      {"CP1252 Italian", B(kItalian), Encoding::kCp1252},
      {"ISO-8859-2 Polish", B(kPolish), Encoding::kIso8859_2},
      {"CP1254 Turkish", B(kTurkish), Encoding::kCp1254},
      {"UTF-16BE Korean without a mark", B(kUtf16BeKorean), Encoding::kUtf16Be},
      {"UTF-16BE Korean without a mark, 16 characters", B(kUtf16BeKorean16), Encoding::kUtf16Be},
  };
  for (const auto& c : cases) {
    for (Encoding source : {Encoding::kGbk, Encoding::kBig5, Encoding::kSjis, Encoding::kUtf8}) {
      const Judgement j = JudgeText(c.text, source);
      EXPECT_TRUE(j.refused) << c.name << " as " << EncodingName(source);
      EXPECT_EQ(j.instead, c.instead) << c.name << " as " << EncodingName(source) << ": " << EncodingName(j.instead);
      EXPECT_FALSE(j.mixed) << c.name;
    }
    EXPECT_EQ(JudgeText(c.text, Encoding::kGbk).likely, c.instead) << c.name;
  }
  // Latin pages share most of their letters: these are refused, under one
  // of the Latin pages.
  for (const Bytes& text : {B(kFrench), B(kSpanish), B(kCzech)}) {
    for (Encoding source : kPages) {
      const Judgement j = JudgeText(text, source);
      EXPECT_TRUE(j.refused) << Show(text);
      EXPECT_TRUE(j.instead == Encoding::kCp1252 || j.instead == Encoding::kIso8859_2 ||
                  j.instead == Encoding::kCp1250 || j.instead == Encoding::kCp1254)
          << Show(text) << ": " << EncodingName(j.instead);
    }
  }
  // A whole catalogue's worth of each, with its line ends (UTF-16's of two
  // bytes: one byte would set every other copy off by one, which no UTF-16
  // text does).
  for (const auto& c : cases) {
    const Bytes line_end = c.instead == Encoding::kUtf16Be ? B("\0\n") : B("\n");
    const Judgement j = JudgeText(Repeat(c.text + line_end, 20000), Encoding::kGbk);
    EXPECT_TRUE(j.refused) << c.name;
    EXPECT_EQ(j.instead, c.instead) << c.name;
  }
}

// GB18030's four-byte sequences in GBK text and Hong Kong's codes in BIG5
// text are seen and named, where they stand, but refuse nothing alone; the
// other pages refuse them.
TEST(JudgeReadings, SeesGb18030AndHkscs) {
  const Judgement gb = JudgeText(B(kGb18030), Encoding::kGbk);
  EXPECT_FALSE(gb.refused) << EncodingName(gb.instead);
  EXPECT_EQ(gb.likely, Encoding::kGb18030);
  EXPECT_TRUE(gb.four_byte);
  EXPECT_EQ(gb.first_four_byte, 12u);  // after 这是一个测试
  for (Encoding source : {Encoding::kBig5, Encoding::kSjis}) {
    const Judgement j = JudgeText(B(kGb18030), source);
    EXPECT_TRUE(j.refused);
    EXPECT_EQ(j.instead, Encoding::kGb18030);
  }
  const Judgement plain = JudgeText(B(kGbkLine), Encoding::kGbk);
  EXPECT_EQ(plain.likely, Encoding::kGbk);
  EXPECT_FALSE(plain.four_byte);

  const Judgement hk = JudgeText(B(kHkscs), Encoding::kBig5);
  EXPECT_FALSE(hk.refused) << EncodingName(hk.instead);
  EXPECT_EQ(hk.likely, Encoding::kBig5Hkscs);
  EXPECT_GE(hk.hkscs_seen, 4);
  EXPECT_EQ(hk.first_hkscs[0], 2u);  // 哋, after 佢
  EXPECT_EQ(hk.first_hkscs[1], 10u);  // 啲, after 話呢度
  for (Encoding source : {Encoding::kGbk, Encoding::kSjis}) {
    const Judgement j = JudgeText(B(kHkscs), source);
    EXPECT_TRUE(j.refused);
    EXPECT_EQ(j.instead, Encoding::kBig5Hkscs);
  }
  EXPECT_EQ(JudgeText(B(kBig5Line), Encoding::kBig5).hkscs_seen, 0);

  // Late in a long text, in the middle of a line, as the text is read in
  // pieces of any size: still seen, where it stands.
  const Bytes gbk_lines = Repeat(B(kGbkLine), 1 << 20);
  const Bytes four = B("\x81" "9\xEE" "9");  // 㐀
  const Bytes late_gb = gbk_lines + B(kGbkLine).substr(0, 8) + four + B(kGbkLine).substr(8);
  const Bytes big5_lines = Repeat(B(kBig5Line), 1 << 20);
  const Bytes late_hk = big5_lines + B(kBig5Line).substr(0, 6) + B("\x92]") + B(kBig5Line).substr(6);  // 哋
  for (std::size_t piece : {std::size_t{1} << 20, std::size_t{4097}, std::size_t{65536}}) {
    const Judgement g = Judge(Fed(late_gb, piece), Encoding::kGbk, true);
    EXPECT_FALSE(g.refused) << piece;
    EXPECT_TRUE(g.four_byte) << piece;
    EXPECT_EQ(g.first_four_byte, gbk_lines.size() + 8) << piece;
    EXPECT_EQ(g.likely, Encoding::kGb18030) << piece;
    const Judgement h = Judge(Fed(late_hk, piece), Encoding::kBig5, true);
    EXPECT_FALSE(h.refused) << piece;
    EXPECT_EQ(h.hkscs_seen, 1) << piece;
    EXPECT_EQ(h.first_hkscs[0], big5_lines.size() + 6) << piece;
  }
}

// After settling, the lines that are not UTF-8 are passed over a block at a
// time where the text is fed in pieces of more than 64 bytes, and scored
// and skipped in the byte loop otherwise:
// both give the same verdict and the same sightings, wherever in a line the
// four-byte sequences, Hong Kong codes, pasted UTF-8 signs and control bytes
// stand, and whatever line runs past the end.
TEST(JudgeReadings, PassingLinesOverKeepsTheVerdict) {
  const Bytes gbk_line = B(kGbkLine);
  const Bytes big5_line = B(kBig5Line);
  const Bytes four = B("\x81" "9\xEE" "9");       // 㐀
  const Bytes hk_high = B("\xC8\xFB");             // big5hkscs: ø
  const Bytes hk_low = B("\x9D\xEF");              // big5hkscs: 嘅
  const Bytes after_e5 = B("\xE5\xA1") + hk_low;   // UTF-8 reads E5 A1 9D, so the walk meets 嘅
  const Bytes quote = B("\xE2\x80\x9C");           // “ in UTF-8
  const Bytes utf8 = B("\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96\xE7\x95\x8C");  // 你好世界
  const Bytes tails[] = {
      gbk_line.substr(0, 6) + four + gbk_line.substr(6),
      four + gbk_line,
      "id " + four + gbk_line,
      hk_high + gbk_line,
      after_e5 + gbk_line,
      "ab " + hk_high + gbk_line.substr(2),
      gbk_line.substr(0, 10) + quote + gbk_line.substr(10),
      gbk_line.substr(0, 4) + "\x01" + gbk_line.substr(4),
      "plain ASCII line\n" + gbk_line,
      utf8 + " UTF-8\n",
      gbk_line.substr(0, 12),
      utf8 + gbk_line.substr(0, 2),
  };
  for (const Bytes& line : {gbk_line, big5_line}) {
    const Bytes lines = Repeat(line, 256 << 10);
    for (const Bytes& tail : tails) {
      for (const Bytes& text : {lines + tail + Repeat(line, 4096), lines + tail}) {
        const JudgeState whole = Fed(text);
        const JudgeState small = Fed(text, 64);  // no block passed over
        const JudgeState pieces = Fed(text, 4099);
        for (const JudgeState* other : {&small, &pieces}) {
          EXPECT_EQ(whole.lines, other->lines);
          for (int r = 0; r < kJudgeSources; ++r) EXPECT_EQ(whole.cost[r], other->cost[r]) << Show(tail);
          for (Encoding source : {Encoding::kGbk, Encoding::kBig5, Encoding::kSjis}) {
            const Judgement x = Judge(whole, source, true);
            const Judgement y = Judge(*other, source, true);
            const std::string what = Show(tail) + " as " + EncodingName(source);
            EXPECT_EQ(x.likely, y.likely) << what;
            EXPECT_EQ(x.refused, y.refused) << what;
            EXPECT_EQ(x.instead, y.instead) << what;
            EXPECT_EQ(x.mixed, y.mixed) << what;
            EXPECT_EQ(x.change_offset, y.change_offset) << what;
            EXPECT_EQ(x.change_line, y.change_line) << what;
            EXPECT_EQ(x.four_byte, y.four_byte) << what;
            EXPECT_EQ(x.first_four_byte, y.first_four_byte) << what;
            EXPECT_EQ(x.hkscs_seen, y.hkscs_seen) << what;
            for (int i = 0; i < 4; ++i) EXPECT_EQ(x.first_hkscs[i], y.first_hkscs[i]) << what;
          }
        }
      }
    }
  }
}

// UTF-16 without a byte order mark and without the zero bytes of ASCII must
// lead clearly: lists of Japanese names in Shift-JIS read as UTF-16 too.
TEST(JudgeReadings, TakesShiftJisNameListsForShiftJis) {
  const Judgement j = JudgeText(B(kSjisNames), Encoding::kSjis);
  EXPECT_FALSE(j.refused) << EncodingName(j.instead);
  EXPECT_EQ(j.likely, Encoding::kSjis);
  // Every run of 1 to 4 names, joined by commas, spaces or line ends.
  int tried = 0;
  const std::size_t count = std::size(kSjisNameList);
  for (const char* join : {",", " ", "\n", ""}) {
    for (std::size_t first = 0; first < count; ++first) {
      for (std::size_t n = 1; n <= 4 && first + n <= count; ++n) {
        Bytes text;
        for (std::size_t i = first; i < first + n; ++i) text += (i > first ? join : "") + Bytes(kSjisNameList[i]);
        if (text.size() < 4) continue;  // one kanji: two bytes that every page reads
        for (const Bytes& t : {text, text + "\n"}) {
          ++tried;
          const Judgement k = JudgeText(t, Encoding::kSjis);
          EXPECT_FALSE(k.refused) << Show(t) << ": " << EncodingName(k.instead);
        }
      }
    }
  }
  EXPECT_GT(tried, 100);
}

// GBK's euro sign, 0x80 alone, is a character of the page, not a lead.
TEST(JudgeReadings, TakesGbksLoneEuroSign) {
  const Bytes text = B("\xBC\xDB\xB8\xF1\xA3\xBA\x80" "100\n");  // 价格：€100
  const Judgement j = JudgeText(text, Encoding::kGbk);
  EXPECT_FALSE(j.refused) << EncodingName(j.instead);
  EXPECT_EQ(j.likely, Encoding::kGbk);
}

Bytes Binary(const Bytes& head, std::size_t size) {
  Bytes out = head;
  std::uint32_t x = 12345;
  while (out.size() < size) {
    x = x * 1103515245 + 12345;
    out += static_cast<char>((x >> 16) & 0xFF);
  }
  return out;
}

// Binary files: never text of any page, whatever reading comes nearest.
// Bytes of a fixed pseudo-random sequence: read as UTF-16, they hold
// surrogates out of place, private use and unassigned code points.
Bytes RandomBytes(std::size_t size, std::uint32_t seed) {
  Bytes out(size, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<char>(x >> 24);
  }
  return out;
}

TEST(JudgeReadings, RefusesBinaryFiles) {
  Bytes pyc = B("\xA7\x0D\x0D\x0A\0\0\0\0") + Binary(B("\xE3\0\0\0"), 600);
  Bytes mo = B("\xDE\x12\x04\x95\0\0\0\0\x10\0\0\0\x1C\0\0\0");
  mo += Binary("", 200) + B("Project-Id-Version: x\nContent-Type: text/plain; charset=UTF-8\n");
  Bytes tar = Bytes(257, 'a') + B("ustar\0") + Bytes(300, '\0');
  tar[0] = 'f';
  const struct {
    const char* name;
    Bytes text;
  } cases[] = {
      {"compiled Python", pyc},
      {"gettext catalogue", mo},
      {"gettext catalogue, big-endian", B("\x95\x04\x12\xDE") + Binary("", 100)},
      {"zip", Binary(B("PK\x03\x04\x14\0\0\0"), 300)},
      {"gzip", Binary(B("\x1F\x8B\x08\0"), 300)},
      {"xz", Binary(B("\xFD" "7zXZ\0"), 300)},
      {"bzip2", Binary(B("BZh91AY&SY"), 300)},
      {"zstd", Binary(B("\x28\xB5\x2F\xFD"), 300)},
      {"7z", Binary(B("7z\xBC\xAF\x27\x1C"), 300)},
      {"tar", tar},
      {"PNG", Binary(B("\x89PNG\r\n\x1A\n\0\0\0\rIHDR"), 300)},
      {"JPEG", Binary(B("\xFF\xD8\xFF\xE0\0\x10JFIF"), 300)},
      {"GIF", Binary(B("GIF89a"), 300)},
      {"WebP", Binary(B("RIFF\x10\0\0\0WEBPVP8 "), 300)},
      {"ELF", Binary(B("\x7F" "ELF\x02\x01\x01\0"), 4000)},
      {"PE", Binary(B("MZ\x90\0\x03\0\0\0"), 4000)},
      {"zero units", Binary("", 1000) + Bytes(64, '\0') + Binary("", 1000)},
      {"control bytes", Repeat(B("abc\x01\x02\x03\x04\x05\x06\x07\x08xyz"), 4096)},
      {"NULs", Bytes(1 << 20, '\0')},
      {"random bytes, short", RandomBytes(700, 1)},
      {"random bytes", RandomBytes(100000, 2)},
  };
  for (const auto& c : cases) {
    for (Encoding source : {Encoding::kGbk, Encoding::kBig5, Encoding::kSjis, Encoding::kUtf8}) {
      const Judgement j = JudgeText(c.text, source);
      EXPECT_TRUE(j.refused) << c.name;
      EXPECT_EQ(j.instead, Encoding::kBinary) << c.name << ": " << EncodingName(j.instead);
      EXPECT_EQ(j.likely, Encoding::kBinary) << c.name;
    }
  }
  // Text with a few control bytes, NUL-separated lists and UTF-16 stay text.
  const Bytes fields = B("%s\xCA\xFD\xD7\xD6\x1F: %s%%0A\x1F: %s%%0A\x1F: %lu\n");  // 数字, fields kept apart by 0x1F
  for (const Bytes& text : {B("path/one\0path/two\0path/three\0"), B("col1\x1F" "col2\x1E\n") + B(kGbkLine),
                            B(kGbkLine) + fields + fields + B(kGbkLine),
                            Repeat(B("\x1B[1mbold\x1B[0m \f\n"), 5000)}) {
    EXPECT_NE(JudgeText(text, Encoding::kGbk).likely, Encoding::kBinary) << Show(text);
  }
  EXPECT_EQ(JudgeText(B(kUtf16BeKorean16), Encoding::kGbk).likely, Encoding::kUtf16Be);
}

Bytes Lines(const Bytes& line, int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) out += "2026-12-25 01:00:" + std::to_string(10 + i % 50) + " " + line;
  return out;
}

// A text that turns to another encoding part of the way is refused, with the
// line where the other part begins.
TEST(JudgeReadings, RefusesTextThatTurnsToAnotherEncoding) {
  const Bytes gbk = B(kGbkLine);
  const Bytes utf8 = B(kUtf8Line);
  const Bytes pasted = B(kPasted);
  struct Case {
    std::string name;
    Bytes text;
    Encoding source;
    Encoding instead;
    std::uint64_t line;
    bool whole = false;  // refused as a whole (the other part outweighs the page's)
  };
  std::vector<Case> cases = {
      {"a GBK log with one UTF-8 line", Lines(gbk, 500) + Lines(utf8, 1), Encoding::kGbk, Encoding::kUtf8, 501},
      {"a GBK log with 100 UTF-8 lines", Lines(gbk, 3000) + Lines(utf8, 100), Encoding::kGbk, Encoding::kUtf8,
       3001},
      {"a BIG5 log with UTF-8 lines", Lines(B(kBig5Line), 400) + Lines(utf8, 3), Encoding::kBig5,
       Encoding::kUtf8, 401},
      // UTF-8 whose bytes pair in GBK's walk as a lead of 0xA1..0xA7 and an
      // ASCII trail, which BIG5 in GBK text would bring: 条s 条t (E6 9D A1 73).
      {"a GBK log with UTF-8 lines that pair as BIG5 does",
       Lines(gbk, 500) + Lines(B("\xE6\x9D\xA1s \xE6\x9D\xA1t \xE6\x9D\xA1u \xE6\x9D\xA1v\n"), 3),
       Encoding::kGbk, Encoding::kUtf8, 501},
      {"--utf8: GBK after a MiB of UTF-8", Repeat(utf8, 1 << 20) + gbk, Encoding::kUtf8, Encoding::kGbk, 0},
      {"--utf8: BIG5 after a MiB of UTF-8", Repeat(utf8, 1 << 20) + B(kBig5Line), Encoding::kUtf8,
       Encoding::kBig5, 0},
  };
  // Every 5th line UTF-8.
  Bytes every5;
  for (int i = 1; i <= 400; ++i) every5 += Lines(i % 5 == 0 ? utf8 : gbk, 1);
  cases.push_back({"every 5th line UTF-8", every5, Encoding::kGbk, Encoding::kUtf8, 5});
  // One pasted UTF-8 sign in the 30th line of GBK text.
  for (std::size_t at = 0; at < pasted.size();) {
    const int length = (static_cast<unsigned char>(pasted[at]) >= 0xF0) ? 4
                       : (static_cast<unsigned char>(pasted[at]) >= 0xE0) ? 3 : 2;
    const Bytes sign = pasted.substr(at, static_cast<std::size_t>(length));
    at += static_cast<std::size_t>(length);
    Bytes text = Lines(gbk, 29) + gbk.substr(0, 10) + sign + gbk.substr(10) + Lines(gbk, 200);
    cases.push_back({"pasted " + Show(sign), text, Encoding::kGbk, Encoding::kUtf8, 30});
  }
  // 1.5 MiB of ASCII, then 64 KiB blocks of UTF-8, each after 5 GBK lines.
  Bytes blocks = Repeat("2026-12-25 01:00:00 INFO server: request served in 3 ms\n", 3 << 19);
  const std::uint64_t ascii_lines = static_cast<std::uint64_t>(std::count(blocks.begin(), blocks.end(), '\n'));
  for (int b = 0; b < 3; ++b) blocks += Lines(gbk, 5) + Repeat(utf8, 65536);
  cases.push_back({"UTF-8 blocks after GBK lines", blocks, Encoding::kGbk, Encoding::kUtf8, ascii_lines + 6, true});

  for (const Case& c : cases) {
    const JudgeState state = Fed(c.text, 65536);
    const Judgement j = Judge(state, c.source, true);
    EXPECT_TRUE(j.refused) << c.name;
    EXPECT_EQ(j.instead, c.instead) << c.name << ": " << EncodingName(j.instead);
    if (c.whole) continue;
    EXPECT_TRUE(j.mixed) << c.name;
    const std::uint64_t line = c.line != 0 ? c.line : state.lines;  // the last line
    EXPECT_EQ(j.change_line, line) << c.name;
    // The offset stands in that line.
    std::uint64_t at = 0;
    for (std::uint64_t l = 1; l < line; ++l) at = c.text.find('\n', at) + 1;
    EXPECT_GE(j.change_offset, at) << c.name;
    EXPECT_LT(j.change_offset, c.text.find('\n', at)) << c.name;
  }
  // One UTF-8 line near the place where the text settles (within a line,
  // at the first checkpoint after its first KiB): named at its line
  // wherever it stands.
  const Bytes short_utf8 = B("\xE8\xB0\x83\xE7\x94\xA8\xE9\xA2\x84\xE8\xA7\x88\xE5\x87\xBA\xE9\x94\x99\n");  // 调用预览出错
  for (std::size_t shift = 0; shift < gbk.size() + 20; ++shift) {
    const Bytes text = Bytes(shift, '-') + "\n" + Lines(gbk, 20) + Lines(short_utf8, 1) + Lines(gbk, 300);
    const Judgement j = Judge(Fed(text, 4096), Encoding::kGbk, true);
    EXPECT_TRUE(j.mixed) << shift;
    EXPECT_EQ(j.change_line, 22u) << shift;
  }
  // The same texts without the other part are taken for their page.
  const std::pair<Bytes, Encoding> plain[] = {{Lines(gbk, 3000), Encoding::kGbk},
                                             {Lines(B(kBig5Line), 3000), Encoding::kBig5},
                                             {Repeat(utf8, 1 << 20), Encoding::kUtf8}};
  for (const auto& [text, source] : plain) {
    const Judgement j = JudgeText(text, source);
    EXPECT_FALSE(j.refused) << EncodingName(j.instead);
    EXPECT_FALSE(j.mixed);
  }
}

// Words of four letters of a Cyrillic or Greek page, and a few characters
// of EUC-JP with kanji, are refused by every page: their pairs of letters,
// and kanji that read as hanzi Japanese seldom writes, tell them from two
// hanzi. Kana alone are the same bytes in GBK and in EUC-JP: GBK takes
// them (its kana are EUC-JP's, so every mode converts them right), and the
// likely reading is EUC-JP, the more common of the two.
TEST(JudgeReadings, RefusesShortWordsOfOtherReadings) {
  const struct {
    const char* name;
    Bytes text;
    Encoding instead;
  } cases[] = {
      {"KOI8-R файл", B("\xC6\xC1\xCA\xCC"), Encoding::kKoi8},
      {"KOI8-R путь", B("\xD0\xD5\xD4\xD8"), Encoding::kKoi8},
      {"KOI8-U вікн", B("\xD7\xA6\xCB\xCE"), Encoding::kKoi8},
      {"CP1251 файл", B("\xF4\xE0\xE9\xEB"), Encoding::kCp1251},
      {"ISO-8859-7 λόγο", B("\xEB\xFC\xE3\xEF"), Encoding::kIso8859_7},
      {"ISO-8859-7 σελί", B("\xF3\xE5\xEB\xDF"), Encoding::kIso8859_7},
      {"EUC-JP 文字化け", B("\xCA\xB8\xBB\xFA\xB2\xBD\xA4\xB1"), Encoding::kEucJp},
      {"EUC-JP 設定ファイルを開く", B("\xC0\xDF\xC4\xEA\xA5\xD5\xA5\xA1\xA5\xA4\xA5\xEB\xA4\xF2\xB3\xAB\xA4\xAF"),
       Encoding::kEucJp},
  };
  for (const auto& c : cases) {
    for (Encoding source : kPages) {
      const Judgement j = JudgeText(c.text, source);
      EXPECT_TRUE(j.refused) << c.name << " as " << EncodingName(source);
      EXPECT_EQ(j.instead, c.instead) << c.name << " as " << EncodingName(source) << ": " << EncodingName(j.instead);
    }
    EXPECT_EQ(JudgeText(c.text, Encoding::kGbk).likely, c.instead) << c.name;
  }
  const Bytes kana = B("\xA5\xD5\xA5\xA1\xA5\xA4\xA5\xEB");  // euc_jp and gbk: ファイル
  const Judgement j = JudgeText(kana, Encoding::kGbk);
  EXPECT_FALSE(j.refused) << EncodingName(j.instead);
  EXPECT_EQ(j.likely, Encoding::kEucJp);
}

// Short real text of the page is taken for it: a list of place names in
// GBK (which reads as Hangul too), one hanzi whose two bytes are a lone
// UTF-8 letter (墨 is ī), and for --utf8 well-formed UTF-8 however rare its
// characters (a table of Cyrillic letters from a manual page, which GBK
// reads as rare hanzi no more dearly).
TEST(JudgeReadings, TakesShortTextOfItsPage) {
  const struct {
    const char* name;
    Bytes text;
    Encoding source;
  } cases[] = {
      {"GBK place names",  // gbk: 阿鲁巴 澳大利亚 奥地利 阿塞拜疆 巴哈马 巴林 孟加拉 巴巴多斯 白俄罗斯, a line each
       B("\xB0\xA2\xC2\xB3\xB0\xCD\n\xB0\xC4\xB4\xF3\xC0\xFB\xD1\xC7\n\xB0\xC2\xB5\xD8\xC0\xFB\n\xB0\xA2\xC8\xFB\xB0"
         "\xDD\xBD\xAE\n\xB0\xCD\xB9\xFE\xC2\xED\n\xB0\xCD\xC1\xD6\n\xC3\xCF\xBC\xD3\xC0\xAD\n\xB0\xCD\xB0\xCD\xB6\xE0"
         "\xCB\xB9\n\xB0\xD7\xB6\xED\xC2\xDE\xCB\xB9\n"),
       Encoding::kGbk},
      {"GBK 墨", B("\xC4\xAB"), Encoding::kGbk},
      {"UTF-8 table of Cyrillic letters",
       B("\xD0\x9F\tCYRILLIC CAPITAL LETTER PE\n300\t192\tC0\t\xD0\xA0\tCYRILLIC CAPITAL LETTER ER\n301\t193\tC1\t"
         "\xD0\xA1\tCYRILLIC CAPITAL LETTER ES\n302\t194\tC2\t\xD0\xA2\tCYRILLIC CAPITAL LETTER TE\n303\t195\tC3\t"
         "\xD0\xA3\tCYRILLIC CAPITAL LETTER U\n304\t196\tC4\t\xD0\xA4\tCYRILLIC CAPITAL LETTER EF\n305\t197\tC5\t"
         "\xD0\xA5\tCYRILLIC CAPITAL LETTER HA\n306\t198\tC6\t\xD0\xA6"),
       Encoding::kUtf8},
  };
  for (const auto& c : cases) {
    const Judgement j = JudgeText(c.text, c.source);
    EXPECT_FALSE(j.refused) << c.name << ": " << EncodingName(j.instead);
  }
  EXPECT_EQ(JudgeText(cases[0].text, Encoding::kGbk).likely, Encoding::kGbk);
  EXPECT_EQ(JudgeText(cases[2].text, Encoding::kGbk).likely, Encoding::kUtf8);
}

// The likely reading of a short word of a Cyrillic or Greek page names the
// page, though no mode refuses so little text for it.
TEST(JudgeReadings, NamesShortWordsOfSingleBytePages) {
  const std::pair<Bytes, Encoding> words[] = {
      {B("\xC4\xCF\xCD"), Encoding::kKoi8},        // koi8_r: дом
      {B("\xED\xE5\xF2"), Encoding::kCp1251},      // cp1251: нет
      {B("\xE3\xE9\xE1"), Encoding::kIso8859_7},   // iso8859_7: για
  };
  for (const auto& [text, page] : words) {
    const Judgement j = JudgeText(text, Encoding::kGbk);
    EXPECT_EQ(j.likely, page) << Show(text) << ": " << EncodingName(j.likely);
    EXPECT_FALSE(j.refused) << Show(text);
  }
}

// Once a text has settled, what the walk of its lines passes over is still
// seen: a UTF-8 sign standing alone where the page reads a rare character,
// a BIG5 tail after GBK, binary bytes, Hong Kong codes of any lead in the
// middle of a BIG5 line. Fed whole, in pieces that cut the blocks of the
// scan anywhere, and byte by byte around the place.
TEST(JudgeReadings, SeesEveryLineOfASettledText) {
  const Bytes gbk = B(kGbkLine);
  const Bytes big5 = B(kBig5Line);
  const Bytes sjis = B(kSjisLine);
  const Bytes gbk_lines = Lines(gbk, 3000);
  const Bytes big5_lines = Lines(big5, 3000);
  const Bytes sjis_lines = Lines(sjis, 3000);
  const auto inside = [](const Bytes& line, const Bytes& what) { return line.substr(0, 8) + what + line.substr(8); };
  struct Case {
    std::string name;
    Bytes text;
    Encoding source;
    Encoding instead;  // kAscii: not refused
    std::uint64_t line;
  };
  const Case cases[] = {
      {"a UTF-8 copyright sign alone in GBK", gbk_lines + inside(gbk, " \xC2\xA9 2026 ") + gbk_lines,
       Encoding::kGbk, Encoding::kUtf8, 3001},
      {"a UTF-8 degree sign at a GBK line's end", gbk_lines + gbk.substr(0, 8) + " 5\xC2\xB0\n" + gbk_lines,
       Encoding::kGbk, Encoding::kUtf8, 3001},
      {"a UTF-8 copyright sign alone in BIG5", big5_lines + inside(big5, " \xC2\xA9 ") + big5_lines,
       Encoding::kBig5, Encoding::kUtf8, 3001},
      {"one BIG5 line after GBK", gbk_lines + Lines(big5, 1), Encoding::kGbk, Encoding::kBig5, 3001},
      {"BIG5 lines after GBK", gbk_lines + Lines(big5, 40), Encoding::kGbk, Encoding::kBig5, 3001},
      // GBK reads C2 B7 as 路, a common character: not a pasted middle dot.
      {"GBK's 路 alone", gbk_lines + inside(gbk, " \xC2\xB7 ") + gbk_lines, Encoding::kGbk, Encoding::kAscii, 0},
      {"GBK's 漏 between GBK characters", gbk_lines + inside(gbk, "\xC2\xA9") + gbk_lines, Encoding::kGbk,
       Encoding::kAscii, 0},
      // Shift-JIS reads C2 A9 and C2 B0 as two half-width katakana (ﾂｩ, ﾂｰ).
      {"a UTF-8 copyright sign alone in Shift-JIS", sjis_lines + inside(sjis, " \xC2\xA9 2026 ") + sjis_lines,
       Encoding::kSjis, Encoding::kUtf8, 3001},
      {"a UTF-8 degree sign at a Shift-JIS line's end", sjis_lines + sjis.substr(0, 8) + " 5\xC2\xB0\n" + sjis_lines,
       Encoding::kSjis, Encoding::kUtf8, 3001},
      {"UTF-8 lines after Shift-JIS", sjis_lines + Lines(B(kUtf8Line), 3), Encoding::kSjis, Encoding::kUtf8, 3001},
      {"a UTF-8 quotation mark in Shift-JIS", sjis_lines + inside(sjis, "\xE2\x80\x9C") + sjis_lines,
       Encoding::kSjis, Encoding::kUtf8, 3001},
      // Half-width katakana in words, and ﾃｽ after a code whose trail is ASCII (ァ).
      {"Shift-JIS with half-width katakana", sjis_lines + Lines(B(kSjisKanaLine), 50) + inside(sjis, "\x83\x40\xC3\xBD ") +
       sjis_lines, Encoding::kSjis, Encoding::kAscii, 0},
  };
  for (const Case& c : cases) {
    for (std::size_t piece : {std::size_t{65536}, std::size_t{1000003}, std::size_t{61}}) {
      const Judgement j = Judge(Fed(c.text, piece), c.source, true);
      const std::string what = c.name + ", pieces of " + std::to_string(piece);
      EXPECT_EQ(j.refused, c.instead != Encoding::kAscii) << what;
      if (c.instead == Encoding::kAscii) continue;
      EXPECT_TRUE(j.mixed) << what;
      EXPECT_EQ(j.instead, c.instead) << what << ": " << EncodingName(j.instead);
      EXPECT_EQ(j.change_line, c.line) << what;
    }
  }
  // Each of them at every place of a block of the scan.
  for (std::size_t shift = 0; shift < 64; ++shift) {
    const Bytes pad(shift, '-');
    const std::uint64_t at = gbk_lines.size() + shift + 1;
    const Bytes four = gbk_lines + pad + " \x81" "9\xEE" "9" + gbk;  // 㐀
    const Judgement f = Judge(Fed(four, 4096), Encoding::kGbk, true);
    EXPECT_TRUE(f.four_byte) << shift;
    EXPECT_EQ(f.first_four_byte, at) << shift;
    for (const Bytes& sign : {B("\xE2\x80\x9C"), B("\xF0\x9F\x98\x80"), B("\xC2\xA9")}) {
      const Judgement p = Judge(Fed(gbk_lines + pad + " " + sign + " " + gbk + gbk_lines, 4096), Encoding::kGbk, true);
      EXPECT_TRUE(p.mixed) << shift << " " << Show(sign);
      EXPECT_EQ(p.change_offset, at) << shift << " " << Show(sign);
    }
    // A UTF-8 line that ends the text, without its line feed (but after a
    // full stop, so that no reading waits for a trail).
    const Bytes utf8 = B(kUtf8Line);
    const Judgement u = Judge(Fed(gbk_lines + pad + utf8.substr(0, utf8.size() - 1) + ".", 4096), Encoding::kGbk, true);
    EXPECT_TRUE(u.mixed) << shift;
    EXPECT_EQ(u.change_line, 3001u) << shift;
    for (const Bytes& sign : {B("\xE2\x80\x9C"), B("\xC2\xA9")}) {
      const Judgement p = Judge(Fed(sjis_lines + pad + " " + sign + " " + sjis + sjis_lines, 4096), Encoding::kSjis, true);
      EXPECT_TRUE(p.mixed) << shift << " Shift-JIS " << Show(sign);
      EXPECT_EQ(p.change_offset, sjis_lines.size() + shift + 1) << shift << " Shift-JIS " << Show(sign);
    }
    const Judgement h = Judge(Fed(big5_lines + pad + " \xFA\x41" + big5, 4096), Encoding::kBig5, true);
    EXPECT_EQ(h.hkscs_seen, 1) << shift;
    EXPECT_EQ(h.first_hkscs[0], big5_lines.size() + shift + 1) << shift;
  }
  // Binary bytes after the text: a table of small numbers, random bytes.
  Bytes numbers, noise;
  for (std::uint32_t i = 0; i < 4096; ++i) numbers += Bytes(reinterpret_cast<const char*>(&i), 4);
  std::uint32_t x = 1;
  for (int i = 0; i < 16384; ++i) noise += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  for (const Bytes& text : {gbk_lines + numbers, big5_lines + numbers + big5_lines, gbk_lines + noise,
                            sjis_lines + numbers, sjis_lines + noise + sjis_lines}) {
    for (Encoding source : kPages) {
      const Judgement j = Judge(Fed(text, 4099), source, true);
      EXPECT_EQ(j.likely, Encoding::kBinary) << EncodingName(source) << " " << EncodingName(j.likely);
      EXPECT_TRUE(j.refused);
    }
  }
  // Text that holds control bytes is not: a formatted manual page's bold
  // letters (each followed by a backspace and itself again), fields kept
  // apart with 0x1F.
  const Bytes bold = "N\bNA\bAM\bME\bE  T\bTH\bHE\bE  B\bBO\bOL\bLD\bD\n";
  const Bytes fields = "msgid\x1F" "one " + gbk;
  EXPECT_FALSE(JudgeText(gbk_lines + Repeat(bold, 8192) + gbk_lines, Encoding::kGbk).refused);
  EXPECT_FALSE(JudgeText(gbk_lines + Repeat(fields, 8192), Encoding::kGbk).refused);
  // BIG5 text whose trails and leads, read one byte off, are Hong Kong codes
  // (FB A5): it settles between a lead and its trail for one of the ASCII
  // prefixes, and the scan takes up the walk there.
  for (const char* prefix : {"", "x", "xy", "xyz"}) {
    const Bytes off = prefix + Repeat(B("\xA6\xFB\xA5\xCE\xA6\xFB\xA4\xA4\xA5\xCE\n"), 1 << 20);
    const Judgement j = Judge(Fed(off, 65536), Encoding::kBig5, true);
    EXPECT_FALSE(j.refused) << prefix;
    EXPECT_EQ(j.hkscs_seen, 0) << prefix;
  }
  // Hong Kong codes with leads a BIG5 trail may have, in the part of a line
  // that the walk passes over (the line is not UTF-8 from its first byte).
  const Bytes hk = big5_lines + inside(big5, "\xFA\x41") + inside(big5, "\xC8\xFB") + big5_lines;
  for (std::size_t piece : {std::size_t{65536}, std::size_t{63}}) {
    const Judgement j = Judge(Fed(hk, piece), Encoding::kBig5, true);
    EXPECT_EQ(j.hkscs_seen, 2) << piece;
    EXPECT_EQ(j.likely, Encoding::kBig5Hkscs) << piece;
    EXPECT_EQ(j.first_hkscs[0], big5_lines.size() + 8) << piece;
    EXPECT_EQ(j.first_hkscs[1], big5_lines.size() + big5.size() + 2 + 8) << piece;
  }
  // Real Shift-JIS, cut anywhere (in a character, too) and fed in pieces
  // of any size: never refused.
  const Bytes japanese = Lines(sjis, 2000) + Lines(B(kSjisKanaLine), 300) + Lines(sjis, 2000);
  for (std::size_t cut = japanese.size() - 200; cut < japanese.size(); cut += 7) {
    for (std::size_t piece : {std::size_t{61}, std::size_t{4096}, std::size_t{65537}}) {
      const Judgement j = Judge(Fed(japanese.substr(0, cut), piece), Encoding::kSjis, true);
      EXPECT_FALSE(j.refused) << cut << " " << piece << " " << EncodingName(j.instead);
    }
  }
}

// The scan of a settled text has a kernel for SSE2, AVX2 and AVX-512 (and
// one without SIMD): each judges alike, as far as the processor has them.
TEST(JudgeReadings, EveryKernelOfTheScanJudgesAlike) {
  const Bytes gbk = B(kGbkLine);
  const Bytes big5 = B(kBig5Line);
  const Bytes utf8 = B(kUtf8Line);
  const Bytes tails[] = {
      "",
      Lines(utf8, 2),
      Lines(big5, 3),
      " \xC2\xA9 2026 " + gbk,
      "id \x81" "9\xEE" "9" + gbk,
      "ab \xFA\x41\xC8\xFB" + big5,
      gbk.substr(0, 10) + B("\xE2\x80\x9C") + gbk.substr(10),
      Bytes(8192, '\x01'),
      Lines(B("\xE6\x9D\xA1s \xE6\x9D\xA1t\n"), 2),
  };
  std::vector<Bytes> texts;
  for (const Bytes& page : {Lines(gbk, 3000), Lines(big5, 3000), Lines(B(kSjisLine), 3000)})
    for (const Bytes& tail : tails) texts.push_back(page + tail + page.substr(0, 4000));
  texts.push_back(Lines(B(kSjisLine), 3000) + Lines(B(kSjisKanaLine), 50) + " \xC2\xB0 ");
  std::uint32_t x = 7;
  Bytes noise;
  for (int i = 0; i < 65536; ++i) noise += static_cast<char>((x = x * 1103515245u + 12345u) >> 24 | 0x80);
  texts.push_back(Lines(gbk, 3000) + noise);
  for (const Bytes& text : texts) {
    const JudgeState all = Fed(text, 4099);
    for (unsigned kernels : {~kAvx512Feature, ~(kAvx512Feature | kAvx2Feature), 0u}) {
      LimitSettledScan(kernels);
      const JudgeState fewer = Fed(text, 4099);
      LimitSettledScan(~0u);
      for (int r = 0; r < kJudgeSources; ++r) EXPECT_EQ(all.cost[r], fewer.cost[r]) << kernels;
      EXPECT_EQ(all.lines, fewer.lines) << kernels;
      for (Encoding source : kPages) {
        const Judgement a = Judge(all, source, true);
        const Judgement b = Judge(fewer, source, true);
        EXPECT_EQ(a.likely, b.likely) << kernels;
        EXPECT_EQ(a.refused, b.refused) << kernels;
        EXPECT_EQ(a.instead, b.instead) << kernels;
        EXPECT_EQ(a.change_offset, b.change_offset) << kernels;
        EXPECT_EQ(a.first_four_byte, b.first_four_byte) << kernels;
        EXPECT_EQ(a.hkscs_seen, b.hkscs_seen) << kernels;
        EXPECT_EQ(a.first_hkscs[0], b.first_hkscs[0]) << kernels;
      }
    }
  }
}

// An endless input: a caller that reports stops after the bound, or as soon
// as the text is plainly binary.
TEST(JudgeReadings, WantsNoMoreOfAnEndlessInput) {
  JudgeState zeros;
  StartJudgement(zeros);
  const Bytes block(65536, '\0');
  int blocks = 0;
  while (JudgementWantsMore(zeros) && blocks < 1000) {
    FeedJudgement(zeros, reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
    ++blocks;
  }
  EXPECT_LE(blocks, 2);
  EXPECT_EQ(Judge(zeros, Encoding::kGbk, false).likely, Encoding::kBinary);

  JudgeState yes;
  StartJudgement(yes);
  const Bytes lines = Repeat("y\n", 65536);
  blocks = 0;
  while (JudgementWantsMore(yes) && blocks < 1000) {
    FeedJudgement(yes, reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size());
    ++blocks;
  }
  EXPECT_EQ(yes.offset, kJudgeReadBound);
  const Judgement j = Judge(yes, Encoding::kGbk, false);
  EXPECT_TRUE(j.bounded);
  EXPECT_EQ(j.likely, Encoding::kAscii);
  EXPECT_FALSE(Judge(yes, Encoding::kGbk, true).bounded);
}

}  // namespace
}  // namespace varnu::cli

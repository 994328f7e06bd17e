/*
 * Builds the text the command shows about itself: a fixed head, a list of modes put together at
 * run time, and a fixed tail, joined in that order. The list takes its names and summaries from
 * ModeName, ModeSummary and PhraseModes, so a renamed mode shows up there without an edit here,
 * while the two fixed pieces are literals to be kept in step by hand. Nothing is printed or
 * cached: each call returns a new std::string that the caller owns, and the calls depend on no
 * order.
 */
#include "cli/help.h"

#include <cstdio>

#include "cli/args.h"

namespace varnu::cli {

namespace {

// The last sentence ends in a colon because HelpText puts the mode list right after it; text added
// at the end would come between the two. The chain rule it states, with numbers: 2,6 meets, since
// mode 2 writes GBK and mode 6 reads it, but 1,6 does not, since mode 1 writes BIG5. Neighbouring
// literals are joined with nothing between them, so a piece that lacks its \n runs into the next
// line.
constexpr const char* kUsageHead =
    "Usage: varnu MODE [FILE...]\n"
    "       varnu MODE -o OUT [FILE...]\n"
    "       varnu MODE --in-place FILE...\n"
    "       varnu -f FROM -t TO [-o OUT | --in-place] [FILE...]\n"
    "       varnu --check MODE [FILE...]\n"
    "       varnu --detect [FILE...]\n"
    "       varnu --utf8 MODE [-o OUT | --in-place] [FILE...]\n"
    "       varnu --list | --help | --version\n"
    "\n"
    "Converts double-byte text between GBK (code page 936), BIG5 (code page 950)\n"
    "and Shift-JIS (code page 932), or between traditional and simplified\n"
    "characters inside GBK. The bytes keep their number: each character is\n"
    "rewritten by one of the same length. With no FILE, or when FILE is -, reads\n"
    "standard input. Several files are converted one after the other, each as a\n"
    "text of its own, and written out in order.\n"
    "\n"
    "MODE is a number from 1 to 7 or its name, in any letter case, or a phrase\n"
    "conversion, or several of them separated by commas, applied in order (the\n"
    "bytes of a pipe of varnu commands); each mode must read the code page the\n"
    "one before it writes:\n";

// The leading \n makes the blank line after the mode list. Option descriptions start after 21
// characters; --backup[=SUFFIX] is too long for that, so its description begins on the next line.
// The percent sign in "3.4 % of" is harmless while the text is joined with + and handled as data;
// as a printf format, "% o" would be read as a conversion. Numbers repeated from the code, such as
// the first MiB (kSampleBytes) and the code page each mode reads, are not checked by the compiler,
// so a change there needs one here.
constexpr const char* kUsageTail =
    "\n"
    "For traditional BIG5 text from simplified GBK use 4,1: mode 1 alone keeps\n"
    "every character that BIG5 also holds under its own code, so 114 simplified\n"
    "characters (U+540E, U+673A, U+51E0, U+5E72 and more; 3.4 % of the hanzi of\n"
    "real simplified text) stay simplified.\n"
    "\n"
    "Options:\n"
    "  -o, --output OUT   write to OUT instead of standard output; OUT is\n"
    "                     replaced only once the conversion is complete;\n"
    "                     -o - is standard output\n"
    "  -u, --utf8 MODE    the text is UTF-8: mode 3 or 4, a phrase conversion,\n"
    "                     or a chain of them, on each character that GBK\n"
    "                     holds, which keeps its three bytes; every other byte\n"
    "                     stays as it is; MODE is given here and every operand\n"
    "                     is a FILE\n"
    "  -f, --from FROM    with -t, name the code pages instead of MODE, as iconv\n"
    "  -t, --to TO        does: GBK (CP936, GB2312), BIG5 (CP950), SHIFT_JIS\n"
    "                     (SJIS, CP932, WINDOWS-31J); GBK to BIG5 is mode 1,\n"
    "                     BIG5 to GBK 2, GBK to Shift-JIS 6, Shift-JIS to GBK\n"
    "                     7, BIG5 to Shift-JIS 2,6, Shift-JIS to BIG5 7,1\n"
    "  -i, --in-place     convert each FILE where it stands, overwriting it\n"
    "                     (-i is not the input file, as in some converters)\n"
    "      --check        convert nothing: for each FILE, count its units, what\n"
    "                     MODE does to them and those that are no codes of the\n"
    "                     code page MODE reads, with the line:column of the first,\n"
    "                     the characters phrases decide otherwise than modes 3\n"
    "                     and 4 would, and the input check's verdict\n"
    "  -r, --recursive    with --in-place, convert every regular file under each\n"
    "                     FILE that is a folder (symbolic links not followed);\n"
    "                     the files not converted are listed at the end\n"
    "      --strict       fail (status 1) where a unit would become the filler,\n"
    "                     \"??\" or \"?\", naming the first; with -o and\n"
    "                     --in-place nothing of that file is written\n"
    "      --backup[=SUFFIX]\n"
    "                     with --in-place, keep the original as FILE plus\n"
    "                     SUFFIX (default ~)\n"
    "      --detect       convert nothing: for each FILE, the encoding it most\n"
    "                     likely is in, how sure that is, and the modes that\n"
    "                     read it\n"
    "      --force        convert a file that the input check refuses, and run\n"
    "                     a chain whose code pages do not meet\n"
    "  -j, --jobs N       convert with N threads (0: one per core; default 1)\n"
    "  -l, --list         list the modes\n"
    "  -h, --help         show this help\n"
    "  -V, --version      show the version\n"
    "\n"
    "The input check: varnu judges every text it converts, as it reads it,\n"
    "weighing the readings you may have meant: the code page the (first) mode\n"
    "reads (GBK for modes 1, 3, 4 and 6, BIG5 for 2 and 5, Shift-JIS for 7),\n"
    "UTF-8, UTF-16 and the other two code pages, by byte-order marks, by how\n"
    "many of its bytes of 0x80 or more form UTF-8, and by how common the\n"
    "characters of each reading are in real text. It refuses a text when\n"
    "another reading is clearly the better one, and a short text unless its\n"
    "own reading is. A text refused is an input that failed: with -o and\n"
    "--in-place nothing of it is written, even when the refusal comes late;\n"
    "to standard output, bytes below 0x80 go out at once and the rest waits\n"
    "for the judgement. --detect shows what it finds. With --utf8 the check\n"
    "refuses a file whose first MiB is not well-formed UTF-8, and --check\n"
    "counts the characters MODE changes and the ill-formed sequences, with the\n"
    "line:column of the first.\n"
    "\n"
    "What the modes remap besides the characters themselves (see README and\n"
    "tables/REMAPPINGS.md):\n"
    "  mode 1: what BIG5 lacks (Cyrillic, pinyin letters, circled and bracketed\n"
    "    numbers, small Roman numerals and more) becomes the ideographic space\n"
    "    0xA140; full-width ! . : ; ? become BIG5's small forms, full-width [ ]\n"
    "    become tortoise-shell brackets, <= >= the forms with a level bar\n"
    "  mode 2: BIG5 0xC6A1-0xC7FC (kana, Cyrillic, circled numbers) and box\n"
    "    drawing 0xF9FA-0xF9FD keep their bytes; tortoise-shell brackets become\n"
    "    full-width [ ]\n"
    "  mode 3: corner brackets become quotation marks (U+300C U+300D to U+2018\n"
    "    U+2019, U+300E U+300F to U+201C U+201D); small forms of punctuation\n"
    "    become full-width ones; mode 5 does as mode 2, then as mode 3\n"
    "  mode 4: quotation marks become corner brackets, the other way round\n"
    "  mode 6: what Shift-JIS lacks (box drawing, pinyin letters, circled\n"
    "    numbers) becomes \"??\"; a byte of 0x80 or more before a byte below 0x40\n"
    "    or 0x7F (a line feed after half a character) becomes one \"?\", and that\n"
    "    byte stays; double quotation marks become corner brackets; the\n"
    "    full-width comma becomes the ideographic comma, that one the middle dot\n"
    "  mode 7: 0x8140 becomes 0xA3A0; corner brackets become quotation marks;\n"
    "    what GBK lacks and unassigned codes become 0xA1A1; half-width katakana\n"
    "    and stray bytes of 0x80 or more become \"?\"\n"
    "  Every mode leaves a unit it cannot convert as it is unless said here,\n"
    "  and a lone lead byte at the end of a text too.\n"
    "\n"
    "A byte 0x00 ends a text, as it ends the string given to Varnu: what follows\n"
    "it is converted as a new text, and the 0x00 is copied through.\n"
    "\n"
    "With -o and --in-place the output is written to a new file in the target's\n"
    "folder (on Linux an unnamed one, so that even a killed run leaves nothing\n"
    "behind), flushed to disk and renamed over the target; the target keeps its\n"
    "permissions, and its owner where that is permitted. If anything fails (an\n"
    "input that cannot be read or is refused, a full disk, a signal), the target\n"
    "keeps its old content and the new file is removed. -o to a device or pipe\n"
    "writes to it directly, and -o to a name of a descriptor (-, /dev/stdout,\n"
    "/dev/stderr, /dev/fd/N, /proc/self/fd/N) through that descriptor, after\n"
    "what is there already.\n"
    "--in-place converts regular files only, each once however often it is\n"
    "named (a later name is skipped with a note). The file is replaced by a new\n"
    "one: its other hard links keep the old content, and extended attributes\n"
    "and ACLs are not copied. A file that changes while it is converted is left\n"
    "as it was (status 1). --backup keeps the original beside it, as a hard\n"
    "link or else a copy, replacing an older backup; a failure leaves none.\n"
    "\n"
    "Examples:\n"
    "  varnu GBKToBIG5 -o letter.big5 letter.gbk\n"
    "  varnu 4,1 -o notes.big5 notes.gbk\n"
    "  varnu --check 1 notes.gbk\n"
    "  varnu --detect notes.txt\n"
    "  varnu --strict 6 -o notes.sjis notes.gbk\n"
    "  varnu --utf8 3 -o notes.simplified.txt notes.txt\n"
    "\n"
    "Exit status: 0 on success, 1 if a file could not be read or written or\n"
    "was refused (other files are still converted to standard output or in\n"
    "place), 2 for a bad command line. With --check: 0 when every unit of every\n"
    "file is a code of the code page (with --utf8: every sequence is well-formed\n"
    "UTF-8) and no file would be refused, 1 otherwise. With --detect: 0, or 1\n"
    "when a file cannot be read.\n";

}  // namespace

// Gives the numbered modes first, then a paragraph on phrase conversions and one line for each of
// them. The result ends in a newline, which HelpText relies on when it appends the tail.
std::string ModeList() {
  std::string list;
  // Both loops reuse this buffer. An entry may take 159 bytes plus the terminator; snprintf cuts a
  // longer one, and the cut takes the final \n with it, so the next entry would continue on the
  // same line. Summaries have to stay short enough for that.
  char line[160];
  // The bound is written out, and the usage head says "a number from 1 to 7" as well; a new
  // numbered mode needs both changed, or it is missing from the list.
  for (int mode = 1; mode <= 7; ++mode) {
    // The summary starts after 17 characters: two spaces, one digit, two spaces, ten for the name
    // and two more. A name of nine letters gets one space of padding. %-10s is a minimum width, so
    // a longer name is printed whole and pushes its summary to the right, and a mode number of two
    // digits would shift its line by one.
    std::snprintf(line, sizeof line, "  %d  %-10s  %s\n", mode, ModeName(mode), ModeSummary(mode));
    list += line;
  }
  // Appended straight to the string, because the paragraph is longer than the 160-byte buffer. The
  // Chinese examples are ordinary characters in the literal, so the bytes shown depend on the
  // encoding the compiler assumes for the source and for its strings.
  list += "Phrase conversions, which read and write GBK (UTF-8 with --utf8) and keep\n"
          "every length; they choose by the words around a character (头发 頭髮,\n"
          "发展 發展; 皇后 stays, 后来 後來), as OpenCC does:\n";
  // These modes come from PhraseModes instead of a fixed range, so the list follows what that call
  // returns, in its order.
  for (std::int32_t mode : PhraseModes()) {
    // Five spaces stand where a numbered mode has its margin and digit (2 + 1 + 2), so names and
    // summaries line up with the lines above. No number is shown, as the usage text has users give
    // a phrase conversion by name.
    std::snprintf(line, sizeof line, "     %-10s  %s\n", ModeName(mode), ModeSummary(mode));
    list += line;
  }
  return list;
}

// ModeList returns a std::string, and that is what makes both + signs work: two const char*
// pointers cannot be added, so the fixed pieces cannot be joined to each other first. Each piece
// is read up to its terminator, so a \0 inside a literal would cut the text there.
std::string HelpText() { return kUsageHead + ModeList() + kUsageTail; }

}  // namespace varnu::cli

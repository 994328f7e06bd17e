/* Varnu: in-place conversion of zero-terminated double-byte text between
 * GBK (code page 936), BIG5 (code page 950) and Shift-JIS (code page 932),
 * and between traditional and simplified characters in GBK or UTF-8, one
 * character at a time (GBKCToS, GBKSToC) or by phrases (VarnuPhrases).
 *
 * A conversion in place never changes the byte length of the string: every
 * unit is overwritten by a unit of the same length, and nothing at or after
 * the terminator is read or written. Only VarnuPhrasesTo and
 * VarnuPhrasesUtf8To, which write to another buffer, give another length
 * where a phrase's target has one. */
#ifndef VARNU_H
#define VARNU_H

#include <stddef.h>
#include <stdint.h>

/* The library's version; the build takes its project version from here. */
#define VARNU_VERSION_MAJOR 1
#define VARNU_VERSION_MINOR 0
#define VARNU_VERSION_PATCH 0
#define VARNU_VERSION_STRING "1.0.0"

/* Calling conventions. On 32-bit Windows the exports Varnu and GetNewInf,
 * the notification entry and the host's callback use the Windows API
 * convention (stdcall: the callee removes its arguments), so that any
 * language that loads DLLs can call them; the command function of the
 * command table uses the C convention (cdecl: the caller removes them).
 * Everywhere else every function uses the platform's C convention. */
#if defined(_WIN32) && !defined(_WIN64)
#define VARNU_CALL __stdcall
#define VARNU_CDECL __cdecl
#else
#define VARNU_CALL
#define VARNU_CDECL
#endif

#if defined(_WIN32)
#define VARNU_API /* exported by name through the module-definition file */
#elif defined(__GNUC__)
#define VARNU_API __attribute__((visibility("default")))
#else
#define VARNU_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The conversion modes, as the mode argument of Varnu.
 *
 * Every mode: a byte below 0x80 is a character of its own and never changes;
 * a byte of 0x80 or more takes the next byte with it as one unit, whatever
 * that byte is, but where GBK is read (GBKToBIG5, GBKCToS, GBKSToC,
 * GBKToSJIS, the GBKCToS pass of BIG5ToGBKS) the byte 0x80, code page 936's
 * euro sign, is a character of its own too: it never changes, and the next
 * byte begins a unit afresh. A lone byte of 0x80 or more just before the
 * terminator is left as it is. What happens to a unit the mode cannot
 * convert:
 *
 * GBKToBIG5: a GBK character that BIG5 lacks (Cyrillic and pinyin letters,
 *   circled and bracketed numbers, small Roman numerals, a few hanzi and
 *   symbols), an unassigned or user-defined code, becomes BIG5's ideographic
 *   space 0xA140. A character that BIG5 also holds keeps its own code, so
 *   simplified characters that BIG5 has (U+540E, U+673A, U+51E0 and 111
 *   more) stay simplified: VarnuPhrases with VarnuS2t, then VarnuChainForms
 *   and GBKToBIG5, gives traditional text (GBKSToC first, character by
 *   character, also does, with more fillers). A pair that is no GBK code (trail below 0x40, 0x7F or 0xFF; lead
 *   0xFF) stays as it is.
 * BIG5ToGBK: a unit without a GBK counterpart stays as it is, bytes and all
 *   (BIG5 0xC6A1-0xC7FC and 0xF9FA-0xF9FD then read as other characters in
 *   GBK), as does a pair that is no BIG5 code.
 * GBKCToS, GBKSToC: a character without another form, and anything that is
 *   no character, stays as it is.
 * BIG5ToGBKS: BIG5ToGBK, then GBKCToS over the result (BIG5ToGBK takes a
 *   byte 0x80 as a lead, GBKCToS as a character of its own).
 * GBKToSJIS: a unit without a Shift-JIS code, through its own, Japanese or
 *   traditional form, becomes "??", also a pair that is no GBK code (its
 *   second byte taken into the "??", a letter too), except that a second
 *   byte below 0x40 (a line feed, a space, a digit) or 0x7F stays as it is
 *   and only the byte before it becomes "?".
 * SJISToGBK: a well-formed Shift-JIS code that GBK lacks, or that is
 *   unassigned, becomes GBK's ideographic space 0xA1A1; a byte of 0x80 or
 *   more that begins no well-formed code (half-width katakana among them)
 *   becomes one "?", and the byte after it is read as a character of its own.
 *
 * Punctuation that the tables remap: GBKToBIG5 turns full-width ! . : ; ?
 * into BIG5's small forms; GBKCToS turns corner brackets into quotation
 * marks and GBKSToC back; GBKToSJIS turns double quotation marks into corner
 * brackets, SJISToGBK corner brackets into quotation marks. SJISToGBK writes
 * the ideographic space 0x8140 as GBK's 0xA1A1 (earlier builds wrote 0xA3A0,
 * which GBKToSJIS still reads as 0x8140). Every remapped unit of every mode
 * is listed in tables/REMAPPINGS.md. */
#ifndef VARNU_NO_PLAIN_MODE_NAMES
enum VarnuMode {
  GBKToBIG5 = 1,  /* GBK to BIG5; simplified ones that BIG5 holds stay: use s2t,1 */
  BIG5ToGBK = 2,  /* BIG5 to GBK, characters keep their form */
  GBKCToS = 3,    /* traditional to simplified characters, inside GBK */
  GBKSToC = 4,    /* simplified to traditional characters, inside GBK */
  BIG5ToGBKS = 5, /* BIG5 to GBK with simplified characters */
  GBKToSJIS = 6,  /* GBK to Shift-JIS; what has no code becomes "??" */
  SJISToGBK = 7   /* Shift-JIS to GBK; a stray byte of 0x80 or more becomes "?" */
};
#endif

/* The same modes with the library's prefix, for callers whose own names
 * collide with the plain ones: they define VARNU_NO_PLAIN_MODE_NAMES before
 * including this header and get only these. */
enum VarnuPrefixedMode {
  VarnuGBKToBIG5 = 1,
  VarnuBIG5ToGBK = 2,
  VarnuGBKCToS = 3,
  VarnuGBKSToC = 4,
  VarnuBIG5ToGBKS = 5,
  VarnuGBKToSJIS = 6,
  VarnuSJISToGBK = 7
};

/* Converts the zero-terminated string `text` in place.
 * Returns 0 when `mode` is outside 1..7 (the text is then neither read nor
 * written, even when it is null), and 1 otherwise. A null `text` with a valid
 * mode returns 1 and does nothing. Units that a mode cannot convert are left
 * unchanged, replaced by a filler, or marked with question marks; none of this
 * is reported. Safe to call from any thread on distinct buffers. */
VARNU_API int32_t VARNU_CALL Varnu(unsigned char* text, int32_t mode);

/* Modes 3 (GBKCToS) and 4 (GBKSToC) on a zero-terminated UTF-8 string, in
 * place: a character changes exactly when its CP936 code is changed by the
 * mode, and becomes the character of the code the mode writes. Every such
 * pair joins two characters of three UTF-8 bytes, so the length never
 * changes. Every other byte stays: ASCII, characters that GBK lacks, four-byte
 * sequences and ill-formed UTF-8 (a stray continuation byte, a truncated or
 * overlong sequence, an encoded surrogate). Nothing at or after the
 * terminator is read or written. Returns 0 for any other mode (the text is
 * then neither read nor written), and 1 otherwise, also for a null `text`.
 * The 32-bit DLL varnu.vlb does not export it; the 64-bit varnu.dll does. */
VARNU_API int32_t VARNU_CALL VarnuUtf8(unsigned char* text, int32_t mode);

/* The library's version, VARNU_VERSION_STRING of the header it was built
 * with ("1.0.0"): a caller compares it with the header it was compiled
 * against. The 32-bit DLL varnu.vlb does not export it; the 64-bit varnu.dll
 * does. */
VARNU_API const char* VARNU_CALL VarnuVersion(void);

/* Varnu and VarnuUtf8 over `length` bytes of `text` in which every NUL ends
 * a text: each text converts exactly as its own call would convert it, and
 * the NULs stay. The last text may end at `length` without a NUL (a lone
 * byte of 0x80 or more at the very end then stays, as before a terminator);
 * text[length] and beyond are neither read nor written. Nothing is
 * allocated and no state is kept. Returns 0 for a mode the one-text
 * function refuses (the text is then neither read nor written), and 1
 * otherwise, also for a null `text`. The 32-bit DLL varnu.vlb exports
 * neither; the 64-bit varnu.dll exports both. */
VARNU_API int32_t VARNU_CALL VarnuBuffer(unsigned char* text, size_t length, int32_t mode);
VARNU_API int32_t VARNU_CALL VarnuUtf8Buffer(unsigned char* text, size_t length, int32_t mode);

/* The host interface, on 32-bit targets only (i686 Windows and i686 Linux):
 * its records and argument cells hold pointers in 4-byte fields, so 64-bit
 * libraries leave it out.
 *
 * GetNewInf returns the address of the library's descriptor, the same on
 * every call: constant records laid out byte for byte, every field 4 bytes
 * wide (a constant's value is an 8-byte double). From it a host reads the
 * command ConvertChar, its parameters, the seven mode constants, the command
 * function table (offset 108) and the notification entry (offset 120).
 *
 * The host hands over its callback by calling the notification entry with
 * message 1 and the callback's address as the first value; any other message
 * returns -1 and changes nothing. The library asks the callback for memory
 * with message 2024, the size in bytes and 0; the host answers with a block's
 * address, or 0 for none. The command function takes the result cell, a value
 * it does not read, and the argument cells (text, then mode); it writes the
 * address of a converted copy of the text, held in host memory, into the
 * result cell (null when there is no copy) and returns Varnu's result. */
#if UINTPTR_MAX == 0xFFFFFFFFu
#define VARNU_HAS_HOST_INTERFACE 1

/* An argument or result of a command: the value is in the first 4 bytes;
 * the library neither reads nor writes the other 8. */
typedef struct VarnuArgumentCell {
  uint32_t value;
  uint32_t unused[2];
} VarnuArgumentCell;

typedef uint32_t(VARNU_CALL* VarnuHostCallback)(uint32_t message, uint32_t first, uint32_t second);
typedef int32_t(VARNU_CALL* VarnuNotificationEntry)(uint32_t message, uint32_t first, uint32_t second);
typedef int32_t(VARNU_CDECL* VarnuCommandFunction)(VarnuArgumentCell* result, uint32_t unused,
                                                   const VarnuArgumentCell* arguments);

VARNU_API const void* VARNU_CALL GetNewInf(void);
#endif

/* Phrase-level traditional/simplified conversion, as OpenCC converts, in
 * place: the conversions are named as OpenCC names its configurations.
 * OpenCC's normalization of compatibility ideographs comes first; then at
 * each position the longest phrase of OpenCC's dictionaries wins and is
 * written, else the character alone, so that 头发 becomes 頭髮 and 发展 發展.
 * s2tw, s2hk and s2twp (by the phrases of s2t) and tw2s, hk2s and tw2sp (by
 * those of t2s) cut the text into OpenCC's segments first, and each step of
 * the chain converts inside each segment. A whole ideographic description
 * sequence (U+2FF0..U+2FFF and its operands) stays. What does not fit in
 * place keeps the length: a phrase whose target has another number of
 * characters or bytes, or a character the encoding lacks, is passed over for
 * the longest phrase that fits, else the characters alone; a character whose
 * own target does not fit stays. */
enum VarnuConversion {
  VarnuS2t = 1,  /* simplified to traditional (OpenCC's s2t) */
  VarnuT2s = 2,  /* traditional to simplified (OpenCC's t2s) */
  VarnuS2tw = 3, /* s2t, then Taiwan's variant forms (OpenCC's s2tw) */
  VarnuTw2s = 4, /* Taiwan's variant forms back, then t2s (OpenCC's tw2s) */
  VarnuS2hk = 5, /* s2t, then Hong Kong's variant forms (OpenCC's s2hk) */
  VarnuHk2s = 6,  /* Hong Kong's variant forms back, then t2s (OpenCC's hk2s) */
  VarnuS2twp = 7, /* s2t, then Taiwan's words and variant forms (OpenCC's s2twp) */
  VarnuTw2sp = 8, /* Taiwan's words and variant forms back, then t2s (OpenCC's tw2sp) */
  VarnuT2tw = 9,  /* traditional to Taiwan's variant forms (OpenCC's t2tw) */
  VarnuTw2t = 10, /* Taiwan's variant forms back to traditional (OpenCC's tw2t) */
  VarnuT2hk = 11, /* traditional to Hong Kong's variant forms (OpenCC's t2hk) */
  VarnuHk2t = 12, /* Hong Kong's variant forms back to traditional (OpenCC's hk2t) */
  VarnuT2jp = 13, /* traditional (old) kanji to Japan's new forms (OpenCC's t2jp) */
  VarnuJp2t = 14  /* Japan's new kanji forms to the old ones (OpenCC's jp2t) */
};

/* Converts the zero-terminated GBK (code page 936) string `text` in place by
 * `conversion`. Units are found as by Varnu in GBK: a byte below 0x80 is a
 * character, and so is 0x80 (the euro sign), a byte of 0x81 or more takes
 * the next byte with it, a lone one before the terminator stays; a pair that is no GBK character stays and no
 * phrase crosses it. Nothing is allocated, no state is kept, and nothing at
 * or after the terminator is read or written. Returns 0 for an unknown
 * `conversion` (the text is then neither read nor written), and 1 otherwise,
 * also for a null `text`. The 32-bit DLL varnu.vlb does not export it; the
 * 64-bit varnu.dll does. */
VARNU_API int32_t VARNU_CALL VarnuPhrases(unsigned char* text, int32_t conversion);

/* VarnuPhrases on a zero-terminated UTF-8 string: ill-formed bytes and
 * characters outside the dictionaries stay, and no phrase crosses an
 * ill-formed byte. */
VARNU_API int32_t VARNU_CALL VarnuPhrasesUtf8(unsigned char* text, int32_t conversion);

/* VarnuPhrases and VarnuPhrasesUtf8 over `length` bytes of `text` in which
 * every NUL ends a text: each text converts exactly as its own call would,
 * and the NULs stay. text[length] and beyond are neither read nor written.
 * The last text may end at `length` without a NUL; it then converts exactly
 * as its own call would when a space, a tab or a line end stands within its
 * last 16 KiB (no phrase holds one); without one there, it converts as two
 * pieces split between characters at most 16 KiB from its end. Nothing is
 * allocated. Returns 0 for an unknown `conversion` (the text is then neither
 * read nor written), and 1 otherwise, also for a null `text`. The 32-bit DLL
 * varnu.vlb exports neither; the 64-bit varnu.dll exports both. */
VARNU_API int32_t VARNU_CALL VarnuPhrasesBuffer(unsigned char* text, size_t length, int32_t conversion);
VARNU_API int32_t VARNU_CALL VarnuPhrasesUtf8Buffer(unsigned char* text, size_t length, int32_t conversion);

/* The step that a chain runs between a phrase conversion and GBKToBIG5 or
 * GBKToSJIS, over `length` bytes of GBK text in place: each character that
 * `mode` would turn into its filler (GBKToBIG5: 0xA140, BIG5's ideographic
 * space) or "??" (GBKToSJIS) becomes its form that the mode holds, from
 * OpenCC's variant dictionaries: for GBKToBIG5 its Taiwan form, else its
 * Hong Kong form (U+7232 to
 * U+70BA, U+5553 to U+555F, U+7FA3 to U+7FA4), for GBKToSJIS its Japanese
 * form (U+9304 to U+9332, U+5167 to U+5185); tables/REMAPPINGS.md lists
 * them. Every other unit stays. Units are found as GBK is read: a byte below
 * 0x81 is a character, a byte of 0x81 or more takes the next byte with it
 * unless that is a NUL or text[length]. Nothing at text[length] or beyond is
 * read or written, and nothing is allocated. Returns 0 for any other mode
 * (the text is then neither read nor written), and 1 otherwise, also for a
 * null `text`. The 32-bit DLL varnu.vlb does not export it; the 64-bit
 * varnu.dll does. */
VARNU_API int32_t VARNU_CALL VarnuChainForms(unsigned char* text, size_t length, int32_t mode);

/* The phrase conversions as OpenCC writes them, also where a target has
 * another length (s2twp: 用户 becomes 使用者, 算法 演算法; tw2sp: 輝達
 * becomes 英伟达), out of place: reads in[0, length) and writes the answer
 * to out[0, capacity). Every byte of the input is text (no terminator is
 * looked for), but a NUL ends a text as in VarnuBuffer: what lies between
 * NULs converts on its own. Returns the length of the whole answer in
 * bytes; when that exceeds `capacity`, only the first `capacity` bytes are
 * written and the caller calls again with room for the returned length.
 * Returns -1 for an unknown `conversion` (nothing is then written). `in`
 * and `out` must not overlap; a null `in` reads as empty, a null `out` as
 * no room. Nothing is allocated and no state is kept.
 *
 * VarnuPhrasesTo reads and writes GBK: a phrase or character whose target
 * GBK lacks is passed over for the next that GBK holds, as OpenCC would
 * choose among those alone, else the character stays; a pair that is no GBK
 * character stays and no phrase crosses it. VarnuPhrasesUtf8To reads and
 * writes UTF-8: every target fits; ill-formed bytes stay and no phrase or
 * ideographic description sequence crosses them. The 32-bit DLL varnu.vlb
 * exports neither; the 64-bit varnu.dll exports both. */
VARNU_API int64_t VARNU_CALL VarnuPhrasesTo(const unsigned char* in, size_t length, unsigned char* out,
                                            size_t capacity, int32_t conversion);
VARNU_API int64_t VARNU_CALL VarnuPhrasesUtf8To(const unsigned char* in, size_t length, unsigned char* out,
                                                size_t capacity, int32_t conversion);

#ifdef __cplusplus
}

/* C++: text held as char converts without a cast. A template for char
 * alone, so that a null pointer (nullptr, NULL, 0) still calls the C function. */
extern "C++" {
template <typename Char> struct VarnuCharText {};
template <> struct VarnuCharText<char> { typedef int32_t Result; };
template <typename Char>
inline typename VarnuCharText<Char>::Result Varnu(Char* text, int32_t mode) {
  return Varnu(reinterpret_cast<unsigned char*>(text), mode);
}
template <typename Char>
inline typename VarnuCharText<Char>::Result VarnuUtf8(Char* text, int32_t mode) {
  return VarnuUtf8(reinterpret_cast<unsigned char*>(text), mode);
}
}
#endif

#endif /* VARNU_H */

/* Varnu: in-place conversion of zero-terminated double-byte text between
 * GBK (code page 936), BIG5 (code page 950) and Shift-JIS (code page 932),
 * and between traditional and simplified characters inside GBK.
 *
 * A conversion never changes the byte length of the string: every unit is
 * overwritten by a unit of the same length, and nothing at or after the
 * terminator is read or written. */
#ifndef VARNU_H
#define VARNU_H

#include <stdint.h>

/* On 32-bit Windows the library's exports use the Windows API convention
 * (stdcall), so that any language that loads DLLs can call them. Elsewhere
 * the platform's C convention applies. */
#if defined(_WIN32) && !defined(_WIN64)
#define VARNU_CALL __stdcall
#else
#define VARNU_CALL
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

/* The conversion modes, as the mode argument of Varnu. */
enum VarnuMode {
  GBKToBIG5 = 1,  /* GBK to BIG5, simplified characters to traditional ones */
  BIG5ToGBK = 2,  /* BIG5 to GBK, characters keep their form */
  GBKCToS = 3,    /* traditional to simplified characters, inside GBK */
  GBKSToC = 4,    /* simplified to traditional characters, inside GBK */
  BIG5ToGBKS = 5, /* BIG5 to GBK with simplified characters */
  GBKToSJIS = 6,  /* GBK to Shift-JIS; what has no code becomes "??" */
  SJISToGBK = 7   /* Shift-JIS to GBK; a stray byte of 0x80 or more becomes "?" */
};

/* Converts the zero-terminated string `text` in place.
 * Returns 0 when `mode` is outside 1..7 (the text is then neither read nor
 * written, even when it is null), and 1 otherwise. A null `text` with a valid
 * mode returns 1 and does nothing. Units that a mode cannot convert are left
 * unchanged, replaced by a filler, or marked with question marks; none of this
 * is reported. Safe to call from any thread on distinct buffers. */
VARNU_API int32_t VARNU_CALL Varnu(unsigned char* text, int32_t mode);

#ifdef __cplusplus
}
#endif

#endif /* VARNU_H */

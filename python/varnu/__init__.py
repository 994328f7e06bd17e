"""Exact conversion of double-byte text between GBK (code page 936), BIG5
(code page 950) and Shift-JIS (code page 932), and between traditional and
simplified characters inside GBK, through the varnu library.

A conversion never changes the length: every character is rewritten by one
of the same byte length. A byte 0x00 ends a text, as it ends the string given
to the library's Varnu: each text between 0x00 bytes is converted on its own
and the 0x00 bytes stay.

    >>> import varnu
    >>> varnu.convert(b"\\xb9\\xfa", "GBKToBIG5")
    b'\\xb0\\xea'

With utf8=True, modes 3 (GBKCToS) and 4 (GBKSToC) work on UTF-8 text through
the library's VarnuUtf8, and convert() also takes a str:

    >>> varnu.convert("發現", "GBKCToS", utf8=True)
    '发现'

The library is the file that the environment variable VARNU_LIBRARY names,
or else libvarnu.so (varnu.dll, varnu.vlb on Windows) found beside this
package, by the platform's loader, or in the install prefix.
"""
import ctypes

from . import _library

__version__ = "1.0.0"
__all__ = ["convert", "convert_inplace", "mode_number", "MODES"]

#: The seven modes by name, in the library's numbering.
MODES = {
    "GBKToBIG5": 1,   # GBK to BIG5, simplified characters to traditional ones
    "BIG5ToGBK": 2,   # BIG5 to GBK, characters keep their form
    "GBKCToS": 3,     # traditional to simplified characters, inside GBK
    "GBKSToC": 4,     # simplified to traditional characters, inside GBK
    "BIG5ToGBKS": 5,  # BIG5 to GBK with simplified characters
    "GBKToSJIS": 6,   # GBK to Shift-JIS; what has no code becomes "??"
    "SJISToGBK": 7,   # Shift-JIS to GBK; a stray byte of 0x80 or more becomes "?"
}
globals().update(MODES)
__all__ += list(MODES)
_BY_FOLDED_NAME = {name.lower(): number for name, number in MODES.items()}


def mode_number(mode):
    """Returns the number 1 to 7 of `mode`: a number, or a name of MODES in
    any letter case ("GBKToBIG5", "gbktobig5"), or a digit as text.

    Raises ValueError for any other number or name, and TypeError when
    `mode` is neither an int nor a str."""
    if isinstance(mode, bool) or not isinstance(mode, (int, str)):
        raise TypeError("varnu: a mode is an int 1..7 or a name, not %s" % type(mode).__name__)
    if isinstance(mode, str):
        number = int(mode) if len(mode) == 1 and "0" <= mode <= "9" else _BY_FOLDED_NAME.get(mode.lower())
    else:
        number = mode
    if number is None or not 1 <= number <= 7:
        raise ValueError("varnu: invalid mode %r; the modes are 1..7 or %s" % (mode, ", ".join(MODES)))
    return number


#: The modes that work on UTF-8 text (utf8=True).
UTF8_MODES = (3, 4)
__all__.append("UTF8_MODES")


def _byte_view(data, writable):
    if isinstance(data, str):
        raise TypeError("varnu: converts bytes, not str; encode the text first, "
                        "for example text.encode('gbk')")
    view = memoryview(data)  # TypeError for what holds no bytes
    if writable and view.readonly:
        raise TypeError("varnu: convert_inplace needs a writable buffer such as a bytearray, "
                        "not %s; convert() returns a converted copy" % type(data).__name__)
    return view.cast("B") if view.format != "B" or view.ndim != 1 else view


def _utf8_mode(mode):
    """The number of a mode for UTF-8 text: 3 or 4, else ValueError."""
    number = mode_number(mode)
    if number not in UTF8_MODES:
        raise ValueError("varnu: utf8=True converts only with mode 3 (GBKCToS) or 4 (GBKSToC), "
                         "not %r" % (mode,))
    return number


def _run(source, number, utf8=False):
    """Converts the bytes `source` with mode `number` (on UTF-8 text with
    VarnuUtf8 when `utf8`), text by text between 0x00 bytes, and returns the
    result, of the same length."""
    library, path = _library.load()
    function = library.Varnu
    if utf8:
        function = getattr(library, "VarnuUtf8", None)
        if function is None:
            raise OSError("varnu: the library %s has no VarnuUtf8 (the 32-bit varnu.vlb does not "
                          "export it; use libvarnu.so or the 64-bit varnu.dll)" % path)
    size = len(source)
    buffer = ctypes.create_string_buffer(source, size + 1)  # with a terminator
    address = ctypes.addressof(buffer)
    start = 0
    while start < size:
        end = source.find(b"\0", start)
        if end < 0:
            end = size
        if end > start and function(address + start, number) != 1:
            raise RuntimeError("varnu: the library refused mode %d" % number)
        start = end + 1
    return buffer.raw[:size]


def convert(data, mode, utf8=False):
    """Returns a converted copy of `data` (bytes, bytearray or another bytes-like
    object) as bytes of the same length; `data` is not changed.

    `mode` is a number 1 to 7 or a name of MODES. With utf8=True the text is
    UTF-8 and the mode must be 3 (GBKCToS) or 4 (GBKSToC): each character
    that GBK holds changes as the mode changes its GBK code, keeping its
    three bytes, and every other byte stays, ill-formed ones too. Then `data`
    may also be a str, and a str is returned (the length in characters stays
    too). Raises TypeError for a str without utf8=True or anything that holds
    no bytes, ValueError for a bad mode, and OSError when the library cannot
    be loaded or has no VarnuUtf8."""
    if utf8 and isinstance(data, str):
        number = _utf8_mode(mode)
        # surrogatepass: a lone surrogate goes through as it came.
        encoded = data.encode("utf-8", "surrogatepass")
        return _run(encoded, number, utf8=True).decode("utf-8", "surrogatepass")
    if utf8:
        view = _byte_view(data, writable=False)
        return _run(view.tobytes(), _utf8_mode(mode), utf8=True)
    view = _byte_view(data, writable=False)
    number = mode_number(mode)
    return _run(view.tobytes(), number)


def convert_inplace(buffer, mode, utf8=False):
    """Converts the writable bytes-like `buffer` (a bytearray, a writable
    memoryview) in place and returns None.

    `mode` is a number 1 to 7 or a name of MODES; with utf8=True the buffer
    holds UTF-8 text and the mode must be 3 or 4, as for convert(). Raises
    TypeError for bytes or another read-only object and for a str,
    ValueError for a bad mode (the buffer is then unchanged), and OSError
    when the library cannot be loaded or has no VarnuUtf8."""
    view = _byte_view(buffer, writable=True)
    number = _utf8_mode(mode) if utf8 else mode_number(mode)
    view[:] = _run(view.tobytes(), number, utf8=utf8)

"""Exact conversion of double-byte text between GBK (code page 936), BIG5
(code page 950) and Shift-JIS (code page 932), and between traditional and
simplified characters in GBK or UTF-8, one character at a time (modes 3 and
4) or by phrases (PHRASES), through the varnu library.

A conversion never changes the length, unless resize=True: every character
is rewritten by one of the same byte length. A byte 0x00 ends a text, as it ends the string given
to the library's Varnu: each text between 0x00 bytes is converted on its own
and the 0x00 bytes stay; a whole buffer takes one call of the library's
VarnuBuffer (VarnuPhrasesBuffer for a phrase conversion) per mode of the
chain, however many texts it holds.

    >>> import varnu
    >>> varnu.convert(b"\\xb9\\xfa", "GBKToBIG5")
    b'\\xb0\\xea'

A mode is a number 1 to 7, a name of MODES in any letter case, or a chain of
them, as the command takes it: "4,1", "GBKSToC,GBKToBIG5" or [4, 1]. Each
mode of a chain must read the code page the one before it writes.

    >>> varnu.convert("国".encode("gbk"), "4,1").decode("cp950")
    '國'

With utf8=True, modes 3 (GBKCToS) and 4 (GBKSToC) and the phrase conversions
work on UTF-8 text through the library's VarnuUtf8 (VarnuPhrasesUtf8), and
convert() also takes a str:

    >>> varnu.convert("發現", "GBKCToS", utf8=True)
    '发现'

Phrase conversions, named as OpenCC names them (PHRASES: "s2t", "t2s",
"s2tw", ...), stand wherever a mode does and choose a character's form by
the words around it, in GBK or (utf8=True) UTF-8, keeping every length:

    >>> varnu.convert("头发和发展", "s2t", utf8=True)
    '頭髮和發展'

Before mode 1 or mode 6 in a chain, a phrase conversion writes each
character that the mode would turn into its filler or "??" in its form that
the mode holds (爲 為, 啓 啟 before mode 1; 錄 録 before mode 6), so "s2t,1"
gives traditional BIG5 that keeps every character it can.

With resize=True a phrase conversion writes OpenCC's answer also where a
phrase has another length (s2twp: 用户 becomes 使用者), and the result's
length may differ from the data's.

strict=True raises StrictError where varnu --strict fails: where a mode of
the chain would write a filler, "??" or "?", or a unit would be left that
the code page written does not hold; check() counts what a mode does to each unit, as varnu --check does;
detect() names the encoding the data is most likely in, as varnu --detect
does. The package carries the varnu command too: python -m varnu ARGS.

The library is the file that the environment variable VARNU_LIBRARY names
when it is set, else the one installed with the package (beside this file),
else libvarnu.so (varnu.dll, varnu.vlb on Windows) found by the platform's
loader or in the install prefix. The command is the one VARNU_COMMAND names,
else the package's own (bin/ beside this file).
"""
import ctypes
import re
import sys
from dataclasses import dataclass
from typing import Any, Dict, List, Literal, NamedTuple, Optional, Sequence, Tuple, Union, overload

from . import _command, _library
# The modes (MODES and their constants, GBKToBIG5...), the pages they read and
# write, UTF8_MODES and PHRASES, from the one list of tables/gen/conversions.py.
from ._conversions import *  # noqa: F401,F403
from ._conversions import MODE_PAGES as _MODE_PAGES
from ._conversions import MODES, PHRASES, UTF8_MODES, GBKToBIG5, GBKToSJIS

__version__ = "1.0.0"
__all__ = ["convert", "convert_many", "convert_inplace", "check", "detect", "mode_number", "mode_chain", "MODES",
           "PHRASES", "UTF8_MODES", "Check", "Detection", "Position", "StrictError", "BytesLike", "ModeLike",
           "Mode"]

__all__ += list(MODES)

# Each phrase conversion of PHRASES is the library's VarnuConversion value; in
# a chain each stands by its name, as mode_number and mode_chain give it.
# Each reads and writes GBK (UTF-8 with utf8=True). Inside the package a
# phrase conversion is this number plus its value, apart from the modes; no
# result or message shows it.
_PHRASE_BASE = 100

#: What holds bytes: bytes, bytearray, memoryview (of any format, read as bytes).
BytesLike = Union[bytes, bytearray, memoryview]
#: A mode, or a chain of them: 1, "GBKToBIG5", "s2t", "4,1", "s2t,1", [4, 1], ["s2t", 1].
ModeLike = Union[int, str, Sequence[Union[int, str]]]
#: A mode as mode_number and mode_chain give it: 1..7, or a phrase conversion's name.
Mode = Union[int, str]

_BY_FOLDED_NAME = {name.lower(): number for name, number in MODES.items()}
_BY_FOLDED_NAME.update({name: _PHRASE_BASE + value for name, value in PHRASES.items()})
_GBK, _BIG5, _SJIS = "GBK", "BIG5", "Shift-JIS"
# The code page each mode reads and the one it writes.
_PAGES = dict(_MODE_PAGES)
_PAGES.update({_PHRASE_BASE + value: (_GBK, _GBK) for value in PHRASES.values()})
_CODECS = {_GBK: "gbk", _BIG5: "cp950", _SJIS: "cp932"}
_LONGEST_CHAIN = 8  # as the command
_MODE_RANGE = "1..%d" % len(MODES)  # the numbers of the modes, in messages


class Position(NamedTuple):
    """Where a unit stands, as the command shows it: line and column, both
    from 1; a column counts characters (one-byte characters and units)."""
    line: int
    column: int


class StrictError(ValueError):
    """Raised with strict=True for the first unit that some mode of the
    chain would turn into the filler (mode 1: BIG5 0xA140, mode 7: GBK
    0xA1A1), "??" or "?", or that would be left as it is though the code
    page the chain writes does not hold it (a GB18030 four-byte sequence in
    GBK read by mode 1, a lone lead byte at the end).

    `offset` is the byte offset of the unit in the data, `line` and `column`
    its place as varnu --strict names it, `unit` its bytes (one byte for a
    character of one byte, as a lone lead)."""

    def __init__(self, message: str, offset: int, line: int, column: int, unit: bytes) -> None:
        super().__init__(message)
        self.offset = offset
        self.line = line
        self.column = column
        self.unit = unit


@dataclass(frozen=True)
class Check:
    """What varnu --check reports on a text: its units (for UTF-8 text, its
    characters of more than one byte) and what the mode does to them.

    `converted` is the command's verdict: True when it would convert the text
    ("would be converted"), False when its input judgement would refuse it
    ("would be refused"), the reason then in `verdict`. `ok` is True when the
    command's exit status is 0: converted, and every unit a code of the page
    (every sequence well-formed, for UTF-8)."""
    modes: Tuple[Mode, ...]   # as mode_chain gives them: (4, 1), ("s2t", 1)
    page: str               # "GBK", "BIG5", "Shift-JIS", or "UTF-8" with utf8=True
    units: int
    changed: int
    kept: int
    marked: int             # turned into the filler, "??" or "?"
    not_codes: int          # no codes of the page (ill-formed sequences for UTF-8)
    first_not_codes: Tuple[Position, ...]  # up to five
    first_marked: Tuple[Position, ...]     # up to five
    converted: bool
    verdict: str            # e.g. "GBK (sure: 97 %)"
    ok: bool


@dataclass(frozen=True)
class Detection:
    """What varnu --detect finds: the encoding the data most likely is in,
    how sure that is in percent, and the modes and phrase conversions that
    read it (with utf8=True for "UTF-8"; none for "ASCII", which every mode
    leaves as it is, nor for UTF-16)."""
    encoding: str  # "ASCII", "GBK", "BIG5", "Shift-JIS", "UTF-8", "UTF-16LE" or "UTF-16BE"
    sure: int
    modes: Tuple[Mode, ...]


def mode_number(mode: Union[int, str]) -> Mode:
    """Returns the number 1 to 7 of `mode`: a number, or a name of MODES in
    any letter case ("GBKToBIG5", "gbktobig5"), or a digit as text; for a
    phrase conversion of PHRASES in any letter case, its name as PHRASES
    spells it.

    >>> varnu.mode_number("gbksToc")
    4
    >>> varnu.mode_number("S2T")
    's2t'

    Raises ValueError for any other number or name, and TypeError when
    `mode` is neither an int nor a str."""
    if isinstance(mode, bool) or not isinstance(mode, (int, str)):
        raise TypeError("varnu: a mode is an int %s or a name, not %s" % (_MODE_RANGE, type(mode).__name__))
    return _public(_number(mode))


def _number(mode: Union[int, str]) -> int:
    """The package's own number of a mode or phrase conversion."""
    number: Optional[int]
    if isinstance(mode, str):
        number = int(mode) if len(mode) == 1 and "0" <= mode <= "9" else _BY_FOLDED_NAME.get(mode.lower())
    else:
        number = mode if mode in _MODE_PAGES else None
    if number is None or number not in _PAGES:
        raise ValueError("varnu: invalid mode %r; the modes are %s, %s, or the phrase conversions %s"
                         % (mode, _MODE_RANGE, ", ".join(MODES), ", ".join(PHRASES)))
    return number


def _public(number: int) -> Mode:
    """A mode as results show it: 1..7, or a phrase conversion's name."""
    return _label(number) if number > _PHRASE_BASE else number


def mode_chain(mode: ModeLike, utf8: bool = False) -> Tuple[Mode, ...]:
    """Returns the modes of `mode`, each as mode_number gives it: one mode,
    a chain written as the command takes it ("4,1", "GBKSToC,GBKToBIG5",
    "s2t,1"), or a sequence of modes.

    >>> varnu.mode_chain("GBKSToC,1")
    (4, 1)
    >>> varnu.mode_chain("S2T,GBKToBIG5")
    ('s2t', 1)

    Raises ValueError for an unknown mode, an empty chain or one of more than
    eight modes, a chain whose pages do not meet (a mode that does not read
    what the one before it writes, as "1,1"), and with utf8=True any mode but
    3, 4 and the phrase conversions; TypeError for anything but an int, a str
    or a sequence of them."""
    return tuple(_public(number) for number in _chain(mode, utf8))


def _chain(mode: ModeLike, utf8: bool) -> Tuple[int, ...]:
    """mode_chain in the package's own numbers."""
    _check_flag("utf8", utf8)
    parts: Sequence[Union[int, str]]
    if isinstance(mode, str):
        parts = mode.split(",")
    elif isinstance(mode, int):
        parts = [mode]
    elif isinstance(mode, (bytes, bytearray)) or not isinstance(mode, Sequence):
        raise TypeError("varnu: a mode is an int %s, a name, or a chain of them, not %s"
                        % (_MODE_RANGE, type(mode).__name__))
    else:
        parts = mode
    for part in parts:
        if isinstance(part, bool) or not isinstance(part, (int, str)):
            raise TypeError("varnu: a mode is an int %s or a name, not %s" % (_MODE_RANGE, type(part).__name__))
    chain = tuple(_number(part) for part in parts)
    if not chain or len(chain) > _LONGEST_CHAIN:
        raise ValueError("varnu: a chain holds 1 to %d modes, not %d" % (_LONGEST_CHAIN, len(chain)))
    if utf8:
        for number in chain:
            if number not in UTF8_MODES and number <= _PHRASE_BASE:
                raise ValueError("varnu: utf8=True converts only with mode 3 (GBKCToS), 4 (GBKSToC) "
                                 "and the phrase conversions, not %r" % (mode,))
        return chain
    for before, after in zip(chain, chain[1:]):
        if _PAGES[before][1] != _PAGES[after][0]:
            raise ValueError("varnu: in the chain %r, %s writes %s and %s reads %s: "
                             "they do not meet" % (mode, _words(before), _PAGES[before][1], _words(after),
                                                   _PAGES[after][0]))
    return chain


def _label(number: int) -> str:
    """A mode as the command writes it: "4", or "s2t"."""
    for name, value in PHRASES.items():
        if number == _PHRASE_BASE + value:
            return name
    return str(number)


def _words(number: int) -> str:
    """A mode as messages name it: "mode 4", or "s2t"."""
    return _label(number) if number > _PHRASE_BASE else "mode %d" % number


def _modes_text(chain: Tuple[int, ...]) -> str:
    """A chain as the command takes it: "4,1", "s2t,1"."""
    return ",".join(_label(number) for number in chain)


def _check_flag(name: str, value: object) -> None:
    if not isinstance(value, bool):
        raise TypeError("varnu: %s is True or False, not %r" % (name, value))


def _byte_view(data: object, writable: bool, chain: Tuple[int, ...], utf8: bool) -> memoryview:
    if isinstance(data, str):
        if utf8 and writable:
            raise TypeError("varnu: a str cannot change in place; convert(text, mode, utf8=True) "
                            "returns the converted str, or convert a bytearray(text.encode('utf-8'))")
        raise TypeError("varnu: converts bytes, not str; encode the text first, for example "
                        "text.encode(%r), or pass utf8=True to convert a str as UTF-8"
                        % _CODECS[_PAGES[chain[0]][0]])
    view = memoryview(data)  # type: ignore[arg-type]  # TypeError for what holds no bytes
    if writable and view.readonly:
        raise TypeError("varnu: convert_inplace needs a writable buffer such as a bytearray, "
                        "not %s; convert() returns a converted copy" % type(data).__name__)
    return view.cast("B") if view.format != "B" or view.ndim != 1 else view


def _run(buffer: Union[bytearray, memoryview], chain: Tuple[int, ...], utf8: bool) -> None:
    """Converts `buffer` in place with each mode of `chain` in turn, each
    text between 0x00 bytes on its own: one library call per mode with
    VarnuBuffer (VarnuUtf8Buffer), else one per text."""
    size = len(buffer)
    if size == 0:
        return
    if size <= _SMALL_COPY and any(number > _PHRASE_BASE for number in chain):
        # A copy ended by a 0x00 of its own: its last text too converts in
        # the buffer calls, which cost a phrase conversion less than a
        # terminated copy for VarnuPhrases would.
        copy = ctypes.create_string_buffer(bytes(buffer), size + 1)
        _run_at(ctypes.addressof(copy), size + 1, chain, utf8)
        buffer[:] = copy.raw[:size]
        return
    cells = (ctypes.c_ubyte * size).from_buffer(buffer)
    try:
        _run_at(ctypes.addressof(cells), size, chain, utf8)
    finally:
        del cells  # releases the buffer


# Up to this many bytes _run converts a chain with a phrase conversion in a
# terminated copy.
_SMALL_COPY = 1 << 16


def _run_at(address: int, size: int, chain: Tuple[int, ...], utf8: bool) -> None:
    """_run on the `size` bytes at `address`, which stay alive and writable
    for the length of the call."""
    library, path = _library.load()
    if any(number > _PHRASE_BASE for number in chain):
        _run_with_phrases(library, path, address, size, chain, utf8)
        return
    whole = getattr(library, "VarnuUtf8Buffer" if utf8 else "VarnuBuffer", None)
    single = getattr(library, "VarnuUtf8" if utf8 else "Varnu", None)
    if single is None:
        raise OSError("varnu: the library %s has no VarnuUtf8 (the 32-bit varnu.vlb does not "
                      "export it; use libvarnu.so or the 64-bit varnu.dll)" % path)
    if whole is not None:
        for number in chain:
            if whole(address, size, number) != 1:
                raise RuntimeError("varnu: the library refused mode %d" % number)
        return
    # An older library: a terminated copy, one call per text.
    copy = ctypes.create_string_buffer(ctypes.string_at(address, size), size + 1)
    start_of_copy = ctypes.addressof(copy)
    texts = [(m.start(), m.end()) for m in re.finditer(rb"[^\x00]+", copy.raw[:size])]
    for number in chain:
        for start, _ in texts:
            if single(start_of_copy + start, number) != 1:
                raise RuntimeError("varnu: the library refused mode %d" % number)
    ctypes.memmove(address, copy, size)


def _forms_after(chain: Tuple[int, ...], utf8: bool) -> List[int]:
    """For each step of `chain`, the mode whose forms the step writes after
    it (VarnuChainForms), or 0: a phrase conversion before mode 1 or 6 writes
    the forms that mode holds where its own would become the filler or "??".
    The command decides the same."""
    after = list(chain[1:]) + [0]
    return [next_mode if number > _PHRASE_BASE and not utf8 and next_mode in (GBKToBIG5, GBKToSJIS) else 0
            for number, next_mode in zip(chain, after)]


def _function(library: ctypes.CDLL, path: str, name: str):
    function = getattr(library, name, None)
    if function is None:
        raise OSError("varnu: the library %s has no %s (the 32-bit varnu.vlb does not export it, nor "
                      "do older libraries; use libvarnu.so or the 64-bit varnu.dll of this package)"
                      % (path, name))
    return function


def _run_with_phrases(library: ctypes.CDLL, path: str, address: int, size: int,
                      chain: Tuple[int, ...], utf8: bool) -> None:
    """A chain that holds a phrase conversion, on the `size` bytes at
    `address`: one buffer call per step (VarnuPhrasesBuffer, VarnuBuffer,
    ...) over the texts up to the last 0x00, and the last text, which no
    0x00 ends, through a terminated copy of its own, so that it converts
    exactly as its own call would."""
    suffix = "Utf8" if utf8 else ""
    forms = _forms_after(chain, utf8)
    steps = []
    for number, form in zip(chain, forms):
        if number > _PHRASE_BASE:
            steps.append((_function(library, path, "VarnuPhrases%sBuffer" % suffix),
                          _function(library, path, "VarnuPhrases" + suffix), number - _PHRASE_BASE, number))
        else:
            steps.append((_function(library, path, "Varnu%sBuffer" % suffix),
                          _function(library, path, "Varnu" + suffix), number, number))
        if form:
            steps.append((_function(library, path, "VarnuChainForms"), None, form, number))
    # After the last 0x00, looked for in the last 64 KiB first.
    window = min(size, 1 << 16)
    found = ctypes.string_at(address + size - window, window).rfind(b"\x00")
    if found < 0 and window < size:
        head = ctypes.string_at(address, size).rfind(b"\x00") + 1
    else:
        head = size - window + found + 1
    last = ctypes.create_string_buffer(ctypes.string_at(address + head, size - head),
                                       size - head + 1) if head < size else None
    for whole, single, argument, number in steps:
        done = whole(address, head, argument) if head else 1
        if last is not None and done == 1:
            done = single(last, argument) if single is not None else whole(last, size - head, argument)
        if done != 1:
            raise RuntimeError("varnu: the library refused %s" % _words(number))
    if last is not None:
        ctypes.memmove(address + head, last, size - head)


def _resized(data: bytes, chain: Tuple[int, ...], utf8: bool) -> bytes:
    """`data` converted by each mode of `chain` in turn, the phrase
    conversions by VarnuPhrasesTo (VarnuPhrasesUtf8To): OpenCC's answer,
    whatever its length; the other modes in place."""
    library, path = _library.load()
    name = "VarnuPhrasesUtf8To" if utf8 else "VarnuPhrasesTo"
    function = getattr(library, name, None)
    if function is None:
        raise OSError("varnu: the library %s has no %s (the 32-bit varnu.vlb does not export it, nor do "
                      "libraries older than resize=True; use libvarnu.so or the 64-bit varnu.dll)" % (path, name))
    forms = _forms_after(chain, utf8)
    for number, forms_mode in zip(chain, forms):
        if number <= _PHRASE_BASE:
            buffer = bytearray(data)
            _run(buffer, (number,), utf8)
            data = bytes(buffer)
            continue
        room = len(data) + len(data) // 2 + 64
        for _ in range(2):
            out = ctypes.create_string_buffer(room)
            need = function(data, len(data), out, room, number - _PHRASE_BASE)
            if need < 0:
                raise RuntimeError("varnu: the library refused the conversion %s" % _label(number))
            if need <= room:
                break
            room = need
        data = out.raw[:need]
        if forms_mode:
            buffer = ctypes.create_string_buffer(data, len(data))
            _function(library, path, "VarnuChainForms")(buffer, len(data), forms_mode)
            data = buffer.raw[:len(data)]
    return data


_HIGH_BYTE = re.compile(rb"[\x80-\xff]")
# Up to 4096 units one after the other: in GBK and BIG5 a lead and any
# byte but 0x00, in Shift-JIS a well-formed code.
_UNITS = re.compile(rb"(?:[\x80-\xff][\x01-\xff]){1,4096}")
_GBK_UNITS = re.compile(rb"(?:[\x81-\xff][\x01-\xff]){1,4096}")
_SJIS_UNITS = re.compile(rb"(?:[\x81-\x9f\xe0-\xfc][\x40-\x7e\x80-\xfc]){1,4096}")


def _marked_units(source: bytes, result: bytes, chain: Tuple[int, ...],
                  limit: int) -> List[Tuple[int, Position]]:
    """The offsets and places of the first `limit` units of `source` that
    the chain turned into the filler, "??" or "?" in `result`, found by the
    scan of the command's --check and --strict: a byte below 0x80 is a
    character, and so is 0x80 in GBK (code page 936's euro sign); one of
    0x80 or more takes the next byte with it, unless that is 0x00 or the
    end, or (in Shift-JIS) the two are no well-formed code."""
    last = chain[-1]
    # Quick answers: no new "?" and no filler's bytes in the result.
    question = result.count(b"?") != source.count(b"?")
    filler = {1: b"\xa1\x40", 7: b"\xa1\xa1"}.get(last)
    if not question and (filler is None or filler not in result):
        return []
    page = _PAGES[chain[0]][0]
    sjis = page == _SJIS
    space = {_GBK: b"\xa1\xa1", _BIG5: b"\xa1\x40", _SJIS: b"\x81\x40"}[page]
    found: List[Tuple[int, Position]] = []
    size = len(source)
    line, column, i = 1, 0, 0
    walk_until = 0  # unit by unit up to here: units that hold a mark
    while i < size and len(found) < limit:
        match = _HIGH_BYTE.search(source, i)
        j = match.start() if match else size
        if j > i:  # one-byte characters
            lines = source.count(b"\n", i, j)
            if lines:
                line += lines
                column = j - source.rfind(b"\n", i, j) - 1
            else:
                column += j - i
            i = j
            if i == size:
                break
        if i >= walk_until:
            # Units one after the other, skipped together when their result
            # holds no mark.
            units = (_SJIS_UNITS if sjis else _GBK_UNITS if page == _GBK else _UNITS).match(source, i)
            if units is not None:
                window = result[i:units.end()]
                if b"?" not in window and (filler is None or filler not in window):
                    column += (units.end() - i) // 2
                    i = units.end()
                    continue
                walk_until = units.end()
        column += 1
        lead, out = source[i], result[i]
        if lead == 0x80 and page == _GBK:  # a character of one byte, which every mode keeps
            i += 1
            continue
        trail = source[i + 1] if i + 1 < size else 0
        if trail == 0 or (sjis and not (0x81 <= lead <= 0x9F or 0xE0 <= lead <= 0xFC)
                          or sjis and not (0x40 <= trail <= 0xFC and trail != 0x7F)):
            if out == 0x3F:  # a lone lead marked "?"
                found.append((i, Position(line, column)))
            i += 1
            continue
        unit, written = source[i:i + 2], result[i:i + 2]
        if written != unit and (out == 0x3F or (filler is not None and written == filler and unit != space)):
            found.append((i, Position(line, column)))
        i += 2
    return found


# What varnu --strict says when it fails: the units some mode of the chain
# turns into its filler, "??" or "?", and the units left as they are that
# the page the chain writes does not hold; each with its first places.
_STRICT_MARKED = re.compile(r'(\d+) units? would become the filler, "\?\?" or "\?" \(--strict\), '
                            r'the first at ([\d:, ]*\d)')
_STRICT_FOREIGN = re.compile(r"(\d+) units? would be left as (?:it is|they are) though (\S+) does not "
                             r"hold (?:it|them)(?: \(--strict\))?, the first at ([\d:, ]*\d)")


def _first_place(places: str) -> Position:
    line, column = places.split(", ")[0].split(":")
    return Position(int(line), int(column))


def _character_at(source: bytes, chain: Tuple[int, ...], at: Position) -> Tuple[int, int]:
    """The offset and length of the character of `source` at `at`, by the
    scan of the command's --check and --strict for the first mode's page: a
    byte below 0x80 is a character; one of 0x80 or more takes the next byte
    with it, unless that is 0x00 or the end, or (in Shift-JIS) the two are no
    well-formed code."""
    sjis = _PAGES[chain[0]][0] == _SJIS
    units = _SJIS_UNITS if sjis else _UNITS
    size = len(source)
    line, column, i = 1, 0, 0
    while i < size:
        match = _HIGH_BYTE.search(source, i)
        j = match.start() if match else size
        while i < j:  # one-byte characters, line by line
            end = source.find(b"\n", i, j)
            stop = j if end < 0 else end + 1
            if line == at.line and column + stop - i >= at.column:
                return i + at.column - column - 1, 1
            if end < 0:
                column += stop - i
            else:
                line, column = line + 1, 0
            i = stop
        if i == size:
            break
        run = units.match(source, i)
        if run is not None:  # units one after the other
            count = (run.end() - i) // 2
            if line == at.line and column + count >= at.column:
                return i + 2 * (at.column - column - 1), 2
            column += count
            i = run.end()
            continue
        column += 1  # a lone lead
        if line == at.line and column == at.column:
            return i, 1
        i += 1
    raise RuntimeError("varnu --strict: no character at %d:%d" % at)


def _strict(source: bytes, chain: Tuple[int, ...]) -> None:
    """Raises StrictError where varnu --strict fails on `source`: it runs
    the command, whose tally of every mode of a chain and whose table of
    each page's codes this package does not carry."""
    modes = _modes_text(chain)
    status, errors = _command.run_for_errors(["--force", "--strict", modes, "-"], source)
    if status == 0:
        return
    marked, foreign = _STRICT_MARKED.search(errors), _STRICT_FOREIGN.search(errors)
    if status != 1 or (marked is None and foreign is None):
        raise RuntimeError("varnu --strict %s: exit status %d: %s" % (modes, status, errors.strip()))
    firsts: List[Tuple[Position, str]] = []
    if marked is not None:
        firsts.append((_first_place(marked.group(2)), "would become the filler, \"??\" or \"?\""))
    if foreign is not None:
        firsts.append((_first_place(foreign.group(3)),
                       "would be left as it is, which %s does not hold," % foreign.group(2)))
    at, what = min(firsts)
    offset, length = _character_at(source, chain, at)
    unit = source[offset:offset + length]
    raise StrictError("varnu: the unit %s at %d:%d (byte %d) %s with mode %s (strict=True)"
                      % (unit.hex(" "), at.line, at.column, offset, what, modes),
                      offset, at.line, at.column, unit)


@overload
def convert(data: str, mode: ModeLike, utf8: Literal[True], strict: bool = False, resize: bool = False) -> str: ...
@overload
def convert(data: BytesLike, mode: ModeLike, utf8: bool = False, strict: bool = False,
            resize: bool = False) -> bytes: ...


def convert(data: Union[str, BytesLike], mode: ModeLike, utf8: bool = False,
            strict: bool = False, resize: bool = False) -> Union[str, bytes]:
    """Returns a converted copy of `data` (bytes, bytearray or memoryview) as
    bytes of the same length (unless resize=True); `data` is not changed.

    >>> varnu.convert("體".encode("gbk"), "GBKCToS").decode("gbk")
    '体'
    >>> varnu.convert(b"\\xb9\\xfa\\x00\\xb9\\xfa", [1])  # two texts
    b'\\xb0\\xea\\x00\\xb0\\xea'

    `mode` is a mode, a phrase conversion or a chain of them (see
    mode_chain). With utf8=True the text is UTF-8 and every mode must be 3
    (GBKCToS), 4 (GBKSToC) or a phrase conversion: with modes 3 and 4 each
    character that GBK holds changes as the mode changes its GBK code,
    keeping its three bytes, and every other byte stays, ill-formed ones too.
    Then `data` may also be a str, and a str is returned.

    With strict=True, a unit that some mode of the chain would turn into
    the filler, "??" or "?", or would leave though the code page written does
    not hold it, raises StrictError (a ValueError) naming the first one, as
    varnu --strict fails on it (the package's command runs on the data):

    >>> varnu.convert("Б".encode("gbk"), 1, strict=True)
    Traceback (most recent call last):
    varnu.StrictError: varnu: the unit a7 a2 at 1:1 (byte 0) would become the filler, "??" or "?" with mode 1 (strict=True)

    With resize=True the phrase conversions of the chain write OpenCC's
    answer also where a phrase has another length, and the result may be
    longer or shorter than `data` (varnu --resize):

    >>> varnu.convert("用户的算法", "s2twp", utf8=True, resize=True)
    '使用者的演算法'

    Raises TypeError for a str without utf8=True, anything that holds no
    bytes, and utf8, strict or resize that is no bool; ValueError for a bad
    mode or chain, for resize=True with strict=True (which compares in
    place) or with a chain that holds no phrase conversion; OSError when the
    library cannot be loaded or lacks the function the call needs, and with
    strict=True when there is no command."""
    _check_flag("utf8", utf8)
    _check_flag("strict", strict)
    _check_flag("resize", resize)
    chain = _chain(mode, utf8)
    if resize:
        if strict:
            raise ValueError("varnu: strict=True compares the text in place, so it takes no resize=True")
        if not any(number > _PHRASE_BASE for number in chain):
            raise ValueError("varnu: resize=True lets a phrase conversion (s2t and the others of PHRASES) "
                             "change the length; the chain %r has none" % (mode,))
        if utf8 and isinstance(data, str):
            return _resized(data.encode("utf-8", "surrogatepass"), chain, utf8).decode("utf-8", "surrogatepass")
        return _resized(_byte_view(data, False, chain, utf8).tobytes(), chain, utf8)
    if utf8 and isinstance(data, str):
        # surrogatepass: a lone surrogate goes through as it came.
        buffer = bytearray(data.encode("utf-8", "surrogatepass"))
        _run(buffer, chain, utf8)
        return buffer.decode("utf-8", "surrogatepass")
    view = _byte_view(data, False, chain, utf8)
    buffer = bytearray(view)
    _run(buffer, chain, utf8)
    if strict and not utf8:
        _strict(view.tobytes(), chain)
    return bytes(buffer)


def _joined_pieces(pieces: List[Any], counts: List[int], nul: Any) -> List[Any]:
    """The results of the texts from the pieces between the 0x00 bytes of
    the converted whole: for each text one piece and one more for each 0x00
    it holds (`counts`), joined again by `nul`."""
    results, at = [], 0
    for count in counts:
        results.append(pieces[at] if count == 0 else nul.join(pieces[at:at + count + 1]))
        at += count + 1
    return results


def convert_many(texts: Any, mode: ModeLike, *, utf8: bool = False, resize: bool = False,
                 encoding: Optional[str] = None) -> Any:
    """Converts each text of `texts` as convert(text, mode, utf8=utf8,
    resize=resize) would, all of them in one library call per mode of the
    chain, and returns them in the same kind: a list for a list or any other
    sequence, a tuple for a tuple, a pandas Series (same index and name) for
    a Series.

    >>> varnu.convert_many([b"\\xb9\\xfa", b"", b"\\xcc\\xe5"], "GBKSToC,GBKToBIG5")
    [b'\\xb0\\xea', b'', b'\\xc5\\xe9']
    >>> varnu.convert_many(["头发", "发展"], "s2t", utf8=True)
    ['頭髮', '發展']

    The texts are joined into one bytes object by 0x00 bytes (one more after
    the last where the chain holds a phrase conversion), the library's buffer
    functions (VarnuBuffer, VarnuUtf8Buffer, VarnuPhrasesBuffer,
    VarnuPhrasesUtf8Buffer, VarnuChainForms) convert it whole, in place, and
    one split gives the results; with resize=True, VarnuPhrasesTo
    (VarnuPhrasesUtf8To) takes the whole buffer once per phrase conversion.
    ctypes releases the GIL for the length of each call, so threads may
    convert other lists meanwhile. The memory taken is the joined texts and
    the results: 2.5 times the texts' bytes for a million texts of 20 to 200
    bytes (a Python bytes object holds 33 bytes besides its text); with
    resize=True, one and a half times the texts' bytes more for the answer.

    A text that holds 0x00 bytes converts as convert() converts it: each
    piece between them on its own, the 0x00 bytes kept where they stand.

    Items are bytes, bytearray or memoryview (bytes come back), or str: with
    encoding= (a codec of Python, such as "gbk") each is encoded with it and
    the result decoded with it, or, where the chain writes another code page
    than it reads, with Python's codec of the page written (cp950 for BIG5,
    cp932 for Shift-JIS, gbk); with utf8=True a str is UTF-8 as for convert().

    No strict=True: that judgement is the command's, which would run once per
    text; call convert(text, mode, strict=True) where it matters.

    Raises TypeError for an item that is neither bytes-like nor str, for a
    str with neither encoding= nor utf8=True, and for utf8 or resize that is
    no bool; ValueError as convert() does, and for an encoding that does not
    write "\\x00" as the byte 0x00; UnicodeError as the codec raises it;
    OSError when the library cannot be loaded or lacks a function."""
    _check_flag("utf8", utf8)
    _check_flag("resize", resize)
    chain = _chain(mode, utf8)
    if resize and not any(number > _PHRASE_BASE for number in chain):
        raise ValueError("varnu: resize=True lets a phrase conversion (s2t and the others of PHRASES) "
                         "change the length; the chain %r has none" % (mode,))
    series = None
    if type(texts).__name__ == "Series" and hasattr(texts, "index") and hasattr(texts, "tolist"):
        series, texts = texts, texts.tolist()
    kind = tuple if isinstance(texts, tuple) else list
    if isinstance(texts, (str, bytes, bytearray, memoryview)):
        raise TypeError("varnu: convert_many takes a sequence of texts, not one %s; use convert()"
                        % type(texts).__name__)
    items = texts if isinstance(texts, (list, tuple)) else list(texts)
    size = len(items)
    phrases = any(number > _PHRASE_BASE for number in chain)
    decoding: Optional[Tuple[str, str, str]] = None
    if size == 0:
        results: List[Any] = []
    elif isinstance(items[0], str):
        if utf8 and encoding is None:
            decoding = ("utf-8", "utf-8", "surrogatepass")
        elif encoding is None:
            raise TypeError("varnu: convert_many converts bytes; for str texts name their encoding "
                            "(encoding=%r), or pass utf8=True" % _CODECS[_PAGES[chain[0]][0]])
        else:
            page_in, page_out = _PAGES[chain[0]][0], _PAGES[chain[-1]][1]
            decoding = (encoding, encoding if utf8 or page_in == page_out else _CODECS[page_out], "strict")
            if "\x00".encode(encoding) != b"\x00":
                raise ValueError("varnu: the encoding %r does not write \"\\x00\" as the byte 0x00" % encoding)
        try:
            text = "\x00".join(_ended(items, "", phrases))
        except TypeError:
            raise TypeError("varnu: the texts are all str or all bytes-like, not a mix") from None
        joined = text.encode(decoding[0], decoding[2])
        del text
        sole = _references(joined) <= _SOLE_REFERENCES
        results = _convert_joined(joined, sole, chain, utf8, resize).decode(decoding[1], decoding[2]).split("\x00")
    else:
        try:
            # One copy: the texts joined by 0x00 bytes.
            joined = b"\x00".join(_ended(items, b"", phrases))
        except TypeError:
            for index, item in enumerate(items):
                if isinstance(item, str) or not isinstance(item, (bytes, bytearray, memoryview)):
                    raise TypeError("varnu: the text at index %d is %s, not bytes-like (str texts need "
                                    "all texts str)" % (index, type(item).__name__)) from None
            raise
        sole = _references(joined) <= _SOLE_REFERENCES
        results = _convert_joined(joined, sole, chain, utf8, resize).split(b"\x00")
    if size:
        # Conversions keep every 0x00: one after each text (but the last of a
        # chain of code-page modes alone), any more are inside texts.
        if phrases:
            results.pop()
        if len(results) != size:
            counts = ([text.count("\x00") for text in items] if decoding is not None
                      else [memoryview(text).tobytes().count(b"\x00") for text in items])
            results = _joined_pieces(results, counts, "\x00" if decoding is not None else b"\x00")
    if series is not None:
        return type(series)(_object_array(results), index=series.index, name=series.name, dtype=object)
    return results if kind is list else tuple(results)


def _ended(items: Sequence[Any], empty: Any, phrases: bool) -> Sequence[Any]:
    """The items to join by 0x00: with an empty one after them for a chain
    with a phrase conversion, whose buffer call then takes the last text
    too; VarnuBuffer (VarnuUtf8Buffer) converts a last text that no 0x00
    ends as its own call would."""
    if not phrases:
        return items
    return items + [empty] if isinstance(items, list) else [*items, empty]


def _object_array(results: List[Any]) -> Any:
    """The results as numpy's array of objects where numpy is loaded (as it
    is with pandas), which a Series takes as it is: filled once by fromiter,
    quicker than the Series' own copy of a list. Else the list."""
    numpy = sys.modules.get("numpy")
    if numpy is None:
        return results
    try:
        return numpy.fromiter(results, dtype=object, count=len(results))
    except (TypeError, ValueError):  # numpy before 1.23 takes no dtype=object there
        return results


def _convert_joined(joined: bytes, sole: bool, chain: Tuple[int, ...], utf8: bool, resize: bool) -> bytes:
    """The joined texts converted: with resize=True by _resized; else in
    place when `sole` says that nothing but the caller holds `joined`, which
    it then returns, else in a copy."""
    if resize:
        return _resized(joined, chain, utf8)
    if sole:
        # A bytes object that no one else has seen: its hash is not taken
        # yet and nothing can read it before it is returned, so it may be
        # written as the joined texts are converted, and one copy of the
        # texts is spared.
        _run_at(ctypes.cast(ctypes.c_char_p(joined), ctypes.c_void_p).value or 0, len(joined), chain, utf8)
        return joined
    buffer = bytearray(joined)
    _run(buffer, chain, utf8)
    return bytes(buffer)


def _references(data: bytes) -> int:
    return sys.getrefcount(data)


def _sole_references() -> int:
    """What _references gives for a bytes object that a local variable of
    convert_many alone holds, by the same steps; 0 (never so few) where the
    interpreter is not CPython, whose ctypes passes a pointer into a bytes
    object's own bytes."""
    if sys.implementation.name != "cpython":
        return 0
    joined = b"\x00".join([b"ab", b"cd", b""])
    sole = _references(joined)
    return sole


# Where a joined bytes object has no more references than this, it is
# convert_many's alone. A one-item list joins to that item itself, and short
# bytes may be shared by the interpreter: both have more.
_SOLE_REFERENCES = _sole_references()


def convert_inplace(buffer: Union[bytearray, memoryview], mode: ModeLike, utf8: bool = False,
                    strict: bool = False) -> None:
    """Converts the writable `buffer` (a bytearray, a writable memoryview) in
    place and returns None.

    >>> text = bytearray("国".encode("gbk"))
    >>> varnu.convert_inplace(text, "GBKSToC,GBKToBIG5")
    >>> text.decode("cp950")
    '國'

    `mode` and utf8 as for convert(). With strict=True, where convert()
    raises StrictError, so does this, and the buffer is left as it was. Raises TypeError for bytes or another read-only object and
    for a str, ValueError for a bad mode (the buffer is then unchanged), and
    OSError when the library cannot be loaded or has no VarnuUtf8."""
    _check_flag("utf8", utf8)
    _check_flag("strict", strict)
    chain = _chain(mode, utf8)
    view = _byte_view(buffer, True, chain, utf8)
    if strict and not utf8:
        _strict(view.tobytes(), chain)  # before anything changes
    _run(view, chain, utf8)  # no copy


_COUNTS = re.compile(r"(\d+) units: (\d+) changed, (\d+) left as they are, (\d+) turned into")
_UTF8_COUNTS = re.compile(r"(\d+) characters of more than one byte: (\d+) changed, (\d+) left")
_FIRST = re.compile(r"(\d+) (?:no [^,]* codes|ill-formed sequences)[^\n]*the first at ([\d:, ]+)")
_VERDICT = re.compile(r"would be (converted|refused): ([^\n]*)")


def check(data: Union[str, BytesLike], mode: ModeLike, utf8: bool = False) -> Check:
    """Counts what `mode` (a mode or a chain) does to the units of `data`
    without converting it: what varnu --check MODE (--check --utf8 MODE with
    utf8=True) reports, with its verdict. It runs the varnu command that the
    package carries, `data` on its standard input, since the command's input
    judgement lives in the command, not in the library; first_marked is
    found here by the same scan.

    >>> report = varnu.check("中文Б".encode("gbk"), 1)
    >>> report.units, report.changed, report.marked, report.first_marked
    (3, 2, 1, (Position(line=1, column=3),))

    Raises TypeError and ValueError as convert() does, RuntimeError when the
    command fails, OSError when there is no command."""
    _check_flag("utf8", utf8)
    chain = _chain(mode, utf8)
    if utf8 and isinstance(data, str):
        data = data.encode("utf-8", "surrogatepass")
    source = _byte_view(data, False, chain, utf8).tobytes()
    modes = _modes_text(chain)
    arguments = ["--check", "--utf8", modes] if utf8 else ["--check", modes]
    report = _command.run(arguments + ["-"], source, [0, 1])
    first = _FIRST.search(report)
    first_not_codes = tuple(Position(*map(int, place.split(":")))
                            for place in first.group(2).split(", ")) if first else ()
    if utf8:
        counts = _UTF8_COUNTS.search(report)
        if counts is None:
            raise RuntimeError("varnu --check: unexpected report: " + report)
        units, changed, kept = map(int, counts.groups())
        not_codes = int(first.group(1)) if first else 0
        return Check(tuple(map(_public, chain)), "UTF-8", units, changed, kept, 0, not_codes, first_not_codes, (), True,
                     "", not_codes == 0)
    counts, verdict = _COUNTS.search(report), _VERDICT.search(report)
    if counts is None or verdict is None:
        raise RuntimeError("varnu --check: unexpected report: " + report)
    units, changed, kept, marked = map(int, counts.groups())
    not_codes = int(first.group(1)) if first else 0
    first_marked: Tuple[Position, ...] = ()
    if marked:
        result = bytearray(source)
        _run(result, chain, False)
        first_marked = tuple(at for _, at in _marked_units(source, bytes(result), chain, 5))
    converted = verdict.group(1) == "converted"
    return Check(tuple(map(_public, chain)), _PAGES[chain[0]][0], units, changed, kept, marked, not_codes, first_not_codes,
                 first_marked, converted, verdict.group(2), converted and not_codes == 0)


_DETECTED = re.compile(r": (\S+) \(sure: (\d+) %\)")
# What reads text in each encoding: the modes that read the page, and the
# phrase conversions GBK and UTF-8.
_READING: Dict[str, Tuple[Mode, ...]] = {page: tuple(n for n, (reads, _) in _MODE_PAGES.items() if reads == page)
                                         for page in (_GBK, _BIG5, _SJIS)}
_READING[_GBK] += tuple(PHRASES)
_READING["UTF-8"] = UTF8_MODES + tuple(PHRASES)


def detect(data: BytesLike) -> Detection:
    """Returns the encoding `data` most likely is in and how sure that is,
    as varnu --detect judges it. It runs the varnu command that the package
    carries, `data` on its standard input, since that judgement lives in the
    command, not in the library.

    >>> varnu.detect("中文的文字".encode("gbk")).encoding
    'GBK'

    Raises TypeError for a str or what holds no bytes, RuntimeError when the
    command fails, OSError when there is no command."""
    if isinstance(data, str):
        raise TypeError("varnu: detect() judges bytes, not str")
    source = memoryview(data).tobytes()
    report = _command.run(["--detect", "-"], source)
    found = _DETECTED.search(report)
    if found is None:
        raise RuntimeError("varnu --detect: unexpected report: " + report)
    encoding = found.group(1)
    return Detection(encoding, int(found.group(2)), _READING.get(encoding, ()))


def command_path() -> str:
    """Returns the path of the varnu command that check(), detect(),
    strict=True and python -m varnu run: the one VARNU_COMMAND names, else
    the package's own (bin/ beside this file). Run it straight, not through
    python -m varnu, where a process per file costs: a Python start is ten
    times the command's run on a small file. Raises OSError when there is
    none."""
    return _command.path()


__all__ += ["command_path"]

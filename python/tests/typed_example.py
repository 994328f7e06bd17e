"""A small program that uses the package as a typed caller would; the
Python test runs mypy --strict on it, then runs it."""
from typing import List, Tuple

import varnu


def to_traditional_big5(text: str) -> bytes:
    return varnu.convert(text.encode("gbk"), "GBKSToC,GBKToBIG5")


def simplified(text: str) -> str:
    converted: str = varnu.convert(text, varnu.GBKCToS, utf8=True)
    return converted


def first_filler(data: bytes) -> Tuple[int, int, int]:
    try:
        varnu.convert(data, [1], strict=True)
    except varnu.StrictError as error:
        return error.offset, error.line, error.column
    return -1, 0, 0


def main() -> None:
    assert to_traditional_big5("国").decode("cp950") == "國"
    assert simplified("發現") == "发现"
    buffer = bytearray("体".encode("gbk"))
    varnu.convert_inplace(buffer, 4)
    assert buffer.decode("gbk") == "體"
    assert first_filler("中Б".encode("gbk")) == (2, 1, 2)
    report: varnu.Check = varnu.check("中文".encode("gbk"), 1)
    places: List[varnu.Position] = list(report.first_marked)
    assert (report.units, report.changed, places) == (2, 2, [])
    found: varnu.Detection = varnu.detect("中文的文字".encode("gbk"))
    assert found.encoding == "GBK" and 1 in found.modes
    assert varnu.mode_chain("GBKSToC,GBKToBIG5") == (4, 1)


if __name__ == "__main__":
    main()

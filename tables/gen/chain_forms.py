"""The forms a phrase conversion's output takes before mode 1 or mode 6.

A phrase conversion writes OpenCC's forms (爲, 啓, 羣 for s2t; 説, 衞 for
s2hk; 録 for t2jp), some of which BIG5 or Shift-JIS lacks although it holds
the same character in another form. When such a conversion is followed by
mode 1 in a chain, each GBK character that mode 1 would turn into its filler
becomes its Taiwan form where mode 1 holds that (爲 為, 啓 啟, 説 說), else its
Hong Kong form (叄 叁); when it is followed by mode 6, each character that
mode 6 would turn into "??" becomes its Japanese form where mode 6 holds
that (錄 録, 內 内). The forms
come from OpenCC's variant dictionaries in tables/data/opencc/; a character
with no such form is left to the mode, as before.
"""

import codepages as cp
import direct
import emit
import phrases
from checks import expect

BIG5_FILLER = 0xA140
SPACE = "\u3000"  # the ideographic space: mode 1's filler is its own BIG5 code
HEADER = "tables/chain_form_tables.h"


def _first(name):
    """{source: first target} of an OpenCC dictionary of single characters."""
    return {source: targets[0] for source, targets in phrases.read_dict(name) if len(source) == 1}


def _all(name):
    return {source: targets for source, targets in phrases.read_dict(name) if len(source) == 1}


def _candidates(char, forms, standard, others):
    """The forms of `char` to try, in order: its own form from `forms`, then,
    for each standard traditional form that `standard` gives it (a regional
    or Japanese form read back), that form's own form and the form itself,
    and last the forms that `others` gives it."""
    out = [forms[char]] if char in forms else []
    for back in standard(char):
        if back in forms:
            out.append(forms[back])
        out.append(back)
    out += others.get(char, [])
    return [c for c in out if c != char]


def _forms(held, forms, standard, others):
    """[(source, target, comment)] over the GBK grid: each character that the
    mode does not hold (held(code) False), with the first of its candidates
    that the mode holds."""
    out = []
    for cell in range(cp.GBK_CELLS):
        code = cp.gbk_code(cell)
        char = cp.gbk_char(code)
        if char is None or char == SPACE or held(code):
            continue
        for candidate in _candidates(char, forms, standard, others):
            target = cp.gbk_code_of(candidate)
            if target is not None and held(target):
                out.append((code, target, f"{char} -> {candidate}"))
                break
    return out


def compute(tables):
    """{"Big5": pairs, "Sjis": pairs}: the forms before mode 1 and before mode 6."""
    to_big5 = tables["GbkToBig5Table"]
    to_sjis = [code for code, _ in direct.gbk_to_sjis(tables)]
    # TWVariants: OpenCC's traditional form to Taiwan's; JPShinjitaiCharactersRev:
    # an old form to Japan's new one; the Rev dictionaries and
    # JPShinjitaiCharacters read a regional or new form back.
    tw, jp, hk = _first("TWVariants"), _first("JPShinjitaiCharactersRev"), _all("HKVariants")
    hk_rev, jp_old, tw_rev = _all("HKVariantsRev"), _all("JPShinjitaiCharacters"), _all("TWVariantsRev")

    def big5_held(code):
        return to_big5[cp.gbk_cell(code)] != BIG5_FILLER

    def sjis_held(code):
        return to_sjis[cp.gbk_cell(code)] != direct.MARKER

    # Before mode 1, Hong Kong's form last: 叄, which s2t writes, as 叁.
    big5 = _forms(big5_held, tw, lambda c: hk_rev.get(c, []) + jp_old.get(c, []), hk)
    sjis = _forms(sjis_held, jp, lambda c: tw_rev.get(c, []) + hk_rev.get(c, []), {})
    expect("chain forms: BIG5 forms of 爲 啓 羣", ["啟", "為", "群"],
           [cp.gbk_char(t) for s, t, _ in big5 if cp.gbk_char(s) in "爲啓羣"])
    expect("chain forms: Shift-JIS forms of 錄 內", ["内", "録"],
           [cp.gbk_char(t) for s, t, _ in sjis if cp.gbk_char(s) in "錄內"])
    return {"Big5": big5, "Sjis": sjis}


def write_all(tables, out):
    forms = compute(tables)
    body = ["// A GBK character and the GBK code of the form that the next mode holds,",
            "// both with the lead byte high; a list is sorted by its sources.",
            "struct ChainForm {", "  std::uint16_t source;", "  std::uint16_t target;", "};", ""]
    for name, pairs in forms.items():
        body += [f"inline constexpr int k{name}ChainForms = {len(pairs)};",
                 f"extern const ChainForm {name}ChainFormList[k{name}ChainForms];"]
    notes = ["The forms a phrase conversion's output takes before mode 1 (Big5ChainFormList)",
             "and before mode 6 (SjisChainFormList) in a chain (tables/gen/chain_forms.py)."]
    emit.write_header(f"{out}/chain_form_tables.h", notes, ["<cstdint>"], body)
    for name, pairs, mode in (("Big5", forms["Big5"], 1), ("Sjis", forms["Sjis"], 6)):
        lines = emit.generated_by() + [
            f"// Before mode {mode} in a chain after a phrase conversion: each GBK character that",
            f"// mode {mode} cannot write, and the GBK code of its form that mode {mode} holds.",
            f'#include "{HEADER}"', "", "namespace varnu {", "",
            f"const ChainForm {name}ChainFormList[k{name}ChainForms] = {{"]
        lines += [f"    {{0x{s:04X}, 0x{t:04X}}},  // {c}" for s, t, c in pairs]
        lines += ["};", "", "}  // namespace varnu", ""]
        emit._write(f"{out}/{name.lower()}_chain_form_list.cpp", "\n".join(lines))


def remapping_lines(tables):
    """The section of tables/REMAPPINGS.md on the forms of a chain."""
    forms = compute(tables)
    lines = ["## Chains: a phrase conversion followed by mode 1 or mode 6", "",
             "Where a phrase conversion is followed by mode 1 (`s2t,1`) or mode 6 (`s2t,6`), each character "
             "that the phrases write and that the mode would turn into its filler (mode 1: 0xA140) or `??` "
             "(mode 6) is first written in its form that the mode holds, from OpenCC's variant dictionaries "
             "(`VarnuChainForms`): before mode 1 its Taiwan form (TWVariants, also of the traditional form that "
             "HKVariantsRev or JPShinjitaiCharacters reads back, and last its Hong Kong form), before mode 6 its Japanese form "
             "(JPShinjitaiCharactersRev, also of the form that TWVariantsRev or HKVariantsRev reads back). "
             "Modes 1 and 6 alone, and chains without a phrase conversion before them, write as listed above.",
             ""]
    for name, mode in (("Big5", 1), ("Sjis", 6)):
        pairs = forms[name]
        lines += [f"Before mode {mode}, {len(pairs)} characters:", "",
                  " ".join(f"{comment.replace(' -> ', '→')}" for _, _, comment in pairs), ""]
    return lines

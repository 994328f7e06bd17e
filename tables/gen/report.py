"""Figures against their targets: expected vs got, one line each.

The figures that hang on the traditional/simplified pairs are collected as
Reports (tradsimp.py, gbk_to_big5.py, variants.py, big5_to_gbk.py, direct.py);
generate.py prints them and known_off.py holds each one that is off to its
row in tables/data/known_off.txt.
"""


class Report:
    def __init__(self, title):
        self.title = title
        self.rows = []  # (name, expected, got)

    def figure(self, name, expected, got):
        self.rows.append((name, expected, got))
        return expected == got

    def off(self):
        return sum(1 for _, expected, got in self.rows if expected != got)

    def lines(self):
        out = [f"REPORT {self.title}: {len(self.rows) - self.off()} of {len(self.rows)} figures as expected"]
        width = max((len(name) for name, _, _ in self.rows), default=0)
        for name, expected, got in self.rows:
            mark = "ok " if expected == got else "OFF"
            out.append(f"  {mark} {name:<{width}}  expected {expected}, got {got}")
        return out

    def print(self):
        print("\n".join(self.lines()))

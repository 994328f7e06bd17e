#!/usr/bin/env bash
# Builds varnu and converts the bundled GBK sample to BIG5 (by mode 1 alone and
# by the chain 4,1), to traditional characters in GBK and to Shift-JIS, showing
# each through iconv as UTF-8.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh build sample
cmake -S . -B build/sample -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/sample -j"$(nproc)" --target varnu_cli >/dev/null
varnu=build/sample/cli/varnu
sample=samples/sample-gbk.txt

show() { # title, mode, encoding of the result
  printf '\n== %s (varnu %s) ==\n' "$1" "$2"
  "$varnu" "$2" "$sample" | iconv -f "$3" -t UTF-8
}
printf '== GBK sample ==\n'
iconv -f GBK -t UTF-8 "$sample"
show "GBK to BIG5, characters BIG5 also holds keep their form" GBKToBIG5 BIG5
show "traditional BIG5: simplified to traditional first, then to BIG5" GBKSToC,GBKToBIG5 BIG5
show "simplified to traditional, inside GBK" GBKSToC GBK
show "GBK to Shift-JIS" GBKToSJIS CP932

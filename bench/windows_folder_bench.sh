#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Times the default scan of a Wine prefix's Windows folder (`C:\windows`) by `quorvane.exe` under
# Wine, best of 5 on a warm cache, against 1,000,000 random keys whose lengths are spread
# log-uniformly from 100 B to 5 MB (so that nearly every small file is worth reading, as with a
# real list), and the time of the same program checking one empty file (starting Wine and loading
# the keys), which the folder's own cost is given beyond. A BASELINE=PROGRAM (another build's
# `quorvane.exe`) is timed in the same run, to compare the two.
#   bench/windows_folder_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/bench_setup.sh
bench_install python3 bc
bench_build windows
bench_build release quorvane

work=$(mktemp -d)
trap 'WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
wineserver -p
wine wineboot --init >/dev/null 2>&1
mkdir -p "$work/home"
python3 - "$work/keys.txt" <<'PY'
import math, random, sys
rng = random.Random(20)
lo, hi = math.log(100), math.log(5242880)
with open(sys.argv[1], 'w') as f:
    for _ in range(1000000):
        f.write('%032x:%d\n' % (rng.getrandbits(128), int(math.exp(rng.uniform(lo, hi)))))
PY
build/release/bin/quorvane sig build "$work/keys.txt" -o "$work/home/vir.sig"
: > "$work/empty"
windows=$(winepath -u 'C:\windows')
echo "C:\\windows: $(find "$windows" -type f | wc -l) files, $(du -sm "$windows" | cut -f1) MB; 1000000 keys"
for _ in 1 2; do find "$windows" -type f -print0 | xargs -0 cat > /dev/null 2>&1 || true; done

best=""
run() { # the best wall time of 5 in $best (seconds); the last run's output in $work/out
  local i start t
  best=""
  for i in 1 2 3 4 5; do
    start=$(date +%s.%N)
    "$@" > "$work/out" 2> /dev/null || true
    t=$(echo "$(date +%s.%N) - $start" | bc)
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
}
files() { grep -o 'Total files scanned : [0-9]*' "$work/out" | grep -o '[0-9]*$'; }
home=$(winepath -w "$work/home")
empty=$(winepath -w "$work/empty")
for program in build/windows/bin/quorvane.exe ${BASELINE:-}; do
  run wine "$program" --home "$home" scan "$empty"; load=$best
  run wine "$program" --home "$home" scan 'C:\windows'
  printf '%-60s %6.2f s (%5.2f s beyond start and load), %s files\n' "$program scan C:\\windows" \
    "$best" "$(echo "$best - $load" | bc)" "$(files)"
done

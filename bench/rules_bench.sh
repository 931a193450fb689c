#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Times content rules against the yara command on the real tree of real_tree_bench.sh (its copy
# of /usr/bin, /usr/lib and /usr/share in $CORPUS_DIR, default build/real-tree, with its
# 1,000,000 keys): 1,000 generated rules (RULES; seed SEED): random 10-byte hex strings, hex
# patterns with jumps (some cut from files of the tree, so that they match), a few regular
# expressions. On a warm cache, best of 3 over the tree's bin folder, once over the whole tree:
#   quorvane scan --all-files --no-archives with the keys and the rules (yara opens no archive)
#   the same with archives opened, once
#   yara -r -N -p 2 with the same rules (-N: no links followed, as the walk follows none)
#   quorvane scan --all-files --no-archives with the keys alone (and, with BASELINE=PROGRAM,
#   another build's scan --all-files, from before archives were opened)
# and compares what was found: the same files, and for each the rule quorvane names is one
# that yara names for it (quorvane names the first rule that matches a file, yara every one).
# Files at or above the size limit ("max file size", 100 MiB) are left out and counted: the
# rules do not look at them.
#   bench/rules_bench.sh [--bin-only]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/bench_setup.sh
bench_install yara time python3
bench_build release

bin=$PWD/build/release/bin
corpus=${CORPUS_DIR:-build/real-tree}
if [ ! -f "$corpus/vir.sig" ]; then
  echo "run bench/real_tree_bench.sh first: it makes the tree and its keys in $corpus" >&2
  exit 1
fi
tree=$(cd "$corpus/tree" && pwd)
rules_count=${RULES:-1000}
seed=${SEED:-37}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$tree/bin" "$work/rules.yar" "$rules_count" "$seed" <<'PY'
import os, random, sys
folder, out, count, seed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(seed)
files = sorted(os.path.join(folder, n) for n in os.listdir(folder)
               if os.path.isfile(os.path.join(folder, n)) and not os.path.islink(os.path.join(folder, n))
               and os.path.getsize(os.path.join(folder, n)) > 4096)
hexs = lambda data: ' '.join('%02X' % b for b in data)
rules = []
# Regular expressions that some programs hold, as a real rule's would: one that every ELF image
# holds (a GLIBC version, the ELF header) makes every file a detection, and times the recording
# of detections rather than the matching.
regexes = [r'/gcc-1[0-9]\.[0-9]\.[0-9]-[a-z]{4}/', r'/https?:\/\/[a-z0-9.-]{4,40}\.(museum|aero)\//',
           r'/[A-Z][a-z]{3,8}Exception[0-9]{2}/', r'/Copyright \(C\) 19[5-7][0-9]/',
           r'/libqt[0-9]widgets/ nocase', r'/\x7fELF\x01\x02\x01\x00{9}\x02\x00/']
for i in range(count):
    kind = i % 100
    if kind < len(regexes):
        body = '$a = ' + regexes[kind]
    elif kind < 15:
        # A hex pattern with a jump, cut from a file of the tree: it matches there at least.
        # Cut where the bytes are particular to the file, as a real rule's would: a run of zeros
        # or padding matches all over every binary (yara then spends its time recording those
        # matches), and common structures make every file a detection.
        while True:
            path = rng.choice(files)
            data = open(path, 'rb').read()
            at = rng.randrange(0, len(data) - 64)
            gap = rng.randrange(2, 9)
            head, tail = data[at:at + 12], data[at + 12 + gap:at + 20 + gap]
            # Long enough to be particular to a program (a few bytes of code are a compiler's
            # idiom found in every binary), with varied bytes (unwind tables repeat theirs) and
            # mostly not text (string tables of section and symbol names are alike everywhere).
            if len(set(head)) >= 10 and len(set(tail)) >= 6 and \
                    sum(32 <= b < 127 for b in head + tail) <= 8:
                break
        body = '$a = { %s [%d-%d] %s }' % (hexs(head), gap, gap + 4, hexs(tail))
    elif kind < 30:
        body = '$a = { %s [2-8] %s ?? %s }' % (hexs(rng.randbytes(4)), hexs(rng.randbytes(3)), hexs(rng.randbytes(2)))
    else:
        body = '$a = { %s }' % hexs(rng.randbytes(10))
    rules.append('rule r%04d { strings: %s condition: $a }' % (i, body))
open(out, 'w').write('\n'.join(rules) + '\n')
PY

home() { # home FOLDER [with-rules]: an application folder with the tree's keys (and the rules)
  mkdir -p "$1"
  cp "$corpus/vir.sig" "$1/vir.sig"
  if [ -n "${2:-}" ]; then mkdir -p "$1/rules" && cp "$work/rules.yar" "$1/rules/bench.yar"; fi
}
home "$work/rules-home" with-rules
home "$work/keys-home"

warm() { # warm FOLDER: its files in the page cache
  for _ in 1 2; do find "$1" -type f -print0 | xargs -0 cat > /dev/null 2>&1 || true; done
}

best=""; peak=""
run() { # run TRIALS COMMAND...: best wall time in $best (s), peak RSS of the last in $peak (MB)
  local trials=$1 i t
  shift
  best=""
  for ((i = 0; i < trials; i++)); do
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" > "$work/out" 2> "$work/err" || true
    t=$(tail -1 "$work/time" | cut -d' ' -f1)
    peak=$(( $(tail -1 "$work/time" | cut -d' ' -f2) / 1024 ))
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
compare() { # compare: quorvane's JSON found events in $work/ours, yara's lines in $work/theirs
  python3 - "$work/ours" "$work/theirs" <<'PY'
import json, sys
ours = {}
for line in open(sys.argv[1], encoding='utf-8', errors='surrogateescape'):
    event = json.loads(line)
    if event.get('event') == 'found' and event.get('engine') == 'rule' and not event.get('member'):
        ours[event['path']] = event['name']
theirs = {}
import os
limit = 100 << 20  # "max file size": files this large are not matched by quorvane's rules
beyond = set()
for line in open(sys.argv[2], encoding='utf-8', errors='surrogateescape'):
    rule, _, path = line.rstrip('\n').partition(' ')
    if os.path.getsize(path) >= limit:
        beyond.add(path)
        continue
    theirs.setdefault(path, set()).add(rule)
if beyond:
    print(f"  left out: {len(beyond)} files yara found at or above the 100 MiB size limit")
same_files = set(ours) == set(theirs)
named = all(ours[p] in theirs.get(p, ()) for p in ours)
pairs = sum(len(r) for r in theirs.values())
print(f"  found: {len(ours)} files by quorvane, {len(theirs)} by yara ({pairs} (file, rule) pairs);"
      f" same files: {'yes' if same_files else 'NO'}; each name one yara gives: {'yes' if named else 'NO'}")
if not same_files:
    for p in sorted(set(ours) ^ set(theirs))[:10]:
        print('   differs:', p, 'quorvane' if p in ours else 'yara')
PY
}

scan_pair() { # scan_pair LABEL FOLDER TRIALS
  local label=$1 folder=$2 trials=$3
  warm "$folder"
  echo "$label: $(find "$folder" -type f | wc -l) files, $(du -sm "$folder" | cut -f1) MB; $rules_count rules, $(wc -l < "$corpus/keys.txt") keys"
  # yara opens no archive: the run compared with it leaves them unread too.
  run "$trials" "$bin/quorvane" --home "$work/rules-home" scan --all-files --no-archives --json \
    --no-summary "$folder"
  local ours=$best
  cp "$work/out" "$work/ours"
  printf '  %-58s %7s s %5s MB\n' "quorvane scan --all-files --no-archives (keys + rules)" "$best" "$peak"
  run 1 "$bin/quorvane" --home "$work/rules-home" scan --all-files "$folder"
  printf '  %-58s %7s s %5s MB\n' "quorvane scan --all-files (keys + rules, archives opened)" "$best" "$peak"
  run "$trials" yara -r -N -p 2 "$work/rules.yar" "$folder"
  local theirs=$best
  cp "$work/out" "$work/theirs"
  printf '  %-58s %7s s %5s MB\n' "yara -r -N -p 2" "$best" "$peak"
  run "$trials" "$bin/quorvane" --home "$work/keys-home" scan --all-files --no-archives "$folder"
  printf '  %-58s %7s s %5s MB\n' "quorvane scan --all-files --no-archives (keys alone)" "$best" "$peak"
  if [ -n "${BASELINE:-}" ]; then
    run "$trials" "$BASELINE" --home "$work/keys-home" scan --all-files "$folder"
    printf '  %-58s %7s s %5s MB\n' "baseline scan --all-files (keys alone)" "$best" "$peak"
  fi
  echo "  quorvane (keys + rules) / yara: $(ratio "$ours" "$theirs")x"
  compare
}

scan_pair "bin" "$tree/bin" 3
[ "${1:-}" = --bin-only ] || scan_pair "whole tree" "$tree" 1

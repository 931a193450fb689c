#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Times scans of a real tree with a real-sized signature list, on a warm page cache, best of 3:
# `quorvane scan --all-files`, the default `quorvane scan`, `quorvane smart` with "windows folder"
# on the tree, `md5deep -r -m`, the `find` walk floor and the 2-process `md5sum` floor; with
# --clamscan also `clamscan -r -d` once (it takes minutes). Peak memory (maximum resident set)
# of each quorvane run is given beside its time, and the files found are compared.
# The tree is a copy of /usr/bin, /usr/lib and /usr/share made once in $CORPUS_DIR (default
# build/real-tree); its keys: 1,000,000 (KEYS) of which 60 name files of the tree, the rest
# random digests whose lengths are spread log-uniformly from 100 B to 5 MB (seed SEED).
# Both scans also run with --no-archives (members unread, as before archives were opened), and
# BASELINE=PROGRAM adds both scans by another build of `quorvane` (an older commit's), timed in
# the same run, to compare. These runs use --no-cache; the file-key cache is timed after them:
# a first scan (the cache cleared before each), a second scan of the unchanged tree (also in turns
# with the find walk, so that both meet the same state of the system's caches), a second
# scan with the tree's contents evicted from the page cache (beside a `find` so evicted), and the
# scan after an update of 10,000 keys (how many files it read, against how many have a length
# the update brought).
#   bench/real_tree_bench.sh [--clamscan]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/bench_setup.sh
extra_packages=()
[ "${1:-}" = --clamscan ] && extra_packages=(clamav)
bench_install hashdeep time python3 "${extra_packages[@]}"
bench_build release

bin=$PWD/build/release/bin
corpus=${CORPUS_DIR:-build/real-tree}
keys=${KEYS:-1000000}
seed=${SEED:-20}
tree="$corpus/tree"
if [ ! -f "$corpus/.copied" ]; then
  rm -rf "$corpus"
  mkdir -p "$tree"
  cp -a /usr/bin /usr/lib /usr/share "$tree"/ 2>/dev/null || true
  touch "$corpus/.copied"
fi
if [ ! -f "$corpus/vir.sig" ] || [ "$(cat "$corpus/.keys" 2>/dev/null)" != "$keys $seed 2" ]; then
  python3 - "$tree" "$corpus" "$keys" "$seed" <<'PY'
import hashlib, math, os, random, sys
tree, out, count, seed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(seed)
files = []
for root, dirs, names in os.walk(tree):
    dirs.sort()
    for name in sorted(names):
        path = os.path.join(root, name)
        if os.path.isfile(path) and not os.path.islink(path):
            size = os.path.getsize(path)
            if 0 < size < 5242880:
                files.append(path)
chosen = rng.sample(files, 60)
lines, hashes = [], []
for path in chosen:
    data = open(path, 'rb').read()
    digest = hashlib.md5(data).hexdigest()
    lines.append(f"{digest}:{len(data)}")
    hashes.append(f"{digest}  {os.path.basename(path)}")
lo, hi = math.log(100), math.log(5242880)
for _ in range(count - len(chosen)):
    digest = '%032x' % rng.getrandbits(128)
    lines.append(f"{digest}:{int(math.exp(rng.uniform(lo, hi)))}")
    hashes.append(f"{digest}  K{len(hashes)}")  # md5sum's layout, as md5deep -m reads it
with open(os.path.join(out, 'keys.txt'), 'w') as f:
    f.write('\n'.join(lines) + '\n')
with open(os.path.join(out, 'hashes.txt'), 'w') as f:
    f.write('\n'.join(hashes) + '\n')
with open(os.path.join(out, 'sigs.hdb'), 'w') as f:
    f.write(''.join(f"{l}:K{i}\n" for i, l in enumerate(lines)))
with open(os.path.join(out, 'chosen.txt'), 'w') as f:
    f.write('\n'.join(chosen) + '\n')
PY
  "$bin/quorvane" sig build "$corpus/keys.txt" -o "$corpus/vir.sig"
  echo "$keys $seed 2" > "$corpus/.keys"
fi

tree=$(cd "$tree" && pwd) # absolute: the settings and the found paths name it so

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
cp "$corpus/vir.sig" "$work/home/vir.sig"
"$bin/quorvane" --home "$work/home" settings "windows folder" "$tree" >/dev/null

# Warm the page cache.
for _ in 1 2; do find "$tree" -type f -print0 | xargs -0 cat > /dev/null 2>&1 || true; done

best=""; peak=""
before_each="" # a command run before each of run's three timings, not timed
run() { # best wall time of 3 in $best (seconds), the peak RSS of the last in $peak (MB)
  local i t
  best=""
  for i in 1 2 3; do
    [ -z "$before_each" ] || eval "$before_each"
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" > "$work/out" 2> "$work/err" || true
    # The last line: GNU time puts "Command exited with non-zero status N" before it.
    t=$(tail -1 "$work/time" | cut -d' ' -f1)
    peak=$(( $(tail -1 "$work/time" | cut -d' ' -f2) / 1024 ))
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
}
found_paths() { grep 'Quorvane.Threat FOUND' "$work/out" | sed 's/: Quorvane.Threat FOUND$//' | sort; }

echo "tree: $(find "$tree" -type f | wc -l) files, $(du -sm "$tree" | cut -f1) MB; $keys keys"
run "$bin/quorvane" --home "$work/home" scan --no-cache --all-files "$tree"; all=$best
found_paths > "$work/found-all"
printf '%-40s %7s s %5s MB  found %s\n' "quorvane scan --all-files" "$best" "$peak" "$(wc -l < "$work/found-all")"
scanned() { grep -o 'Total files scanned : [0-9]*' "$work/out" | grep -o '[0-9]*$'; }
run "$bin/quorvane" --home "$work/home" scan --no-cache --all-files --no-archives "$tree"
printf '%-40s %7s s %5s MB  found %s\n' "quorvane scan --all-files --no-archives" "$best" "$peak" "$(found_paths | wc -l)"
if [ -n "${BASELINE:-}" ]; then
  run "$BASELINE" --home "$work/home" scan --all-files "$tree"
  printf '%-40s %7s s %5s MB  found %s\n' "baseline scan --all-files" "$best" "$peak" "$(found_paths | wc -l)"
fi
run "$bin/quorvane" --home "$work/home" scan --no-cache "$tree"; default=$best
printf '%-40s %7s s %5s MB  found %s, files %s\n' "quorvane scan" "$best" "$peak" \
  "$(found_paths | wc -l)" "$(scanned)"
run "$bin/quorvane" --home "$work/home" scan --no-cache --no-archives "$tree"
printf '%-40s %7s s %5s MB  found %s, files %s\n' "quorvane scan --no-archives" "$best" "$peak" \
  "$(found_paths | wc -l)" "$(scanned)"
if [ -n "${BASELINE:-}" ]; then
  run "$BASELINE" --home "$work/home" scan "$tree"
  printf '%-40s %7s s %5s MB  found %s, files %s\n' "baseline scan ($BASELINE)" "$best" "$peak" \
    "$(found_paths | wc -l)" "$(scanned)"
fi
run "$bin/quorvane" --home "$work/home" smart --no-cache; smart=$best
printf '%-40s %7s s %5s MB  found %s\n' "quorvane smart (windows folder = tree)" "$best" "$peak" "$(found_paths | wc -l)"
# Its areas: the signature load is a run that checks one empty file; memory is what `quick`
# takes beyond it, the folder what a default scan of the tree takes beyond it; startup entries
# and components are the rest.
run "$bin/quorvane" --home "$work/home" quick --no-cache; quick=$best
: > "$work/empty"
run "$bin/quorvane" --home "$work/home" scan --no-cache "$work/empty"; load=$best
awk -v s="$smart" -v q="$quick" -v d="$default" -v l="$load" 'BEGIN {
  m = q - l; f = d - l; r = s - l - m - f
  if (m < 0) m = 0; if (f < 0) f = 0; if (r < 0) r = 0
  printf "  areas of smart: signature load %.2f s (%.0f%%), memory %.2f s (%.0f%%), folder %.2f s (%.0f%%), startup and components %.2f s (%.0f%%)\n",
         l, 100 * l / s, m, 100 * m / s, f, 100 * f / s, r, 100 * r / s }'
run md5deep -r -m "$corpus/hashes.txt" "$tree"; md=$best
sort "$work/out" > "$work/found-md5deep"
printf '%-40s %7s s %5s MB  found %s\n' "md5deep -r -m" "$best" "$peak" "$(wc -l < "$work/found-md5deep")"
run find "$tree" -type f -printf '%s\n'; floor=$best
printf '%-40s %7s s\n' "find -type f (walk floor)" "$best"
run sh -c "find '$tree' -type f -print0 | xargs -0 -P2 -n 200 md5sum"
printf '%-40s %7s s\n' "md5sum, 2 processes (hash floor)" "$best"
# The floor of any scan that hashes whole files: only the files whose length some key carries,
# listed beforehand (no walk in the time), hashed by two md5sum processes.
python3 - "$corpus/keys.txt" "$tree" > "$work/candidates" <<'PY'
import os, stat, sys
lengths = {int(line.split(':')[1]) for line in open(sys.argv[1])}
for root, dirs, names in os.walk(sys.argv[2]):
    for name in names:
        path = os.path.join(root, name)
        info = os.lstat(path)
        if stat.S_ISREG(info.st_mode) and info.st_size in lengths:
            sys.stdout.buffer.write(os.fsencode(path) + b'\0')
PY
run sh -c "xargs -0 -P2 -n 4000 md5sum < '$work/candidates'"; hashfloor=$best
printf '%-40s %7s s  (%s files)\n' "md5sum, 2 processes, size candidates only" "$best" \
  "$(tr -cd '\0' < "$work/candidates" | wc -c)"
if [ "${1:-}" = --clamscan ]; then
  start=$(date +%s.%N)
  clamscan -r --no-summary -d "$corpus/sigs.hdb" "$tree" > "$work/out" 2>/dev/null || true
  printf '%-40s %7.1f s  found %s\n' "clamscan -r -d (once)" "$(echo "$(date +%s.%N) - $start" | bc)" "$(grep -c FOUND "$work/out" || true)"
fi

# The file-key cache, in an application folder of its own.
cache_home="$work/cache-home"
mkdir -p "$cache_home"
cp "$corpus/vir.sig" "$cache_home/vir.sig"
q() { "$bin/quorvane" --home "$cache_home" "$@"; }
read_counts() { # the last run's look-ups: "ANSWERED of ASKED"
  q cache stats | sed -n 's/^last run: \([0-9]*\) of \([0-9]*\) files.*/\1 of \2/p'
}
before_each="q cache clear > /dev/null"
run "$bin/quorvane" --home "$cache_home" scan --all-files "$tree"; first_all=$best
printf '%-40s %7s s %5s MB  found %s\n' "first scan --all-files (cache cleared)" "$best" "$peak" "$(found_paths | wc -l)"
run "$bin/quorvane" --home "$cache_home" scan "$tree"; first_default=$best
printf '%-40s %7s s %5s MB  found %s\n' "first scan (cache cleared)" "$best" "$peak" "$(found_paths | wc -l)"
before_each=""
q scan --all-files "$tree" > /dev/null 2>&1 || true # what a first --all-files scan keeps
run "$bin/quorvane" --home "$cache_home" scan --all-files "$tree"; second_all=$best
printf '%-40s %7s s %5s MB  found %s, answered %s\n' "second scan --all-files" "$best" "$peak" \
  "$(found_paths | wc -l)" "$(read_counts)"
run "$bin/quorvane" --home "$cache_home" scan "$tree"; second_default=$best
printf '%-40s %7s s %5s MB  found %s, answered %s\n' "second scan" "$best" "$peak" \
  "$(found_paths | wc -l)" "$(read_counts)"
# The same without archives: what the members of the tree's archives came to is kept too, so the
# two differ by little more than the archives' look-ups.
q scan --all-files --no-archives "$tree" > /dev/null 2>&1 || true
run "$bin/quorvane" --home "$cache_home" scan --all-files --no-archives "$tree"; second_all_flat=$best
printf '%-40s %7s s %5s MB  found %s, answered %s\n' "second scan --all-files --no-archives" "$best" \
  "$peak" "$(found_paths | wc -l)" "$(read_counts)"
run "$bin/quorvane" --home "$cache_home" scan --no-archives "$tree"; second_default_flat=$best
printf '%-40s %7s s %5s MB  found %s, answered %s\n' "second scan --no-archives" "$best" "$peak" \
  "$(found_paths | wc -l)" "$(read_counts)"
# The walk floor once more, in turns with the second scans (best of 5 each): the floor above was
# taken minutes before, ahead of the runs that read the whole tree, and the system's caches of
# folders and files are not in the same state by now.
timed() { /usr/bin/time -f '%e' -o "$work/time" "$@" > /dev/null 2>&1 || true; tail -1 "$work/time"; }
lower() { if [ -z "$1" ] || awk -v a="$2" -v b="$1" 'BEGIN { exit !(a < b) }'; then echo "$2"; else echo "$1"; fi; }
turn_floor=""; turn_all=""; turn_default=""
for _ in 1 2 3 4 5; do
  turn_floor=$(lower "$turn_floor" "$(timed find "$tree" -type f -printf '%s\n')")
  turn_all=$(lower "$turn_all" "$(timed "$bin/quorvane" --home "$cache_home" scan --all-files "$tree")")
  turn_default=$(lower "$turn_default" "$(timed "$bin/quorvane" --home "$cache_home" scan "$tree")")
done
printf '%-40s %7s s\n' "find -type f, in turns with the next two" "$turn_floor"
printf '%-40s %7s s\n' "second scan --all-files, in turns" "$turn_all"
printf '%-40s %7s s\n' "second scan, in turns" "$turn_default"
printf '%-40s %7s MB, %s entries, %s bytes a file\n' "the cache" \
  "$(( $(stat -c %s "$cache_home/filekeys.cache") / 1048576 ))" \
  "$(q cache stats | sed -n 's/^entries: //p')" \
  "$(q cache stats | sed -n 's/^size: .*(\([0-9]*\) bytes a file)$/\1/p')"

# Cold: the tree's contents evicted from the page cache before each run. Where this machine lets
# us drop every cache (root, not in a container) the folders' entries go too; otherwise only the
# files' contents do, and `find` stays as warm as the folders are.
if [ -w /proc/sys/vm/drop_caches ]; then
  cold_kind="every cache dropped"
  before_each="sync; echo 3 > /proc/sys/vm/drop_caches"
else
  cold_kind="file contents evicted; folder entries stay cached"
  before_each="python3 -c 'import os, sys
for root, dirs, names in os.walk(sys.argv[1]):
    for name in names:
        try:
            fd = os.open(os.path.join(root, name), os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
        except OSError:
            continue
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        os.close(fd)' '$tree' '$cache_home'"
fi
run find "$tree" -type f -printf '%s\n'; cold_floor=$best
printf '%-40s %7s s  (%s)\n' "cold find -type f" "$best" "$cold_kind"
run "$bin/quorvane" --home "$cache_home" scan --all-files "$tree"; cold_second=$best
printf '%-40s %7s s  found %s, answered %s\n' "cold second scan --all-files" "$best" \
  "$(found_paths | wc -l)" "$(read_counts)"
before_each=""

# An update of 10,000 keys: 20 of them files of the tree whose length no key had, the others
# random digests of log-uniform lengths. The scan after it should read only the files whose
# length the update brought into the table (--no-archives: an archive's members are looked up
# again after any update, for the cache keeps no member's digest).
python3 - "$tree" "$corpus/keys.txt" "$work/update.txt" "$work/expected" <<'PY'
import hashlib, math, os, random, stat, sys
tree, old_keys, out, expected = sys.argv[1:5]
old = {int(line.split(':')[1]) for line in open(old_keys)}
rng = random.Random(38)
sizes = {}
for root, dirs, names in os.walk(tree):
    for name in names:
        path = os.path.join(root, name)
        info = os.lstat(path)
        if stat.S_ISREG(info.st_mode) and 0 < info.st_size < 5242880:
            sizes[path] = info.st_size
unlisted = sorted(p for p, s in sizes.items() if s not in old)
planted = rng.sample(unlisted, 20)
lines = [f"{hashlib.md5(open(p, 'rb').read()).hexdigest()}:{sizes[p]}" for p in planted]
lo, hi = math.log(100), math.log(5242880)
while len(lines) < 10000:
    lines.append('%032x:%d' % (rng.getrandbits(128), int(math.exp(rng.uniform(lo, hi)))))
with open(out, 'w') as f:
    f.write(''.join(open(old_keys).read()) + '\n'.join(lines) + '\n')
new = {int(line.split(':')[1]) for line in lines} - old
with open(expected, 'w') as f:
    f.write('%d %d\n' % (sum(1 for s in sizes.values() if s in new), len(planted)))
    f.write('\n'.join(planted) + '\n')
PY
q scan --all-files --no-archives "$tree" > /dev/null 2>&1 || true # every file known
"$bin/quorvane" sig build "$work/update.txt" -o "$cache_home/vir.sig" > /dev/null
/usr/bin/time -f '%e' -o "$work/time" "$bin/quorvane" --home "$cache_home" scan --all-files \
  --no-archives "$tree" > "$work/out" 2> "$work/err" || true
counts=$(q cache stats | sed -n 's/^last run: \([0-9]*\) of \([0-9]*\) files.*/\1 \2/p')
read_after=$(( ${counts#* } - ${counts% *} ))
planted_found=$(found_paths | grep -cxFf <(tail -n +2 "$work/expected") || true)
printf '%-40s %7s s  read %s files; %s have a length the update brought; planted found %s of %s\n' \
  "scan --all-files after +10,000 keys" "$(tail -1 "$work/time")" "$read_after" \
  "$(head -1 "$work/expected" | cut -d' ' -f1)" "$planted_found" \
  "$(head -1 "$work/expected" | cut -d' ' -f2)"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "md5deep / scan --all-files:   $(ratio "$md" "$all")x"
echo "scan / find floor:            $(ratio "$default" "$floor")x"
echo "file-key cache: first scan --all-files / --no-cache: $(ratio "$first_all" "$all")x, first scan / --no-cache: $(ratio "$first_default" "$default")x"
echo "file-key cache: second scan --all-files / find: $(ratio "$second_all" "$floor")x, second scan / find: $(ratio "$second_default" "$floor")x"
echo "file-key cache, in turns with find: second scan --all-files / find: $(ratio "$turn_all" "$turn_floor")x, second scan / find: $(ratio "$turn_default" "$turn_floor")x"
echo "file-key cache, no archives: second scan --all-files / find: $(ratio "$second_all_flat" "$floor")x, second scan / find: $(ratio "$second_default_flat" "$floor")x, md5deep / second scan --all-files: $(ratio "$md" "$second_all_flat")x"
echo "file-key cache: md5deep / second scan --all-files: $(ratio "$md" "$second_all")x, cold second scan --all-files / cold find: $(ratio "$cold_second" "$cold_floor")x"
echo "md5deep / candidate hash floor: $(ratio "$md" "$hashfloor")x (no scan that hashes can pass this)"
# md5deep follows links to files and to folders; a walk follows none. Its paths that pass
# through a link are left out of the comparison.
if cmp -s <(sort -u "$work/found-all") <(grep -o '/.*' "$work/found-md5deep" | sort -u | while read -r p; do [ "$(realpath "$p")" = "$p" ] && echo "$p"; done | sort -u); then
  echo "found: scan --all-files and md5deep found the same files (paths through links left out)"
else
  echo "note: the files found by scan --all-files and md5deep (paths through links left out) differ"
fi

#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The desktop program quorvaneam.exe under Wine, on the virtual X screen and in the Wine prefix
# that scripts/windows_tests.sh made: its window on the screen, a Quick Scan started by a posted
# command, a planted program ended with its alert in the bottom-right corner, a folder handed
# over by a second instance, its icon in the notification area, and a picture of every page and
# of the alert at 96 and at 192 dpi.
#
#   gui_test.sh BIN_DIR SCREENSHOT_DIR
#
# BIN_DIR holds quorvaneam.exe, quorvane.exe, windows_sleeper.exe and windows_gui_probe.exe.
# QUORVANE_GUI_PLACEMENT_ONLY=1 checks only that the window lies on the screen, at both dpi, and
# takes no pictures (a second screen size). The 192-dpi run changes the prefix's dpi and runs only
# in the suite's own prefix (QUORVANE_OWN_WINE_PREFIX). Every wait polls until a deadline; no
# check depends on how fast the program is.
set -uo pipefail

bin=${1:?usage: gui_test.sh BIN_DIR SCREENSHOT_DIR}
shots=${2:?usage: gui_test.sh BIN_DIR SCREENSHOT_DIR}
placement_only=${QUORVANE_GUI_PLACEMENT_ONLY:-0}

# The pictures taken of the pages: name and the command that shows it (windows_gui_probe's names
# of the main window's commands).
readonly PAGES=("home show-home" "scan show-scan" "custom-scan show-custom-scan"
                "results show-results" "history show-history" "quarantine show-quarantine"
                "schedule show-schedule" "settings show-settings" "about show-about")
# The caption of Wine's own notification area. With no XEMBED tray on the display (none runs on
# the test's Xvfb, and Debian 12 packages no small stand-alone one) Wine shows the icons in this
# window of its own, mapped while it holds an icon and unmapped when the last one goes: the test
# reads the icon's presence from it with xwininfo and photographs it.
readonly WINE_TRAY="Wine System Tray"
# How long the test's programs wait: far longer than the test, so that one that ended was ended.
readonly SLEEPER_SECONDS=3600

passed=0
failed=0
work=$(mktemp -d)
started=()         # Linux process ids of the Wine programs this test started, and only those
dpi_changed=0
saved_dpi=""

pass() { passed=$((passed + 1)); echo "PASS: $1"; }
fail() { failed=$((failed + 1)); echo "FAIL: $1"; }
# Runs the command: PASS or FAIL with the label; its status.
expect() {
  local label=$1
  shift
  if "$@"; then
    pass "$label"
  else
    fail "$label"
    return 1
  fi
}

# The rectangle "LEFT TOP RIGHT BOTTOM" lies within the other.
within() {
  local inner outer
  read -r -a inner <<<"$1"
  read -r -a outer <<<"$2"
  [ "${inner[0]}" -ge "${outer[0]}" ] && [ "${inner[1]}" -ge "${outer[1]}" ] &&
    [ "${inner[2]}" -le "${outer[2]}" ] && [ "${inner[3]}" -le "${outer[3]}" ]
}

# True while the process runs (an ended child of this shell that was not yet waited for is a
# zombie: ended).
running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat:0:1}" != Z ]
}

# Runs the command until it succeeds or SECONDS seconds have passed; its status.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.3
  done
}

# Starts a Windows program in the background; its Linux process id in the variable named first
# (Wine runs the program in the process it was started as).
start_program() {
  local -n pid_out=$1
  shift
  wine "$@" >>"$work/programs.log" 2>&1 &
  pid_out=$!
  started+=("$pid_out")
}

# True once Wine has set the process up to run the program (its command line is the program's,
# no longer Wine's loader's).
started_in_wine() {
  local first=""
  IFS= read -r -d '' first <"/proc/$1/cmdline" 2>/dev/null
  [ "$first" = "$2" ]
}

end_program() {
  kill -KILL "$1" 2>/dev/null
  wait "$1" 2>/dev/null
  return 0
}

windows_path() { local path=${1//\//\\}; echo "Z:$path"; }
probe() { wine "$bin/windows_gui_probe.exe" "$@" 2>/dev/null | tr -d '\r'; }
lower() { tr '[:upper:]' '[:lower:]'; }

# A copy of the sleeper with bytes of its own at the end: a program of its own digest.
copy_sleeper() {
  mkdir -p "$(dirname "$1")"
  cp "$bin/windows_sleeper.exe" "$1"
  printf '%s' "$2" >>"$1"
}

# The line vir.sig lists the file by, as the program's own command makes it.
file_key() {
  wine "$bin/quorvane.exe" key "$(windows_path "$1")" 2>/dev/null | tr -d '\r' | cut -f1
}

# Fields of the probe's `show` line: window=L,T,R,B work=... screen=W,H x11=0x...
field() { sed -n "s/.*\\b$2=\\([^ ]*\\).*/\\1/p" <<<"$1"; }

# The X server's geometry of an X window: "X Y WIDTH HEIGHT STATE".
x_geometry() {
  xwininfo -id "$1" 2>/dev/null | awk '
    /Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
    /Width:/ {w = $NF} /Height:/ {h = $NF} /Map State:/ {s = $NF}
    END {if (w != "") print x, y, w, h, s}'
}

root_size() { xwininfo -root | awk '/Width:/ {w = $NF} /Height:/ {h = $NF} END {print w, h}'; }

# Waits until the shown window's geometry is the same twice running: the X server may map a
# window before the program's placement reaches it, and the alert slides. The probe's line.
settled_window() {
  local which=$1 seconds=$2 before="" now deadline=$((SECONDS + $2))
  while [ "$SECONDS" -lt "$deadline" ]; do
    now=$(probe show "$which")
    if [ -n "$now" ] && [ "$(field "$now" visible)" = 1 ]; then
      now="$now $(x_geometry "$(field "$now" x11)")"
      if [ "$now" = "$before" ]; then
        echo "$now"
        return 0
      fi
    fi
    before=$now
    sleep 0.5
  done
  return 1
}

# The program's main window lies wholly on the screen, as Windows and as the X server see it,
# and the X tools find it by its title.
check_on_screen() {
  local label=$1 shown x11
  shown=$(settled_window main 120)
  expect "$label: the main window is shown" [ -n "$shown" ] || return 1
  IFS=, read -r left top right bottom <<<"$(field "$shown" window)"
  IFS=, read -r width height <<<"$(field "$shown" screen)"
  read -r root_width root_height <<<"$(root_size)"
  x11=$(field "$shown" x11)
  read -r x y w h state <<<"$(x_geometry "$x11")"
  echo "  window: $shown (root ${root_width}x$root_height)"
  expect "$label: Windows sees the X screen's size (${width}x$height)" \
    [ "$width $height" = "$root_width $root_height" ]
  expect "$label: the window's rectangle $left,$top,$right,$bottom lies on the screen" \
    within "$left $top $right $bottom" "0 0 $width $height"
  expect "$label: its X window ${w}x$h+$x+$y lies on the X screen" \
    within "$x $y $((x + w)) $((y + h))" "0 0 $root_width $root_height"
  expect "$label: its X window is viewable" [ "$state" = IsViewable ]
  expect "$label: xdotool finds the window by its title" \
    eval 'xdotool search --name "^Quorvane Antimalware\$" 2>/dev/null | grep -qx "$((x11))"'
}

# A picture of the whole screen once the window has stopped changing (a progress bar may never
# stop: then after a few seconds as it is). Fails when none could be taken.
screenshot() {
  local name=$1 x11=$2 before="" now deadline=$((SECONDS + 8))
  while [ "$SECONDS" -lt "$deadline" ]; do
    now=$(xwd -silent -id "$x11" 2>/dev/null | md5sum)
    [ "$now" = "$before" ] && break
    before=$now
    sleep 0.4
  done
  mkdir -p "$shots"
  rm -f "$shots/$name.png"
  if import -window root "$shots/$name.png" 2>/dev/null && [ -s "$shots/$name.png" ]; then
    pass "picture $name.png taken"
  else
    fail "picture $name.png taken"
  fi
}

# The shown texts of the main window hold TEXT.
window_shows() { probe texts main | grep -qF "$1"; }

# The threat log of the session's application folder names the file by its Windows path (a
# folder walk may join the names with "/").
in_threat_log() {
  [ -f "$home/threatlog.sig" ] &&
    tr '/' '\\' <"$home/threatlog.sig" | lower | grep -qF "|$(windows_path "$1" | lower)"
}
ended() { ! running "$1"; }
tray_shown() { xwininfo -name "$WINE_TRAY" 2>/dev/null | grep -q 'Map State: IsViewable'; }
# Hidden for Windows, and its X window unmapped.
main_hidden() {
  local shown
  shown=$(probe show main)
  [ "$(field "$shown" visible)" = 0 ] &&
    xwininfo -id "$(field "$shown" x11)" 2>/dev/null | grep -q 'Map State: IsUnMapped'
}

set_system_dpi() {
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}

# The prefix's dpi as it was, restored at the end.
restore_system_dpi() {
  [ "$dpi_changed" = 1 ] || return 0
  if [ -n "$saved_dpi" ]; then
    set_system_dpi "$saved_dpi"
  else
    wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1
  fi
}

cleanup() {
  local pid
  for pid in "${started[@]}"; do
    running "$pid" && end_program "$pid"
  done
  restore_system_dpi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# A Quick Scan started by a posted command finds the listed program the test started and ends
# it; the check of new programs is turned off first, so that the scan is what finds it.
check_quick_scan() {
  local suffix=$1 quick=$2 sleeper
  probe post toggle-auto-protect
  start_program sleeper "$quick" "$SLEEPER_SECONDS"
  wait_until 30 started_in_wine "$sleeper" "$quick"
  expect "$suffix: the Quick Scan command reaches the window" probe post quick-scan
  expect "$suffix: a posted Quick Scan finds the listed running program" \
    wait_until 300 in_threat_log "$quick"
  expect "$suffix: the Quick Scan ended that program" wait_until 60 ended "$sleeper"
  expect "$suffix: the scan says it finished" wait_until 300 window_shows "Finished scanning"
  expect "$suffix: the scan counted the one threat" window_shows "Threats Found : 1"
  probe post toggle-auto-protect
}

take_page_pictures() {
  local suffix=$1 x11=$2 page name command
  for page in "${PAGES[@]}"; do
    read -r name command <<<"$page"
    if expect "$suffix: the $name page's command reaches the window" probe post "$command"; then
      screenshot "$name-$suffix" "$x11"
    fi
  done
}

# A listed program started while the window runs is ended, and the alert slides up into the
# bottom-right corner of the work area: it stops within a step of its slide (50 twips).
check_alert() {
  local suffix=$1 alerted=$2 scale=$3 planted shown step=$((4 * $3)) kept
  # A listed program the stored exclusions name runs on: the guard that ends the planted one below
  # has looked at it by then.
  start_program kept "$4" "$SLEEPER_SECONDS"
  start_program planted "$alerted" "$SLEEPER_SECONDS"
  expect "$suffix: a planted listed program is ended" wait_until 60 ended "$planted"
  sleep 1 # four of the guard's passes and more
  expect "$suffix: a listed program the exclusions name is left running" running "$kept"
  end_program "$kept"
  expect "$suffix: the planted program is logged" wait_until 30 in_threat_log "$alerted"
  shown=$(settled_window alert 30)
  expect "$suffix: the alert is shown" [ -n "$shown" ] || return
  echo "  alert: $shown"
  IFS=, read -r left top right bottom <<<"$(field "$shown" window)"
  IFS=, read -r work_left work_top work_right work_bottom <<<"$(field "$shown" work)"
  local corner="$((work_right - step)) $((work_bottom - 2 * step))"
  expect "$suffix: the alert $left,$top,$right,$bottom lies within the work area" \
    within "$left $top $right $bottom" "$work_left $work_top $work_right $work_bottom"
  expect "$suffix: the alert reaches the work area's bottom-right corner" \
    within "$corner $corner" "$left $top $right $bottom"
  screenshot "alert-$suffix" "$(field "$shown" x11)"
}

# A second instance given a folder hands it over and ends; the running one scans the folder.
check_hand_over() {
  local suffix=$1 handed=$2 second
  start_program second "$bin/quorvaneam.exe" "$(windows_path "$(dirname "$handed")")"
  expect "$suffix: a second instance with a folder ends" wait_until 60 ended "$second"
  expect "$suffix: the running instance scans the folder handed over" \
    wait_until 300 in_threat_log "$handed"
}

# The icon in the notification area: there while the window is hidden, gone once it is back.
check_tray() {
  local suffix=$1
  expect "$suffix: no notification icon while the window is shown" eval '! tray_shown'
  probe post hide-to-tray
  expect "$suffix: hidden to the notification area" wait_until 30 main_hidden
  if expect "$suffix: the notification icon exists" wait_until 30 tray_shown; then
    mkdir -p "$shots"
    import -window root "$shots/tray-$suffix.png" 2>/dev/null
  fi
  probe post open-window
  expect "$suffix: opened again from the notification area" \
    eval 'settled_window main 30 >/dev/null'
  expect "$suffix: the notification icon goes with it" wait_until 30 eval '! tray_shown'
}

# One run of the program at SCALE times 96 dpi, with an application folder of its own.
run_session() {
  local scale=$1 suffix="${1}x" program x11 system_dpi
  local root="$work/session-$scale"
  home="$root/home"
  mkdir -p "$home"
  local quick="$root/programs/qv-quick.exe" alerted="$root/programs/qv-planted.exe"
  local handed="$root/handed/qv-handed.exe" kept="$root/kept/qv-kept.exe"
  copy_sleeper "$quick" "quick $scale $$"
  copy_sleeper "$alerted" "planted $scale $$"
  copy_sleeper "$handed" "handed $scale $$"
  copy_sleeper "$kept" "kept $scale $$"
  # Keys of files no one has, so that the start finds enough keys to download nothing, and the
  # three programs of the test.
  {
    printf '11111111111111111111111111111111.100\r\n22222222222222222222222222222222.101\r\n'
    for file in "$quick" "$alerted" "$handed" "$kept"; do
      printf '%s\r\n' "$(file_key "$file")"
    done
  } >"$home/vir.sig"
  expect "$suffix: the test's programs have keys" \
    eval '[ "$(grep -c "^[0-9]" "$home/vir.sig")" = 6 ]' || return
  expect "$suffix: an exclusion is stored" \
    wine "$bin/quorvane.exe" --home "$(windows_path "$home")" exclude add 'qv-kept\.exe$' 

  if [ "$scale" = 2 ]; then
    set_system_dpi 192
  elif [ "$dpi_changed" = 1 ]; then
    set_system_dpi 96
  fi
  export QUORVANE_HOME
  QUORVANE_HOME=$(windows_path "$home")
  start_program program "$bin/quorvaneam.exe"
  if check_on_screen "$suffix"; then
    system_dpi=$(field "$(probe show main)" system_dpi)
    expect "$suffix: the prefix runs at $((96 * scale)) dpi (it says $system_dpi)" \
      [ "$system_dpi" = $((96 * scale)) ]
    x11=$(field "$(probe show main)" x11)
    if [ "$placement_only" != 1 ]; then
      check_quick_scan "$suffix" "$quick"
      screenshot "quick-scan-$suffix" "$x11"
      take_page_pictures "$suffix" "$x11"
      check_alert "$suffix" "$alerted" "$scale" "$kept"
      probe post show-settings
      expect "$suffix: the settings page lists the exclusion" \
        wait_until 30 window_shows 'qv-kept\.exe$'

      check_hand_over "$suffix" "$handed"
      check_tray "$suffix"
    fi
    probe post exit
    expect "$suffix: the program ends on its exit command" wait_until 60 ended "$program"
  else
    probe texts main
  fi
  end_program "$program"
}

for tool in xwininfo xdotool xwd import; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is needed (scripts/packages.sh)"; exit 1; }
done
[ -n "${DISPLAY:-}" ] && xwininfo -root >/dev/null 2>&1 ||
  { echo "FAIL: no X display: run through scripts/windows_tests.sh"; exit 1; }
saved_dpi=$(wine reg query 'HKCU\Control Panel\Desktop' /v LogPixels 2>/dev/null | tr -d '\r' |
              awk '$1 == "LogPixels" {print $3}')
[ -z "$saved_dpi" ] || saved_dpi=$((saved_dpi))

run_session 1
if [ -n "${QUORVANE_OWN_WINE_PREFIX:-}" ]; then
  dpi_changed=1
  run_session 2
else
  echo "SKIP: 192 dpi: not in a Wine prefix of the suite's own"
fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

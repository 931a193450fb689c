#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the Windows configuration (mingw-w64) and runs its tests under Wine, in a Wine prefix of
# its own that goes when they are done.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset windows
cmake --build --preset windows
prefix=$(mktemp -d)
screen_folder=$(mktemp -d)
server_pid=""
xvfb_pid=""
trap '[ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
      wineserver -k 2>/dev/null || true
      [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
      rm -rf "$prefix" "$screen_folder"' EXIT
# A virtual screen of the given size (Xvfb, black where no window is) on a display no one uses
# (QUORVANE_TEST_DISPLAY=N asks for :N instead), for DISPLAY. The prefix is booted on it: one
# first booted without a display never shows a window.
start_screen() {
  local number="$screen_folder/display"
  rm -f "$number"
  Xvfb ${QUORVANE_TEST_DISPLAY:+":$QUORVANE_TEST_DISPLAY"} -displayfd 3 -screen 0 "${1}x24" -br \
    -nolisten tcp 3>"$number" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 200); do
    [ -s "$number" ] && break
    sleep 0.1
  done
  [ -s "$number" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -n 1 "$number")"
}
stop_screen() {
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
}
# No Mono or Gecko download prompts; no Wine debug chatter in the test output.
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Tests that change what the whole prefix sees run only in this one.
export QUORVANE_OWN_WINE_PREFIX=1
# WinHTTP's HTTPS test talks to a loopback TLS server on the host (Wine has no TLS server of
# its own to offer): the Linux suite's server, as a program, its certificate in the prefix.
cmake --preset debug >/dev/null
cmake --build --preset debug --target loopback_https_server >/dev/null
coproc HTTPS_SERVER { build/debug/bin/loopback_https_server "$prefix/loopback-ca.pem"; }
server_pid=$HTTPS_SERVER_PID
read -r server_url <&"${HTTPS_SERVER[0]}"
export QUORVANE_TEST_HTTPS_URL="$server_url"
export QUORVANE_TEST_HTTPS_CA="Z:${prefix//\//\\}\\loopback-ca.pem"
# One Wine server for every test, started before them: without it each test program pays for
# starting one.
start_screen 1024x768
wineserver -p
wine wineboot --init >/dev/null 2>&1
status=0
ctest --preset windows -j "$(nproc)" || status=$?
# The desktop program's window once more on a larger screen. Wine reads the screen's size when
# the prefix's desktop starts: this prefix's Wine server and desktop start again on the new one.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
stop_screen
start_screen 1280x800
wineserver -p
wine wineboot >/dev/null 2>&1
QUORVANE_GUI_PLACEMENT_ONLY=1 ctest --preset windows -L gui || status=$?
exit "$status"

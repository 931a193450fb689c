#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Windows installer under Wine: installed silently, the installed program run on the data it
# shipped, the "Apps & features" entry and the chosen components in the registry, then removed
# silently (run in place and waited for, and the usual way that hands over to a copy of itself)
# with nothing of it left, the settings and this user's application folder kept unless asked.
#   installer_test.sh SETUP.exe SETUP_WITH_DESKTOP_PROGRAM.exe VERSION DATA_FOLDER PROBE.exe
# The second installer holds a desktop program (the real one or a stand-in), for its components;
# PROBE.exe posts the desktop program's commands (tests/windows/gui/window_probe.cpp).
# Installing changes the whole Wine prefix: it runs only in the suite's own
# (scripts/windows_tests.sh), and exits 77 (skipped) elsewhere.
set -euo pipefail
setup=$1 setup_with_desktop=$2 version=$3 data=$4 probe=$5
if [ "${QUORVANE_OWN_WINE_PREFIX:-}" != 1 ] || [ -z "${WINEPREFIX:-}" ]; then
  echo "skipped: not in a Wine prefix of the suite's own"
  exit 77
fi
# Wine would copy the Start-menu entry into the host's own menus: not from a test.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}winemenubuilder.exe=d"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
# Windows' own registry tool, in the 64-bit view; its output without carriage returns.
reg_query() { wine reg query "$@" /reg:64 2>/dev/null | tr -d '\r'; }
windows_variable() { wine cmd /c echo "%$1%" | tr -d '\r'; }

install_dir='C:\Program Files\Quorvane Antimalware'
install_unix=$(winepath -u "$install_dir")
user_folder_unix=$(winepath -u "$(windows_variable LOCALAPPDATA)\\quorvane")
start_menu_entry=$(winepath -u "$(windows_variable ProgramData)\\Microsoft\\Windows\\Start Menu\\Programs\\Quorvane Antimalware.lnk")
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvane Antimalware'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
folder_verb='HKLM\SOFTWARE\Classes\Directory\shell\Scan with Quorvane Antimalware'
drive_verb='HKLM\SOFTWARE\Classes\Drive\shell\Scan with Quorvane Antimalware'
settings_key='HKLM\SOFTWARE\quorvane\Quorvane Antimalware'
desktop_program="$install_dir\\bin\\quorvaneam.exe"
if [ -e "$install_unix" ] || [ -e "$user_folder_unix" ]; then
  echo "FAILED: the prefix already holds an install or an application folder" >&2
  exit 1
fi

# A value of a key as reg.exe shows it ("    NAME    TYPE    DATA"): DATA.
value_of() { reg_query "$1" /v "$2" | sed -n "s/^ *$2 *REG_[A-Z_]* *//p"; }
default_of() { reg_query "$1" /ve | sed -n 's/^ *(Default) *REG_[A-Z_]* *//p'; }
expect_equal() { [ "$2" = "$3" ] || fail "$1: '$2', expected '$3'"; }
expect_no_key() { ! reg_query "$1" >/dev/null || fail "$1 is still there"; }
expect_no_run_value() {
  ! reg_query "$run_key" /v 'Quorvane Anti Malware' >/dev/null ||
    fail "the Run value \"Quorvane Anti Malware\" is there $1"
}

echo "== silent install, no optional component"
wine "$setup" /S /STARTWITHWINDOWS=0 /FOLDERVERB=0 || fail "the installer exited with $?"
for file in bin/quorvane.exe bin/exeupdt.exe bin/quorvaneam.exe share/quorvane/vir.sig uninstall.exe \
            doc/THIRD-PARTY-NOTICES.txt doc/LICENSE.txt doc/licences/LGPL-2.1.txt \
            doc/licences/libgcrypt.copyright.txt doc/licences/libgpg-error.copyright.txt; do
  [ -f "$install_unix/$file" ] || fail "$file is not installed"
done
cmp -s "$data/vir.sig" "$install_unix/share/quorvane/vir.sig" || fail "share\\quorvane\\vir.sig differs"
for file in "$data"/lang/* "$data"/keys/*; do
  [ -e "$file" ] || continue
  relative=${file#"$data"/}
  cmp -s "$file" "$install_unix/share/quorvane/$relative" || fail "share\\quorvane\\$relative differs"
done
[ ! -e "$install_unix/bin/vir.sig" ] || fail "bin\\vir.sig would make the install a portable folder"

expect_equal DisplayName "$(value_of "$uninstall_key" DisplayName)" "Quorvane Antimalware"
expect_equal DisplayVersion "$(value_of "$uninstall_key" DisplayVersion)" "$version"
expect_equal Publisher "$(value_of "$uninstall_key" Publisher)" "Quorvane"
expect_equal InstallLocation "$(value_of "$uninstall_key" InstallLocation)" "$install_dir"
expect_equal UninstallString "$(value_of "$uninstall_key" UninstallString)" "\"$install_dir\\uninstall.exe\""
expect_equal QuietUninstallString "$(value_of "$uninstall_key" QuietUninstallString)" \
  "\"$install_dir\\uninstall.exe\" /S"
expect_equal DisplayIcon "$(value_of "$uninstall_key" DisplayIcon)" "$desktop_program"
# EstimatedSize is in KiB: the programs are megabytes.
size=$(value_of "$uninstall_key" EstimatedSize)
installed_kib=$(du -sk "$install_unix" | cut -f1)
[[ $size =~ ^0x[0-9a-f]+$ ]] && [ $((size)) -ge $((installed_kib / 2)) ] &&
  [ $((size)) -le $((installed_kib * 2)) ] ||
  fail "EstimatedSize $size for $installed_kib KiB installed"
expect_no_run_value "when not asked for"
expect_no_key "$folder_verb"

echo "== the installed program, on the data it shipped"
program="$install_dir\\bin\\quorvane.exe"
version_line=$(wine "$program" --version | tr -d '\r')
[[ $version_line == *"$version"* ]] || fail "--version printed '$version_line'"
paths=$(wine "$program" paths | tr -d '\r' | tr '\\' '/')
[[ ${paths,,} == *"shipped data: c:/program files/quorvane antimalware/share/quorvane"* ]] ||
  fail "the installed program does not find its shipped data: $paths"
[[ $paths == *"(this user's data folder)"* ]] || fail "not the per-user folder: $paths"
# The shipped vir.sig lists the EICAR test file: a scan finds it only when the user's new
# application folder was seeded from the install.
mkdir "$work/files"
printf '%s' 'X5O!P%@AP[4\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*' >"$work/files/eicar.com"
status=0
scan=$(wine "$program" scan "$(winepath -w "$work/files")" | tr -d '\r') || status=$?
[ "$status" = 1 ] && [[ $scan == *"eicar.com: Quorvane.Threat FOUND"* ]] ||
  fail "the scan with the seeded signatures exited $status: $scan"
cmp -s "$data/vir.sig" "$user_folder_unix/vir.sig" || fail "the user's folder was not seeded"
reg_query "$settings_key" /v "last scan" >/dev/null || fail "the scan stored no \"last scan\""

echo "== the installed desktop program starts (hidden, as at log-on) and ends when asked"
if [ -z "${DISPLAY:-}" ]; then
  fail "no display to start the desktop program on (scripts/windows_tests.sh starts one)"
else
  log="$work/desktop.log"
  wine "$desktop_program" s 2>"$log" &
  desktop_pid=$!
  opened=0
  for _ in $(seq 1200); do
    grep -q "main window open" "$log" && { opened=1; break; }
    kill -0 "$desktop_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ "$opened" = 1 ]; then
    wine "$probe" post exit >/dev/null 2>&1 || fail "the exit command could not be posted"
    status=0
    wait "$desktop_pid" || status=$?
    [ "$status" = 0 ] || fail "the installed quorvaneam.exe exited with $status: $(cat "$log")"
  else
    kill "$desktop_pid" 2>/dev/null || true
    wait "$desktop_pid" 2>/dev/null || true
    fail "the installed quorvaneam.exe opened no window: $(cat "$log")"
  fi
fi

echo "== silent uninstall, run in place (_?=) and waited for"
# _?= takes the rest of the command line, unquoted: a batch file passes it as it stands.
printf '@"%s\\uninstall.exe" /S _?=%s\r\n@exit /b %%errorlevel%%\r\n' "$install_dir" "$install_dir" \
  >"$work/uninstall.cmd"
wine cmd /c "$(winepath -w "$work/uninstall.cmd")" || fail "the uninstaller exited with $?"
# Run in place, the uninstaller cannot delete itself: it alone may be left, for its caller.
left=$(cd "$install_unix" 2>/dev/null && find . -mindepth 1 ! -name uninstall.exe)
[ -z "$left" ] || fail "left in Program Files: $left"
rm -f "$install_unix/uninstall.exe"
rmdir "$install_unix" 2>/dev/null || true
expect_no_key "$uninstall_key"
[ -f "$user_folder_unix/vir.sig" ] || fail "the user's application folder went, unasked"
reg_query "$settings_key" >/dev/null || fail "the programs' settings went, unasked"

echo "== silent install of the desktop program with its components"
wine "$setup_with_desktop" /S /STARTWITHWINDOWS=1 /FOLDERVERB=1 || fail "the installer exited with $?"
[ -f "$install_unix/bin/quorvaneam.exe" ] || fail "bin\\quorvaneam.exe is not installed"
[ -f "$start_menu_entry" ] || fail "no Start-menu entry"
expect_equal DisplayIcon "$(value_of "$uninstall_key" DisplayIcon)" "$desktop_program"
expect_equal "the Run value" "$(value_of "$run_key" 'Quorvane Anti Malware')" "\"$desktop_program\" s"
for verb in "$folder_verb" "$drive_verb"; do
  expect_equal "$verb" "$(default_of "$verb")" "Scan with Quorvane Antimalware"
  expect_equal "$verb icon" "$(value_of "$verb" icon)" "$desktop_program"
  expect_equal "$verb\\command" "$(default_of "$verb\\command")" "\"$desktop_program\" \"%1\""
done
# What another copy of the programs wrote is not this install's to remove.
wine reg add "$run_key" /v 'Quorvane Anti Malware' /d 'C:\elsewhere\quorvaneam s' /f >/dev/null
wine "$setup_with_desktop" /S /STARTWITHWINDOWS=0 /FOLDERVERB=0 || fail "the installer exited with $?"
expect_equal "another copy's Run value" "$(value_of "$run_key" 'Quorvane Anti Malware')" \
  'C:\elsewhere\quorvaneam s'
expect_no_key "$folder_verb"
expect_no_key "$drive_verb"
wine "$setup_with_desktop" /S || fail "the installer exited with $?"
expect_equal "the Run value by default" "$(value_of "$run_key" 'Quorvane Anti Malware')" \
  "\"$desktop_program\" s"
expect_equal "the folder verb by default" "$(default_of "$folder_verb")" \
  "Scan with Quorvane Antimalware"

echo "== silent uninstall the usual way, with the user's application folder"
# The uninstaller copies itself to TEMP, starts the copy and ends; the copy removes the install
# folder last of all.
wine "$install_unix/uninstall.exe" /S /REMOVEUSERDATA=1 || fail "the uninstaller exited with $?"
for _ in $(seq 600); do
  [ -e "$install_unix" ] || break
  sleep 0.2
done
[ ! -e "$install_unix" ] || fail "the install folder is still there: $(find "$install_unix")"
expect_no_key "$uninstall_key"
expect_no_run_value "after the uninstall"
expect_no_key "$folder_verb"
expect_no_key "$drive_verb"
[ ! -e "$start_menu_entry" ] || fail "the Start-menu entry is still there"
[ ! -e "$user_folder_unix" ] || fail "the user's application folder is still there, asked to go"
expect_no_key "$settings_key"

if [ "$failures" -gt 0 ]; then
  echo "$failures checks failed" >&2
  exit 1
fi
echo "every check passed"

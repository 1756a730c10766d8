#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# installer_test.sh SETUP_EXE WINDOW_PROBE_EXE WORK_DIR: the Windows installer under Wine, in a
# fresh prefix: a silent install (files, the uninstall entry of "Apps", the Start-menu entry),
# the installed panel started (its login dialog appears and closes), the installed tastomat-ctl
# run, and a silent uninstall that leaves nothing behind. Prints the install and uninstall times.
set -euo pipefail
setup=$(realpath "$1")
probe=$(realpath "$2")
work=$3
export WINEPREFIX=$work/installer-prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
product='DEMO-Tastomat'
key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product"
fail() { echo "installer_test: FAIL: $*" >&2; exit 1; }
now() { date +%s.%N; }
seconds_since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

xvfb_pid=
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

# A display of its own: Xvfb picks a free number and tells it on fd 3.
exec 3< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ xvfb_pid <&3
read -r display <&3
export DISPLAY=:$display

# A fresh prefix, and Wine's session started in the order that keeps its
# helpers from holding on to this script's output.
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
wineboot --init >/dev/null 2>&1
wineserver -w
setsid wineserver -f -p </dev/null >/dev/null 2>&1 &
wine cmd.exe /c exit </dev/null >/dev/null 2>&1

program_files=$WINEPREFIX/drive_c/Program\ Files/$product
start_menu=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs
installed=("$program_files/tastomat.exe" "$program_files/tastomat-ctl.exe" "$program_files/uninstall.exe")

started=$(now)
wine "$setup" /S </dev/null >/dev/null 2>&1 || fail "setup.exe /S ended with $?"
install_time=$(seconds_since "$started")
for file in "${installed[@]}"; do
  [ -f "$file" ] || fail "not installed: $file"
done
[ -f "$start_menu/$product.lnk" ] || fail "no Start-menu entry in $start_menu"

entry=$(wine reg query "$key" /reg:64 </dev/null 2>/dev/null | tr -d '\r')
value() { awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub(/^ +/, ""); print }' <<<"$entry"; }
dir='C:\Program Files\DEMO-Tastomat'
expect() { [ "$(value "$1")" = "$2" ] || fail "$1 is '$(value "$1")', not '$2'"; }
expect DisplayName "$product"
expect DisplayVersion 1.4
expect Publisher Bastelwerk
expect DisplayIcon "$dir\\tastomat.exe,0"
expect UninstallString "\"$dir\\uninstall.exe\""
expect QuietUninstallString "\"$dir\\uninstall.exe\" /S"
expect NoModify 0x1
expect NoRepair 0x1
size=$(value EstimatedSize)
[ $((size)) -gt 0 ] || fail "EstimatedSize is '$size'"

# The installed programs run from where they were put.
version=$(wine "C:\\Program Files\\$product\\tastomat-ctl.exe" --version </dev/null 2>/dev/null | tr -d '\r')
[ "$version" = "tastomat-ctl 1.4" ] || fail "tastomat-ctl --version said '$version'"
wine "C:\\Program Files\\$product\\tastomat.exe" </dev/null >/dev/null 2>&1 &
panel=$!
probe_out=$(wine "$probe" 'AVR-NET-IO: Passwortabfrage' 60 </dev/null 2>&1) || fail "no login dialog: $probe_out"
echo "installer_test: login dialog $probe_out"
for _ in $(seq 1 300); do
  kill -0 "$panel" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$panel" 2>/dev/null && fail "the panel did not end when its login dialog was closed"
panel_rc=0
wait "$panel" || panel_rc=$?

# uninstall.exe /S returns before its copy in the temporary folder (NSIS's
# way to delete itself) has finished: wait for the files to go.
started=$(now)
wine "C:\\Program Files\\$product\\uninstall.exe" /S </dev/null >/dev/null 2>&1 || fail "uninstall.exe /S ended with $?"
for _ in $(seq 1 600); do
  [ -e "$program_files" ] || break
  sleep 0.1
done
uninstall_time=$(seconds_since "$started")
[ -e "$program_files" ] && fail "still there after the uninstall: $(ls "$program_files")"
[ -e "$start_menu/$product.lnk" ] && fail "the Start-menu entry stayed"
wine reg query "$key" /reg:64 </dev/null >/dev/null 2>&1 && fail "the uninstall entry stayed"
echo "installer_test: install ${install_time} s, uninstall ${uninstall_time} s, panel exit code $panel_rc"
echo "installer_test: OK"

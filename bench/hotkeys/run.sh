#!/usr/bin/env bash
# Measures the hotkeys of the running program (release build) on a private desktop with N windows
# (default 500) and a target below them all, against what users bind to a key on X11 for the same job:
#   korrivan   Ctrl+F13 through XTest -> the target active, and -> Ctrl+3 arriving in it (Korrivan
#              sends the key 100 ms after the activation, by design)
#   wmctrl     `wmctrl -a "Bench Target"` started -> the target active
#   xdotool    `xdotool search --name ... windowactivate --sync key ctrl+3` started -> active, -> key
#   floor      a _NET_ACTIVE_WINDOW request sent directly -> active (the window manager's own share)
# Each line gives the median and the 90th percentile over TRIALS trials and the load average (1 and 5
# minutes) before and after, since the machine may be shared.
# Usage: bench/hotkeys/run.sh [N] [TRIALS]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
count=${1:-500}
trials=${2:-30}

# shellcheck source=../../scripts/packages.sh
source "$root/scripts/packages.sh"
krv_install_packages
(cd "$root" && cmake --preset release >/dev/null &&
    cmake --build --preset release --target korrivan krv_bench_hotkeys krv_desktop)
binary="$root/build/release/src/app/korrivan"
helper="$root/build/release/bench/hotkeys/krv_bench_hotkeys"

work=$(mktemp -d "${TMPDIR:-/tmp}/krv-bench-hotkeys.XXXXXX")
# shellcheck source=../../scripts/lib/desktop.sh
source "$root/scripts/lib/desktop.sh"
helper_pid=""
stop_all() {
    if [ -n "$helper_pid" ]; then
        kill "$helper_pid" 2>/dev/null || true
        wait "$helper_pid" 2>/dev/null || true
    fi
    krv_desktop_stop
    rm -rf "$work"
}
trap stop_all EXIT
cd "$work"
# Ctrl+F13 -> the helper's "Bench Target" on the desktop shown, then Ctrl+3.
printf '[[2,124,"krv_bench_hotkeys","Bench Target",0,"Ctrl+3"]]' >hotkeys.json
krv_desktop_start "$root/build/release/tests/support/krv_desktop" --size 2560x1440 2>"$work/desktop.log"

coproc HELPER { "$helper" "$count" "$trials"; }
helper_pid=$HELPER_PID
# Copies: bash closes a coprocess's own descriptors as soon as it ends, before its last lines are read.
exec {helper_out}<&"${HELPER[0]}" {helper_in}>&"${HELPER[1]}"
if ! read -r -t 300 line <&"$helper_out" || [ "$line" != ready ]; then
    echo "the benchmark's windows did not open (got: ${line:-nothing})" >&2
    exit 1
fi
krv_desktop start "$binary" >/dev/null
echo run >&"$helper_in"

echo "$count windows and a target below them, $trials trials each ($(nproc) cores, $(uname -r)):"
while read -r -t 600 line <&"$helper_out"; do
    echo "  $line"
done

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
count=${1:-500}
trials=${2:-30}
# shellcheck source=../app/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../app/common.sh"
krv_bench_begin hotkeys krv_bench_hotkeys
# Ctrl+F13 -> the helper's "Bench Target" on the desktop shown, then Ctrl+3.
printf '[[2,124,"krv_bench_hotkeys","Bench Target",0,"Ctrl+3"]]' >hotkeys.json

krv_bench_helper "$build/bench/hotkeys/krv_bench_hotkeys" "$count" "$trials"
expect_line ready 300 >/dev/null
krv_desktop start "$binary" >/dev/null
echo run >&"$helper_in"

echo "$count windows and a target below them, $trials trials each ($(nproc) cores, $(uname -r)):"
while read -r -t 600 line <&"$helper_out"; do
    echo "  $line"
done

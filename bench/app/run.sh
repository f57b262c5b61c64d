#!/usr/bin/env bash
# Measures the running program (release build) on a private desktop with N real windows (default 500)
# and an N-row layout file that moves every one of them:
#   start-up   from starting korrivan until its first restore has put the last window in place
#   idle CPU   the program's user+system CPU time over 60 s of idling, as a share of one core
#   memory     resident set size (VmRSS) and its peak (VmHWM) after the idle period, from /proc
#   wmctrl     the same N moves done the way a user could script it: one `wmctrl -e` per window
#   floor      the same N move-and-size requests from a raw XCB client of ours (krv_bench_floor), waiting
#              for the window manager's answers: all sent at once with one wait, and one window at a
#              time with a wait each, as a restore moves them
# The load average (1, 5, 15 min) stands beside every figure: the machine is shared.
# Usage: bench/app/run.sh [N] [IDLE_SECONDS]
set -euo pipefail
count=${1:-500}
idle_seconds=${2:-60}
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
krv_bench_begin app krv_bench_windows krv_bench_floor
floor="$build/bench/app/krv_bench_floor"
layout="$work/2560x1440.csv"
krv_bench_helper "$build/bench/app/krv_bench_windows" "$count" "$layout" "$work/targets.txt"
expect_line ready 300 >/dev/null
echo "$count windows open and managed; layout file with $count rows written"

# Start-up: the helper stamps the moment the last window reached its place (CLOCK_REALTIME, like date).
start_ns=$(date +%s%N)
started=$(krv_desktop start "$binary")
tray_ns=$(date +%s%N)
app_pid=${started%% *}
placed=$(expect_line placed 120)
placed_ns=${placed#placed }
startup_ms=$(((placed_ns - start_ns) / 1000000))
startup_load=$(krv_bench_load)
tray_ms=$(((tray_ns - start_ns) / 1000000))

# Idle: nothing happens on the desktop; the program's monitor keeps polling once a second.
ticks_per_second=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$app_pid/stat"; }
before=$(cpu_ticks)
sleep "$idle_seconds" # the measuring period itself
after=$(cpu_ticks)
idle_percent=$(awk -v t=$((after - before)) -v hz="$ticks_per_second" -v s="$idle_seconds" \
    'BEGIN { printf "%.3f", 100 * t / hz / s }')
rss_kb=$(awk '/^VmRSS:/ { print $2 }' "/proc/$app_pid/status")
hwm_kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$app_pid/status")
threads=$(awk '/^Threads:/ { print $2 }' "/proc/$app_pid/status")
idle_load=$(krv_bench_load)
kill "$app_pid"
krv_desktop_read ended # "exited ...": the program is gone

# The same moves with wmctrl, one process per window.
echo scatter >&"$helper_in"
expect_line scattered 60 >/dev/null
wm_start_ns=$(date +%s%N)
while read -r id x y w h; do
    wmctrl -i -r "$id" -e "0,$x,$y,$w,$h"
done <"$work/targets.txt"
placed=$(expect_line placed 300)
wmctrl_ms=$(((${placed#placed } - wm_start_ns) / 1000000))
wmctrl_load=$(krv_bench_load)

# The floor: the same requests from a client that does nothing else. Timed by the floor program from its
# first request to the manager's last answer; the helper confirms that every window is in place.
floor_run() { # floor_run [--each]: prints "<answered ms> <placed ms>"
    echo scatter >&"$helper_in"
    expect_line scattered 60 >/dev/null
    local times sent answered placed
    times=$("$floor" "$work/targets.txt" "$@")
    sent=$(sed -n 's/^sent //p' <<<"$times")
    answered=$(sed -n 's/^answered //p' <<<"$times")
    placed=$(expect_line placed 300)
    echo "$(((answered - sent) / 1000000)) $(((${placed#placed } - sent) / 1000000))"
}
read -r floor_all_ms floor_all_placed_ms <<<"$(floor_run)"
floor_all_load=$(krv_bench_load)
read -r floor_each_ms floor_each_placed_ms <<<"$(floor_run --each)"
floor_each_load=$(krv_bench_load)

cat <<EOF

Korrivan with $count windows and a $count-row layout file ($(nproc) cores, $(uname -r)); load average
(1, 5, 15 min) after each figure:
  start-up to the end of the first restore: ${startup_ms} ms (tray icon docked after ${tray_ms} ms)   [load ${startup_load}]
  CPU while idle over ${idle_seconds} s:   ${idle_percent} % of one core ($((after - before)) ticks at ${ticks_per_second}/s)   [load ${idle_load}]
  resident memory while idle:        $((rss_kb / 1024)) MiB (VmRSS ${rss_kb} kB, peak VmHWM ${hwm_kb} kB, ${threads} threads)
  the same $count moves with wmctrl:   ${wmctrl_ms} ms   [load ${wmctrl_load}]
  floor, all requests then one wait: ${floor_all_ms} ms to the manager's answer, ${floor_all_placed_ms} ms to all placed   [load ${floor_all_load}]
  floor, one window at a time:       ${floor_each_ms} ms to the manager's answer, ${floor_each_placed_ms} ms to all placed   [load ${floor_each_load}]
EOF

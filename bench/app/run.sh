#!/usr/bin/env bash
# Measures the running program (release build) on a private desktop with N real windows (default 500)
# and an N-row layout file that moves every one of them, beside what else could put them back:
#   start-up   from starting korrivan until its first restore has put the last window in place, RUNS
#              times (the windows scattered again between starts), with the program's trace of each
#   idle CPU   the program's user+system CPU time over 60 s of idling, as a share of one core
#   memory     resident set size (VmRSS) and its peak (VmHWM) after the idle period, from /proc
#   wmctrl     the same N moves the way a user could script it: one `wmctrl -e` per window
#   xdotool    the same, one `xdotool windowmove ... windowsize ...` per window
#   floor      the same N windows moved and sized by a raw XCB client of ours (krv_bench_floor), waiting
#              for the window manager's answers: one window at a time with a wait each (the floor the
#              start-up is held against), all at once with one wait, and the restore's own shape (a move
#              and a size request a window, all moves then all sizes) from the bottom of the stacking
#              order up, as the program sends them, and from the top down
# Every measurement starts from the windows scattered back to where they opened, once the window manager
# has put every frame there. The load average (1, 5, 15 min) stands beside every figure: the machine is
# shared (KRV_BENCH_CPUS pins the whole run to some cores, see common.sh).
# Usage: bench/app/run.sh [N] [IDLE_SECONDS] [RUNS]
set -euo pipefail
count=${1:-500}
idle_seconds=${2:-60}
runs=${3:-3}
# The program's trace: krv_desktop starts it in its own folder, $work (krv_bench_begin enters it).
export KRV_TRACE=trace.txt
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
krv_bench_begin app krv_bench_windows krv_bench_floor
floor="$build/bench/app/krv_bench_floor"
layout="$work/2560x1440.csv"
krv_bench_helper "$build/bench/app/krv_bench_windows" "$count" "$layout" "$work/targets.txt"
expect_line ready 300 >/dev/null
echo "$count windows open and managed; layout file with $count rows written (topmost window first)"

scatter() {
    echo scatter >&"$helper_in"
    expect_line scattered 120 >/dev/null
}
ms() { echo $((($2 - $1) / 1000000)); }

echo
echo "Korrivan with $count windows and a $count-row layout file ($(krv_bench_machine), $(date -u '+%Y-%m-%d %H:%M') UTC);"
echo "load average (1, 5, 15 min) after each figure:"

# Start-up: the helper stamps the moment the last window reached its place (CLOCK_REALTIME, like date).
# The program's trace splits it.
for ((r = 1; r <= runs; r++)); do
    scatter
    start_ns=$(date +%s%N)
    started=$(krv_desktop start "$binary")
    tray_ns=$(date +%s%N)
    app_pid=${started%% *}
    placed=$(expect_line placed 120)
    trace_at() { awk -v phase="$1" '$4 == phase { printf "%d", $3; exit }' "$work/trace.txt"; }
    printf '  start-up to the end of the first restore: %5d ms (icon docked %d ms; restore from %s ms, moves answered %s, sizes answered %s)   [load %s]\n' \
        "$(ms "$start_ns" "${placed#placed }")" "$(ms "$start_ns" "$tray_ns")" "$(trace_at restore-start)" \
        "$(trace_at restore-moves-answered)" "$(trace_at restore-sizes-answered)" "$(krv_bench_load)"
    [ "$r" = "$runs" ] && break
    kill "$app_pid"
    krv_desktop_read ended # "exited ...": the program is gone
done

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
echo "  CPU while idle over ${idle_seconds} s:   ${idle_percent} % of one core ($((after - before)) ticks at ${ticks_per_second}/s)   [load $(krv_bench_load)]"
echo "  resident memory while idle:        $((rss_kb / 1024)) MiB (VmRSS ${rss_kb} kB, peak VmHWM ${hwm_kb} kB, ${threads} threads)"
kill "$app_pid"
krv_desktop_read ended

# A tool run per window, the way a user could script it; COMMAND gets the id, x, y, width and height.
per_window() {
    scatter
    local start_ns placed
    start_ns=$(date +%s%N)
    while read -r id x y w h; do
        "$@" "$id" "$x" "$y" "$w" "$h"
    done <"$work/targets.txt"
    placed=$(expect_line placed 300)
    ms "$start_ns" "${placed#placed }"
}
wmctrl_moves() { wmctrl -i -r "$1" -e "0,$2,$3,$4,$5"; }
xdotool_moves() { xdotool windowmove "$1" "$2" "$3" windowsize "$1" "$4" "$5"; }
echo "  the same $count moves with wmctrl:   $(per_window wmctrl_moves) ms   [load $(krv_bench_load)]"
echo "  the same $count moves with xdotool:  $(per_window xdotool_moves) ms   [load $(krv_bench_load)]"

# The floor: the same requests from a client that does nothing else. Timed by the floor program from its
# first request to the manager's last answer; the helper confirms that every window is in place.
floor_run() { # floor_run LABEL [OPTIONS]
    local label=$1 times sent answered placed
    shift
    scatter
    times=$("$floor" "$work/targets.txt" "$@")
    sent=$(sed -n 's/^sent //p' <<<"$times")
    answered=$(sed -n 's/^answered //p' <<<"$times")
    placed=$(expect_line placed 300)
    printf '  floor, %-52s %5d ms to the manager'"'"'s answer, %5d ms to all placed   [load %s]\n' "$label:" \
        "$(ms "$sent" "$answered")" "$(ms "$sent" "${placed#placed }")" "$(krv_bench_load)"
}
floor_run "one window at a time (move and size in one request)" --each
floor_run "all requests then one wait"
floor_run "the restore's shape, bottom window first" --split
floor_run "the restore's shape, topmost window first" --split --reverse

#!/usr/bin/env bash
# Measures the running program (release build) with windows the window manager constrains: N xterms
# (default 10; an xterm sizes itself in steps of its character cell) and a layout file whose remembered
# outer sizes are 3 pixels wider and taller than each xterm is, so no request is granted exactly:
#   start-up        from starting korrivan until its first restore has put the last xterm in place
#   tray icon       from the same start until its icon has docked
#   main window     the xterms put elsewhere, a left click on the tray icon (a restore) and right after it
#                   a right click: the time from the right click until the main window shows, painted
#   tray restore    from that left click until the last xterm is back in place
# Places are frame corners (krv_bench_watch); the sizes are whatever the xterms' steps allow. The load
# average (1, 5, 15 min) stands beside every figure: the machine is shared.
# Usage: bench/app/xterms.sh [N]
set -euo pipefail
count=${1:-10}
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
krv_bench_begin xterms krv_bench_watch
krv_desktop xterms "$count"

# Each xterm's id, frame extents and client size; the layout puts it on a grid, 3 pixels too big.
: >"$work/rows.txt"
: >"$work/targets.txt"
for ((i = 1; i <= count; i++)); do
    id=$(xdotool search --name "^Sample $i\$" | head -n 1)
    pid=$(xdotool getwindowpid "$id")
    process=$(basename "$(readlink -f "/proc/$pid/exe")")
    read -r left right top bottom < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
    read -r width height < <(xwininfo -id "$id" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
    x=$((40 + ((i - 1) % 5) * 500))
    y=$((60 + ((i - 1) / 5) * 500))
    printf '%s\tSample %d\t%d\t%d\t%d\t%d\n' "$process" "$i" "$x" "$y" \
        $((width + left + right + 3)) $((height + top + bottom + 3)) >>"$work/rows.txt"
    echo "$id $x $y" >>"$work/targets.txt"
done
"$layout_tool" "$work/2560x1440.csv" <"$work/rows.txt"

krv_bench_helper "$build/bench/app/krv_bench_watch" "$work/targets.txt"
expect_line ready 60 >/dev/null

start_ns=$(date +%s%N)
started=$(krv_desktop start "$binary")
tray_ns=$(date +%s%N)
icon=${started#* }
placed=$(expect_line placed 120)
startup_ms=$(((${placed#placed } - start_ns) / 1000000))
tray_ms=$(((tray_ns - start_ns) / 1000000))
startup_load=$(krv_bench_load)

# The xterms elsewhere again, so that the left click has a restore to do.
echo scatter >&"$helper_in"
expect_line scattered 60 >/dev/null
click_ns=$(date +%s%N)
krv_bench_click "$icon"
right_ns=$(date +%s%N)
krv_desktop show-main-window >/dev/null
shown_ns=$(date +%s%N)
placed=$(expect_line placed 120)
main_ms=$(((shown_ns - right_ns) / 1000000))
restore_ms=$(((${placed#placed } - click_ns) / 1000000))
main_load=$(krv_bench_load)

cat <<EOF

Korrivan with $count constrained xterms (layout 3 pixels off their steps; $(nproc) cores, $(uname -r)):
  start-up to the end of the first restore: ${startup_ms} ms (tray icon docked after ${tray_ms} ms)   [load ${startup_load}]
  main window on a right click right after a left click: ${main_ms} ms   [load ${main_load}]
  the left click's restore, click to the last xterm in place: ${restore_ms} ms
EOF

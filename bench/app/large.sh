#!/usr/bin/env bash
# Measures the running program (release build) with a large layout file: ROWS rows (default 100000), of
# which WINDOWS (default 50) remember real windows open on the desktop (krv_bench_windows) and the rest
# remember windows of 500 other programs and 1% more titles of the open windows' own program, none open:
#   start-up        from starting korrivan until its icon has docked, and until its first restore has put
#                   the last window in place
#   memory          resident set size (VmRSS) and its peak (VmHWM) once the icon has docked
#   main window     a right click on the icon until the main window shows, painted (its list holds the
#                   rows of the shown desktop)
#   manual restore  the windows put elsewhere, then a press on the main window's restore button ("復元")
#                   until the last window is back in place
#   tray restore    the same after a left click on the tray icon (a restore that refreshes first)
# The load average (1, 5, 15 min) stands beside every figure: the machine is shared.
# Usage: bench/app/large.sh [ROWS] [WINDOWS]
set -euo pipefail
rows=${1:-100000}
count=${2:-50}
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
krv_bench_begin large krv_bench_windows
helper="$build/bench/app/krv_bench_windows"
layout="$work/2560x1440.csv"
krv_bench_helper "$helper" "$count" "$layout" "$work/targets.txt"
expect_line ready 300 >/dev/null

# The other rows, appended to the helper's: every hundredth one a title of the helper's own program
# that no open window has, the rest spread over 500 programs; titles and rectangles of realistic length.
own=$(basename "$helper")
awk -v n=$((rows - count)) -v own="$own" 'BEGIN {
    for (i = 1; i <= n; i++) {
        process = (i % 100 == 0) ? own : sprintf("program%03d.exe", i % 500)
        printf "%s\tDocument %06d - Editor\t%d\t%d\t%d\t%d\n", process, i, i % 2000, i % 1200, 400 + i % 800, 300 + i % 600
    }
}' | "$layout_tool" --append "$layout"
size_bytes=$(stat -c %s "$layout")
echo "$count windows open; layout file of $(wc -l <"$layout") rows, $size_bytes bytes"

start_ns=$(date +%s%N)
started=$(krv_desktop start "$binary")
tray_ns=$(date +%s%N)
app_pid=${started%% *}
icon=${started#* }
tray_load=$(krv_bench_load)
rss_kb=$(awk '/^VmRSS:/ { print $2 }' "/proc/$app_pid/status")
hwm_kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$app_pid/status")
placed=$(expect_line placed 120)
tray_ms=$(((tray_ns - start_ns) / 1000000))
startup_ms=$(((${placed#placed } - start_ns) / 1000000))
startup_load=$(krv_bench_load)

# The main window, and in it the restore button: the one left of "終了", the button with red text, and of
# the same width (both hold two characters), 15 pixels apart (the buttons' margins).
show_ns=$(date +%s%N)
main=$(krv_desktop show-main-window)
shown_ns=$(date +%s%N)
show_ms=$(((shown_ns - show_ns) / 1000000))
show_load=$(krv_bench_load)
import -window "$main" "$work/main.png"
# "x,y: (r,g,b) ..." per pixel after a header "... enumeration: W,H,...": the red text's box in the
# lower third.
read -r red_left red_right red_top red_bottom < <(convert "$work/main.png" -depth 8 txt:- | awk -F'[,:() ]+' '
    NR == 1 { height = $6; next }
    $2 >= height * 2 / 3 && $3 >= 160 && $4 <= 100 && $5 <= 100 {
        if (!found || $1 < l) l = $1
        if (!found || $1 > r) r = $1
        if (!found || $2 < t) t = $2
        if (!found || $2 > b) b = $2
        found = 1
    }
    END { if (found) print l, r, t, b }')
if [ -z "${red_left:-}" ]; then
    echo "no red button text in the main window" >&2
    exit 1
fi
red_x=$(((red_left + red_right) / 2))
red_y=$(((red_top + red_bottom) / 2))
# The "終了" button's left edge: the first clearly darker pixel left of its text on the text's middle row.
border_x=$(convert "$work/main.png" -crop "${red_left}x1+0+${red_y}" -depth 8 txt:- | awk -F'[,:() ]+' '
    NR > 1 && $3 + $4 + $5 < 3 * 200 { edge = $1 }
    END { print edge + 0 }')
button_width=$((2 * (red_x - border_x)))
restore_x=$((border_x - 15 - button_width / 2))

echo scatter >&"$helper_in"
expect_line scattered 60 >/dev/null
click_ns=$(date +%s%N)
xdotool mousemove --window "$main" "$restore_x" "$red_y" click 1
placed=$(expect_line placed 120)
manual_ms=$(((${placed#placed } - click_ns) / 1000000))
manual_load=$(krv_bench_load)

echo scatter >&"$helper_in"
expect_line scattered 60 >/dev/null
click_ns=$(date +%s%N)
krv_bench_click "$icon"
placed=$(expect_line placed 120)
tray_restore_ms=$(((${placed#placed } - click_ns) / 1000000))
tray_restore_load=$(krv_bench_load)
after_kb=$(awk '/^VmRSS:/ { print $2 }' "/proc/$app_pid/status")
after_hwm_kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$app_pid/status")

cat <<EOF

Korrivan with a $rows-row layout file ($size_bytes bytes), $count of its rows open ($(nproc) cores, $(uname -r));
load average (1, 5, 15 min) after each figure:
  start-up to the tray icon:             ${tray_ms} ms   [load ${tray_load}]
  resident memory then:                  $((rss_kb / 1024)) MiB (VmRSS ${rss_kb} kB, peak VmHWM ${hwm_kb} kB)
  start-up to the end of the first restore: ${startup_ms} ms   [load ${startup_load}]
  main window on a right click:          ${show_ms} ms   [load ${show_load}]
  manual restore ("復元"), click to the last window in place: ${manual_ms} ms   [load ${manual_load}]
  tray restore (left click), click to the last window in place: ${tray_restore_ms} ms   [load ${tray_restore_load}]
  resident memory at the end:            $((after_kb / 1024)) MiB (VmRSS ${after_kb} kB, peak VmHWM ${after_hwm_kb} kB)
EOF

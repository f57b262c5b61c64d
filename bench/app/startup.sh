#!/usr/bin/env bash
# Start-up of the running program (release build) beside real programs, phase by phase: from starting
# korrivan until its tray icon has docked, on a private desktop (Xvfb, openbox, trayer) with a session bus
# running, first with no window open, then beside N xterms and G windows of a GTK program (yad):
#   start to docked    from starting korrivan until its icon is shown inside trayer's panel
#                      (krv_bench_docked: watches the tray's windows for changes, never polls)
#   phases             the program's own trace (KRV_TRACE): Qt ready, the first restore's end, the icon
#                      handed to Qt, each from the same start
#   yad --notification another program's tray icon (GTK), timed the same way: the tray's own share
# With the xterms, every start is timed twice: an empty layout folder, and a layout that moves and sizes
# all N xterms (two layouts taken in turn, so that every start has all of them to move).
# Then what one `xdotool search --onlyvisible` for the icon costs beside them, the way a script that polls
# for the icon would see it; last, the main window on a right click with them open: from the click until the
# window is mapped, exposed and first drawn into (krv_bench_main_window, from the server's events), beside
# the program's own trace of the showing, in a fresh start each run. The load average (1, 5, 15 min) stands
# beside every figure: the machine is shared (KRV_BENCH_CPUS pins the whole run to some cores).
# KRV_BENCH_TRAY=tint2 puts tint2 (its default panel: a task bar listing every window, the tray, a clock)
# in place of trayer.
# Usage: bench/app/startup.sh [N] [RUNS]        (default 50 xterms, 3 runs of each start; KRV_BENCH_GTK=G)
set -euo pipefail
count=${1:-50}
runs=${2:-3}
gtk=${KRV_BENCH_GTK:-5}
tray=${KRV_BENCH_TRAY:-trayer}
case $tray in
    trayer) ;;
    tint2) export KRV_BENCH_NO_TRAY=1 ;;
    *)
        echo "KRV_BENCH_TRAY: trayer or tint2, not $tray" >&2
        exit 2
        ;;
esac
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
# The programs that krv_desktop starts write their trace in its folder, $work (krv_bench_begin enters it).
export KRV_TRACE=krv-desktop-trace.txt
krv_bench_begin startup krv_bench_docked krv_bench_main_window
docked_tool="$build/bench/app/krv_bench_docked"
main_tool="$build/bench/app/krv_bench_main_window"
tray_pid=""

# A session bus, as a desktop session has one: Qt asks it for a StatusNotifier host before it docks an
# icon the XEmbed way. Only the programs started here get it (krv_desktop keeps it from its own).
bus_out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
bus_address=$(sed -n 1p <<<"$bus_out")
bus_pid=$(sed -n 2p <<<"$bus_out")
gtk_pids=()
end_startup_bench() {
    kill "$bus_pid" "${gtk_pids[@]}" $tray_pid 2>/dev/null || true
    krv_bench_end
}
trap end_startup_bench EXIT

# tint2 must own the tray before any program starts: Qt decides at start whether there is one.
if [ "$tray" = tint2 ]; then
    coproc TRAY_WAIT { "$docked_tool" --tray 30; }
    read -r line <&"${TRAY_WAIT[0]}"
    (exec tint2 >"$work/tint2.log" 2>&1) &
    tray_pid=$!
    read -r line <&"${TRAY_WAIT[0]}"
    [ "${line%% *}" = tray ] || { echo "tint2 did not take the tray within 30 s ($line)" >&2; exit 1; }
fi

ms_since() { echo $((($2 - $1) / 1000000)); }

# Runs the dock watcher for INSTANCE, then COMMAND in the background from folder DIR; sets started_ns,
# docked_ns and program_pid. The program is left running.
start_and_wait_docked() {
    local instance=$1 dir=$2
    shift 2
    local line
    coproc DOCKED { "$docked_tool" "$instance" 60; }
    read -r line <&"${DOCKED[0]}"
    [ "$line" = ready ] || { echo "krv_bench_docked: $line" >&2; exit 1; }
    started_ns=$(date +%s%N)
    (cd "$dir" && XDG_RUNTIME_DIR="$dir/runtime" DBUS_SESSION_BUS_ADDRESS="$bus_address" \
        KRV_TRACE="$dir/trace.txt" exec "$@" >"$dir/output.txt" 2>&1) &
    program_pid=$!
    read -r line <&"${DOCKED[0]}"
    [ "${line%% *}" = docked ] || { echo "$instance: no docked icon within 60 s ($line)" >&2; exit 1; }
    docked_ns=${line#docked }
    wait "$DOCKED_PID" 2>/dev/null || true
}

stop_program() {
    kill "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
}

# The trace's stamp of PHASE in DIR, in ms from the start; empty when the program did not write it.
phase_ms() {
    awk -v start="$started_ns" -v phase="$2" '$4 == phase { printf "%d", ($2 - start) / 1000000; exit }' \
        "$1/trace.txt"
}

fresh_folder() {
    local dir
    dir=$(mktemp -d "$work/run.XXXXXX")
    mkdir -m 700 "$dir/runtime"
    echo "$dir"
}

# One start of korrivan; LAYOUT (a file, or empty) becomes its layout. Prints one row.
korrivan_row() {
    local label=$1 layout=$2 dir
    dir=$(fresh_folder)
    [ -z "$layout" ] || cp "$layout" "$dir/2560x1440.csv"
    start_and_wait_docked korrivan "$dir" "$binary"
    stop_program
    printf '  %-28s %6d ms   (Qt %s, restored %s, icon handed to Qt %s ms)   [load %s]\n' "$label" \
        "$(ms_since "$started_ns" "$docked_ns")" "$(phase_ms "$dir" qt-ready)" \
        "$(phase_ms "$dir" restore-end)" "$(phase_ms "$dir" icon-shown)" "$(krv_bench_load)"
}

yad_row() {
    local label=$1 dir
    dir=$(fresh_folder)
    start_and_wait_docked yad "$dir" yad --notification --image=dialog-information --text=Bench
    stop_program
    printf '  %-28s %6d ms   [load %s]\n' "$label" "$(ms_since "$started_ns" "$docked_ns")" "$(krv_bench_load)"
}

echo
echo "Start to docked tray icon in $tray ($(krv_bench_machine), $(date -u '+%Y-%m-%d %H:%M') UTC):"
echo " no window open:"
for ((r = 1; r <= runs; r++)); do
    korrivan_row "korrivan, empty layout" ""
    yad_row "yad --notification"
done

# The real programs: N xterms, G GTK windows.
krv_desktop xterms "$count"
for ((i = 1; i <= gtk; i++)); do
    (XDG_RUNTIME_DIR="$work" DBUS_SESSION_BUS_ADDRESS="$bus_address" exec yad --title "GTK $i" \
        --text "A GTK window" --no-buttons --geometry "320x120+$((900 + 30 * i))+$((200 + 30 * i))" \
        >/dev/null 2>&1) &
    gtk_pids+=($!)
done
"$docked_tool" --managed "$gtk" "GTK " 60 | grep -q managed

# Two layouts that put every xterm on a grid apart from where it opened, each somewhere else.
: >"$work/rows-a.txt"
: >"$work/rows-b.txt"
for ((i = 1; i <= count; i++)); do
    x=$((40 + ((i - 1) % 10) * 240))
    y=$((60 + ((i - 1) / 10) * 250))
    printf 'xterm\tSample %d\t%d\t%d\t%d\t%d\n' "$i" "$x" "$y" 500 340 >>"$work/rows-a.txt"
    printf 'xterm\tSample %d\t%d\t%d\t%d\t%d\n' "$i" $((x + 20)) $((y + 30)) 520 360 >>"$work/rows-b.txt"
done
for layout in a b; do
    "$layout_tool" "$work/layout-$layout.csv" <"$work/rows-$layout.txt"
done

echo " beside $count xterms and $gtk GTK windows:"
for ((r = 1; r <= runs; r++)); do
    korrivan_row "korrivan, empty layout" ""
    korrivan_row "korrivan, layout of all $count" "$work/layout-$([ $((r % 2)) = 1 ] && echo a || echo b).csv"
    yad_row "yad --notification"
done

# What a script that polls with xdotool pays for one look, the icon there to be found.
dir=$(fresh_folder)
start_and_wait_docked korrivan "$dir" "$binary"
xdotool_start=$(date +%s%N)
xdotool search --onlyvisible --classname '^korrivan$' >/dev/null || true
xdotool_found_ms=$(ms_since "$xdotool_start" "$(date +%s%N)")
xdotool_start=$(date +%s%N)
xdotool search --onlyvisible --classname '^no-such-program$' >/dev/null || true
xdotool_missed_ms=$(ms_since "$xdotool_start" "$(date +%s%N)")
stop_program

# The main window on a right click, the program started the tests' way (without the bus), in a fresh start
# each run: from the click until the window is mapped, exposed and first drawn into (krv_bench_main_window,
# from the server's events), and the program's own trace of the same showing (KRV_TRACE, exported above
# for the programs krv_desktop starts).
echo " main window on a right click, beside $count xterms and $gtk GTK windows (ms from the click):"
for ((r = 1; r <= runs; r++)); do
    started=$(krv_desktop start "$binary")
    clicked=$("$main_tool" "${started#* }" Korrivan 10)
    click_ns=$(sed -n 's/^clicked //p' <<<"$clicked")
    at() { ms_since "$click_ns" "$(sed -n "s/^$1 //p" <<<"$clicked")"; }
    trace_ms() {
        awk -v start="$click_ns" -v phase="$1" '$4 == phase { printf "%d", ($2 - start) / 1000000; exit }' \
            "$work/$KRV_TRACE"
    }
    printf '  mapped %4d, exposed %4d, drawn %4d   (program: show %s, list refreshed %s, handed to Qt %s)   [load %s]\n' \
        "$(at mapped)" "$(at exposed)" "$(at drawn)" "$(trace_ms show-start)" "$(trace_ms show-refreshed)" \
        "$(trace_ms show-requested)" "$(krv_bench_load)"
    kill "${started%% *}"
    krv_desktop_read ended
done
right_ns=$(date +%s%N)
krv_desktop start "$binary" >/dev/null
krv_desktop show-main-window >/dev/null
main_ms=$(ms_since "$right_ns" "$(date +%s%N)")

cat <<EOF
  the tests' way (krv_desktop start and show-main-window: started, clicked, found, painted, answered a
  ping): ${main_ms} ms   [load $(krv_bench_load)]
 beside $count xterms, one \`xdotool search --onlyvisible --classname\`: ${xdotool_found_ms} ms when the icon is there, ${xdotool_missed_ms} ms when not
EOF

# shellcheck shell=bash disable=SC2034  # the variables are for the scripts that source this file
# What the scripts of bench/app share. Source it, then:
#   krv_bench_begin NAME TARGET...  installs what is missing, builds the release preset's korrivan,
#                                   krv_desktop, krv_layout and TARGETs, makes a scratch folder $work and enters it,
#                                   and starts a private desktop (2560x1440); all is undone on exit
#   krv_bench_helper COMMAND...     starts a helper that speaks the protocol of watched_windows.h
#   expect_line WORD SECONDS        reads the helper's next line, which must start with WORD, and prints it
#   krv_bench_click WINDOW          a left click in the middle of WINDOW (the tray icon), sent with XTest
#   krv_bench_load                  the load average over 1, 5 and 15 minutes
# Sets $root, $build (the release build), $binary (korrivan), $layout_tool (krv_layout: a layout file from
# tab-separated rows, by the program's own writer) and $work.
# KRV_BENCH_CPUS=LIST (taskset's list, e.g. 2-5) runs the whole script on those cores: the X server, the
# window manager, the program and every tool, so that runs on a shared machine compare.
# KRV_BENCH_NO_TRAY=1 starts the desktop without trayer (for a script that brings its own tray).
if [ -n "${KRV_BENCH_CPUS:-}" ] && [ "${KRV_BENCH_PINNED:-}" != "$KRV_BENCH_CPUS" ]; then
    export KRV_BENCH_PINNED=$KRV_BENCH_CPUS
    exec taskset -c "$KRV_BENCH_CPUS" "$0" "$@"
fi
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build="$root/build/release"
binary="$build/src/ui/qt/korrivan"
layout_tool="$build/tests/support/krv_layout"
work=""
helper_pid=""
helper_in=""
helper_out=""

# shellcheck source=../../scripts/packages.sh
source "$root/scripts/packages.sh"
# shellcheck source=../../scripts/lib/desktop.sh
source "$root/scripts/lib/desktop.sh"

krv_bench_load() { cut -d' ' -f1-3 /proc/loadavg; }
# Where the script runs: the cores and the machine, for the heading of its figures.
krv_bench_machine() {
    echo "$(nproc) of $(getconf _NPROCESSORS_ONLN) cores${KRV_BENCH_CPUS:+ ($KRV_BENCH_CPUS)}, $(uname -r)"
}

krv_bench_click() {
    local width height
    read -r width height < <(xwininfo -id "$1" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }')
    xdotool mousemove --window "$1" $((width / 2)) $((height / 2)) click 1
}

krv_bench_end() {
    # The helper holds the desktop's input as well (it was started after the desktop): it must end
    # before the desktop can, and it ends at the end of its own input.
    [ -z "$helper_in" ] || exec {helper_in}>&-
    [ -z "$helper_out" ] || exec {helper_out}<&-
    if [ -n "$helper_pid" ]; then
        kill "$helper_pid" 2>/dev/null || true
        wait "$helper_pid" 2>/dev/null || true
    fi
    krv_desktop_stop
    [ -z "$work" ] || rm -rf "$work"
}

krv_bench_begin() {
    local name=$1
    shift
    krv_install_packages
    (cd "$root" && cmake --preset release >/dev/null &&
        cmake --build --preset release --target korrivan krv_desktop krv_layout "$@")
    work=$(mktemp -d "${TMPDIR:-/tmp}/krv-bench-$name.XXXXXX")
    trap krv_bench_end EXIT
    # The program's lines and the desktop's go to a log, away from the figures.
    cd "$work" || return 1
    krv_desktop_start "$build/tests/support/krv_desktop" --size 2560x1440 ${KRV_BENCH_NO_TRAY:+--no-tray} \
        2>"$work/desktop.log"
}

krv_bench_helper() {
    coproc HELPER { "$@"; }
    # shellcheck disable=SC2153 # HELPER_PID comes from coproc
    helper_pid=$HELPER_PID
    # Copies: bash closes a coprocess's own descriptors as soon as it ends, before its last lines are read.
    exec {helper_out}<&"${HELPER[0]}" {helper_in}>&"${HELPER[1]}"
}

expect_line() {
    local line
    if ! read -r -t "$2" line <&"$helper_out" || [ "${line%% *}" != "$1" ]; then
        echo "the helper did not report \"$1\" within $2 s (got: ${line:-nothing})" >&2
        exit 1
    fi
    echo "$line"
}

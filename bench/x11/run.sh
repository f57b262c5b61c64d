#!/usr/bin/env bash
# Times one listing of N = 100, 500 and 1000 real windows: our backend (batched, and window by window
# for comparison) against `wmctrl -lGp` and `xdotool search --name .`, each a whole process, with
# hyperfine, on one private desktop (krv_desktop, no tray) per N holding N windows of the test client;
# and counts the backend's waits for the server per listing. The figures in docs/performance.md come
# from this script.
#
# Environment: KRV_BENCH_COUNTS (default "100 500 1000"), KRV_BENCH_RUNS (default 20),
# KRV_BENCH_OUT (results, default build/release/bench-x11).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/release
out=${KRV_BENCH_OUT:-$build/bench-x11}
runs=${KRV_BENCH_RUNS:-20}

(cd "$root" && cmake --preset release >/dev/null &&
    cmake --build --preset release --target krv_bench_x11_list krv_desktop >/dev/null)
list=$build/bench/x11/krv_bench_x11_list
mkdir -p "$out"

# shellcheck source=../../scripts/lib/desktop.sh
source "$root/scripts/lib/desktop.sh"
trap krv_desktop_stop EXIT

echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores, $(uname -r)"
for n in ${KRV_BENCH_COUNTS:-100 500 1000}; do
    echo "== N = $n"
    # Xvfb reports the display numbers other sessions hold on stderr; only our output matters.
    krv_desktop_start "$build/tests/support/krv_desktop" --no-tray 2> >(grep -v '^_XSERVTrans' >&2)
    krv_desktop test-windows "$n"
    "$list" --round-trips 2>&1 >/dev/null | sed 's/^/batched:    /'
    "$list" --per-window --round-trips 2>&1 >/dev/null | sed 's/^/per window: /'
    hyperfine --shell=none --warmup 3 --runs "$runs" --style basic \
        --export-markdown "$out/list-$n.md" --export-json "$out/list-$n.json" \
        "$list" "$list --per-window" 'wmctrl -lGp' 'xdotool search --name .' >/dev/null
    cat "$out/list-$n.md"
    krv_desktop_stop
done

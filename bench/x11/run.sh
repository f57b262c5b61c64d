#!/usr/bin/env bash
# Times one listing of N = 100, 500 and 1000 real windows: our backend (batched, and window by window
# for comparison) against `wmctrl -lGp` and `xdotool search --name .`, each a whole process, with
# hyperfine, in one private X session (Xvfb + openbox) per N; and counts the backend's waits for the
# server per listing. The figures in docs/performance.md come from this script.
#
# Environment: KRV_BENCH_COUNTS (default "100 500 1000"), KRV_BENCH_RUNS (default 20),
# KRV_BENCH_BUILD (a Release build folder, default build/x11-release), KRV_BENCH_OUT (results).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KRV_BENCH_BUILD:-$root/build/x11-release}
out=${KRV_BENCH_OUT:-$build/bench-x11}
runs=${KRV_BENCH_RUNS:-20}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKRV_SANITIZE= >/dev/null
ninja -C "$build" -j2 krv_bench_x11_list krv_bench_x11_session krv_test_client >/dev/null

list=$build/bench/x11/krv_bench_x11_list
session=$build/bench/x11/krv_bench_x11_session
mkdir -p "$out"

echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores, $(uname -r)"
for n in ${KRV_BENCH_COUNTS:-100 500 1000}; do
    echo "== N = $n"
    # Xvfb reports the display numbers other sessions hold on stderr; only our output matters.
    "$session" "$n" -- sh -c "
        $list --round-trips 2>&1 >/dev/null | sed 's/^/batched:    /'
        $list --per-window --round-trips 2>&1 >/dev/null | sed 's/^/per window: /'
        hyperfine --shell=none --warmup 3 --runs $runs --style basic \
            --export-markdown '$out/list-$n.md' --export-json '$out/list-$n.json' \
            '$list' '$list --per-window' 'wmctrl -lGp' 'xdotool search --name .' >/dev/null
        cat '$out/list-$n.md'" 2> >(grep -v '^_XSERVTrans' >&2)
done

#!/usr/bin/env bash
# Starts the real program (release build) on a private desktop once per odd layout file and prints what it
# did with each: how long until its tray icon docked (or that it did not within 60 s), its resident memory
# then, and the lines it wrote. The file is the one it loads at start, 2560x1440.csv in its working folder:
#   fifo       a FIFO with no writer
#   zero       a symbolic link to /dev/zero
#   directory  a folder
#   oversize   a regular file of 65 MiB (sparse)
#   readonly   a valid one-row file without write permission
#   symlink    a link to a valid one-row file in another folder
# Usage: bench/app/odd_files.sh [CASE...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(fifo zero directory oversize readonly symlink)

# shellcheck source=../../scripts/packages.sh
source "$root/scripts/packages.sh"
krv_install_packages
(cd "$root" && cmake --preset release >/dev/null &&
    cmake --build --preset release --target korrivan krv_desktop krv_layout >/dev/null)
binary="$root/build/release/src/ui/qt/korrivan"

# shellcheck source=../../scripts/lib/desktop.sh
source "$root/scripts/lib/desktop.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/krv-odd-files.XXXXXX")
trap 'krv_desktop_stop; chmod -R u+w "$work"; rm -rf "$work"' EXIT
# A valid one-row layout file at the path given, written by the program's own writer.
one_row() { printf 'xterm\tSample 1\t40\t100\t640\t400\n' | "$root/build/release/tests/support/krv_layout" "$1"; }

for case in "${cases[@]}"; do
    dir="$work/$case"
    mkdir -p "$dir"
    file="$dir/2560x1440.csv"
    case $case in
        fifo) mkfifo "$file" ;;
        zero) ln -s /dev/zero "$file" ;;
        directory) mkdir "$file" ;;
        oversize) truncate -s 65M "$file" ;;
        readonly) one_row "$file" && chmod a-w "$file" ;;
        symlink) mkdir "$dir/dotfiles" && one_row "$dir/dotfiles/layout.csv" &&
            ln -s dotfiles/layout.csv "$file" ;;
        *) echo "unknown case $case" >&2 && exit 2 ;;
    esac
    (
        cd "$dir"
        krv_desktop_start "$root/build/release/tests/support/krv_desktop" --size 2560x1440 2>"$dir/log"
        start_ns=$(date +%s%N)
        if started=$(krv_desktop start "$binary" 2>>"$dir/log"); then
            docked_ms=$((($(date +%s%N) - start_ns) / 1000000))
            pid=${started%% *}
            rss_kb=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
            result="icon after ${docked_ms} ms, resident memory $((rss_kb / 1024)) MiB, load $(cut -d' ' -f1-3 /proc/loadavg)"
        else
            result="no icon within 60 s"
        fi
        krv_desktop_stop
        echo "$case: $result"
        # The program's own lines, without the X server's notes about display numbers in use.
        grep -v -e '^_XSERVTrans' -e '^krv_desktop' "$dir/log" | sed 's/^/    /' || true
        [ "$case" != symlink ] || echo "    the link is still a link: $(readlink "$file")"
    )
done

# shellcheck shell=bash
# A private X desktop (Xvfb, openbox, trayer) for scripts/run, scripts/screenshot and the benchmarks.
# Source this file, then:
#   krv_desktop_start [WxH]     starts the desktop, exports DISPLAY, sets KRV_DESKTOP_DIR (a private 0700 folder)
#   krv_desktop_spawn NAME CMD  starts CMD in the background on the desktop and remembers its PID for the stop
#   krv_sample_windows N        opens N xterms with distinct titles ("Sample 1" ...), waits until each is mapped
#   krv_start_app BINARY [LOG]  starts Korrivan with the environment it needs, waits for its tray icon;
#                               its output goes to LOG (default: a file in KRV_DESKTOP_DIR; "-": ours)
#   krv_tray_icon               prints the window id of Korrivan's tray icon (fails while there is none)
#   krv_desktop_stop            stops everything started here, newest first, by PID; idempotent
#   krv_wait_until SECONDS WHAT CMD...  polls CMD until it succeeds; fails with a message after the deadline
# Display numbers come from Xvfb -displayfd, so several desktops can run side by side. Each process gets
# its own session (setsid), so a Ctrl+C in the terminal reaches only the script, whose trap then stops
# the program before the X server instead of all of them at once.

KRV_DESKTOP_PIDS=()
KRV_DESKTOP_DIR=""
KRV_TRAY_PANEL=""

krv_wait_until() {
    local seconds=$1 what=$2
    shift 2
    local deadline=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        if ((SECONDS >= deadline)); then
            echo "timed out after ${seconds}s waiting for: $what" >&2
            return 1
        fi
        # A short pause between two questions to the server; the condition itself is what we wait on.
        sleep 0.05
    done
}

krv_desktop_spawn() {
    local name=$1
    shift
    setsid "$@" >"$KRV_DESKTOP_DIR/$name.log" 2>&1 &
    KRV_DESKTOP_PIDS+=($!)
}

_krv_wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK | grep 'window id' >/dev/null; }

# No stock command-line tool reads a selection's owner. trayer maps its panel after it has taken the
# _NET_SYSTEM_TRAY_S0 selection (checked with XGetSelectionOwner on every start we tried), so its
# viewable panel is the server-side sign that icons can dock.
_krv_tray_ready() { xdotool search --onlyvisible --class '^trayer$' | grep . >/dev/null; }

krv_desktop_start() {
    local size=${1:-2560x1440}
    KRV_DESKTOP_DIR=$(mktemp -d "${TMPDIR:-/tmp}/krv-desktop.XXXXXX")
    chmod 0700 "$KRV_DESKTOP_DIR"
    mkdir -m 0700 "$KRV_DESKTOP_DIR/runtime"

    local fifo="$KRV_DESKTOP_DIR/displayfd" number=""
    mkfifo "$fifo"
    setsid Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$fifo" \
        >"$KRV_DESKTOP_DIR/xvfb.log" 2>&1 &
    KRV_DESKTOP_PIDS+=($!)
    # Xvfb writes the display number once it accepts clients; EOF first means it failed to start.
    if ! read -r -t 30 number <"$fifo" || [ -z "$number" ]; then
        echo "Xvfb did not start; its log:" >&2
        cat "$KRV_DESKTOP_DIR/xvfb.log" >&2
        krv_desktop_stop
        return 1
    fi
    export DISPLAY=":$number"

    krv_desktop_spawn openbox openbox --sm-disable
    krv_wait_until 30 "openbox on $DISPLAY" _krv_wm_ready || { krv_desktop_stop; return 1; }
    # Qt decides at start whether a tray exists, so the tray host comes before the program.
    krv_desktop_spawn trayer trayer --edge top --align right --widthtype request --height 32 \
        --SetDockType true --SetPartialStrut true
    if ! krv_wait_until 30 "trayer on $DISPLAY" _krv_tray_ready; then
        echo "trayer's output:" >&2
        cat "$KRV_DESKTOP_DIR/trayer.log" >&2
        krv_desktop_stop
        return 1
    fi
    KRV_TRAY_PANEL=$(xdotool search --onlyvisible --class '^trayer$' | head -n 1)
}

krv_sample_windows() {
    local count=${1:-3} i
    for ((i = 1; i <= count; i++)); do
        # -xrm keeps xterm from renaming itself from the shell's prompt.
        krv_desktop_spawn "xterm-$i" xterm -T "Sample $i" -xrm 'XTerm*allowTitleOps: false' \
            -geometry "80x24+$((40 * i))+$((60 + 40 * i))"
    done
    for ((i = 1; i <= count; i++)); do
        krv_wait_until 30 "xterm \"Sample $i\"" xdotool search --onlyvisible --name "^Sample $i\$" ||
            return 1
    done
}

# Starts BINARY (in the current directory, which holds the layout files) on the private desktop and
# waits until its icon has docked in the tray. Without a session bus Qt's tray icon uses XEmbed, the
# protocol trayer speaks. KRV_APP_PID is the program's PID.
krv_start_app() {
    local binary=$1 log=${2:-$KRV_DESKTOP_DIR/korrivan.log}
    local command=(setsid env -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=xcb
        XDG_RUNTIME_DIR="$KRV_DESKTOP_DIR/runtime" "$binary")
    if [ "$log" = - ]; then
        "${command[@]}" & # the program's lines go where ours go
    else
        "${command[@]}" >"$log" 2>&1 &
    fi
    KRV_APP_PID=$!
    KRV_DESKTOP_PIDS+=("$KRV_APP_PID")
    krv_wait_until 60 "the Korrivan tray icon" krv_tray_icon
}

# Prints the window id of Korrivan's docked tray icon; fails while there is none. Only trayer's own
# small tree is asked: a search of the whole desktop costs seconds once hundreds of windows are open.
krv_tray_icon() {
    xwininfo -id "$KRV_TRAY_PANEL" -tree |
        awk '/: \("korrivan" "korrivan"\)/ { print $1; found = 1; exit } END { exit !found }'
}

krv_desktop_stop() {
    local i pid
    for ((i = ${#KRV_DESKTOP_PIDS[@]} - 1; i >= 0; i--)); do
        pid=${KRV_DESKTOP_PIDS[i]}
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    KRV_DESKTOP_PIDS=()
    if [ -n "$KRV_DESKTOP_DIR" ]; then
        rm -rf "$KRV_DESKTOP_DIR"
        KRV_DESKTOP_DIR=""
    fi
}

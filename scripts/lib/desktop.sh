# shellcheck shell=bash
# The private desktop of scripts/run, scripts/screenshot and the benchmarks: krv_desktop (built from
# tests/support/x11 with the tests' own session, so every private desktop is ready by the same checks)
# runs in the background and is driven over two pipes. Source this file, then:
#   krv_desktop_start TOOL [--size WxH] [--no-tray]
#                          starts it and returns once the desktop is ready, with DISPLAY exported
#   krv_desktop COMMAND... sends one command (see tests/support/x11/krv_desktop.cpp) and prints its
#                          answer without the "ok"; fails with the tool's message on an error
#   krv_desktop_read VAR   reads the tool's next unprompted line ("exited <code>" once its program
#                          ended) into VAR; fails once the tool has ended. Run in the script's own shell
#                          (not in $(...)), a trapped Ctrl+C interrupts it at once.
#   krv_desktop_stop       closes its input, upon which it stops everything it started, newest first,
#                          by PID, and ends; idempotent
# The tool also ends on Ctrl+C in the terminal, stopping the program before the X server.

KRV_DESKTOP_PID=""
KRV_DESKTOP_IN=""
KRV_DESKTOP_OUT=""

krv_desktop_start() {
    local tool=$1
    shift
    local pipes
    pipes=$(mktemp -d "${TMPDIR:-/tmp}/krv-desktop.XXXXXX")
    mkfifo "$pipes/in" "$pipes/out"
    "$tool" "$@" <"$pipes/in" >"$pipes/out" &
    KRV_DESKTOP_PID=$!
    # Opened in the order the tool opens them, each open waiting for the other end.
    exec {KRV_DESKTOP_IN}>"$pipes/in" {KRV_DESKTOP_OUT}<"$pipes/out"
    rm -r "$pipes"
    local line=""
    if ! read -r -u "$KRV_DESKTOP_OUT" line || [[ $line != DISPLAY=* ]]; then
        echo "the private desktop did not start${line:+: $line}" >&2
        krv_desktop_stop
        return 1
    fi
    export DISPLAY=${line#DISPLAY=}
}

krv_desktop() {
    local answer=""
    echo "$*" >&"$KRV_DESKTOP_IN"
    if ! read -r -u "$KRV_DESKTOP_OUT" answer; then
        echo "krv_desktop ended before it answered \"$*\"" >&2
        return 1
    fi
    case $answer in
        ok) ;;
        "ok "*) echo "${answer#ok }" ;;
        *)
            echo "krv_desktop $*: $answer" >&2
            return 1
            ;;
    esac
}

krv_desktop_read() {
    read -r -u "$KRV_DESKTOP_OUT" "$1"
}

krv_desktop_stop() {
    if [ -n "$KRV_DESKTOP_IN" ]; then
        exec {KRV_DESKTOP_IN}>&-
        KRV_DESKTOP_IN=""
    fi
    if [ -n "$KRV_DESKTOP_PID" ]; then
        wait "$KRV_DESKTOP_PID" 2>/dev/null || true
        KRV_DESKTOP_PID=""
    fi
    if [ -n "$KRV_DESKTOP_OUT" ]; then
        exec {KRV_DESKTOP_OUT}<&-
        KRV_DESKTOP_OUT=""
    fi
}

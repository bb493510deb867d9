# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by the tests under a real X server: starts Xvfb on a free display
# with a screen of $1 (such as 1920x1080) and exports DISPLAY and the SDL
# settings for its software path. The server ends with the test.

# How long a test waits for something to happen before it gives up: so long
# that only what never happens fails, however loaded the machine.
give_up_s=120

# Runs the command again and again until it succeeds; false when it has not
# within give_up_s.
wait_for() {
    local end=$((SECONDS + give_up_s))
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.05
    done
}

start_xvfb() {
    local fifo number
    work=$(mktemp -d)
    fifo="$work/display"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
    # The server writes its display's number once it takes connections, and
    # nothing when it fails.
    number=$(head -n 1 "$fifo")
    [ -n "$number" ] || { echo "Xvfb did not start"; exit 1; }
    DISPLAY=":$number"
    export DISPLAY SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0
    wait_for xdotool getmouselocation >/dev/null 2>&1 || { echo "Xvfb does not answer"; exit 1; }
}

# The id of kivo's window, once it is shown.
kivo_window() {
    timeout "$give_up_s" xdotool search --sync --onlyvisible --name '^KIVO$' | head -n 1
}

# Gives the window the focus and waits until the server says it has it.
focus() {
    wait_for timeout "$give_up_s" xdotool windowfocus --sync "$1" 2>/dev/null ||
        { echo "the window never got the focus"; exit 1; }
}

# Starts openbox and waits until it manages the screen: the current desktop
# on the root window is its word.
start_window_manager() {
    openbox >/dev/null 2>&1 &
    wait_for xdotool get_desktop >/dev/null 2>&1 || { echo "openbox did not start"; exit 1; }
}

# Whether the recording that the game writes to $1 holds a line that matches
# the extended regular expression $2. The game writes it as it goes (a line of
# key bytes once a later byte or line comes), under a temporary name until the
# session ends, so that a test waiting for a line follows the game's clock,
# however slow the machine.
in_recording() {
    grep -qE "$2" "$1"* 2>/dev/null
}

# Whether that recording holds the key byte $2, on a line of its own, at least
# $3 times: the game has got that many of its presses or releases.
recorded_times() {
    [ "$(cat "$1"* 2>/dev/null | grep -c " bytes $2\$")" -ge "$3" ]
}

# Script lines that enable worm 0 on A/D and worm 1 on J/L and choose
# "Go worms!" at 11.8 s of the program clock.
two_worm_start() {
    local t=8300 code
    for code in 57 28 30 32 205 57 28 36 38 208 28; do
        echo "$t press $code"
        echo "$((t + 50)) release $code"
        t=$((t + 350))
    done
}

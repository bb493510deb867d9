# SPDX-License-Identifier: GPL-2.0-or-later
# Sourced by the tests under a real X server: starts Xvfb on a free display
# with a screen of $1 (such as 1920x1080) and exports DISPLAY and the SDL
# settings for its software path. The server ends with the test.
start_xvfb() {
    local fifo
    work=$(mktemp -d)
    fifo="$work/display"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
    DISPLAY=":$(head -n 1 "$fifo")"
    export DISPLAY SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0
    for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && return; sleep 0.05; done
    echo "Xvfb did not start"; exit 1
}

# The id of kivo's window, once it is shown.
kivo_window() {
    timeout 10 xdotool search --sync --onlyvisible --name '^KIVO$' | head -n 1
}

# Starts openbox and waits until it manages the screen.
start_window_manager() {
    openbox >/dev/null 2>&1 &
    for _ in $(seq 600); do xdotool get_desktop >/dev/null 2>&1 && return; sleep 0.05; done
    echo "openbox did not start"; exit 1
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

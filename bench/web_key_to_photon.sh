#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Key to photon between a Chromium window and two native windows in one room
# of kivo-server, under Xvfb with openbox (web_key_to_photon.py says how).
# Usage: bench/web_key_to_photon.sh BUILD_DIR [--each-press] [PRESSES]
set -eu
build=${1:-build-test}
shift || true
. "$(dirname "$0")/../tests/x11/xserver.sh"
start_xvfb 1400x1200
start_window_manager
python3 "$(dirname "$0")/web_key_to_photon.py" "$build" "$@"

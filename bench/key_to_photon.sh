#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Key to photon in an online session of two windows under Xvfb with openbox,
# on loopback and over a lossy, delaying relay: for real key presses into each
# window, how long until each window shows them, and how far apart the two
# windows show them (kivo_key_to_photon says how).
# Usage: bench/key_to_photon.sh BUILD_DIR [--each-press] [PRESSES]
set -eu
build=${1:-build}
shift || true
. "$(dirname "$0")/../tests/x11/xserver.sh"
start_xvfb 1600x800
start_window_manager
"$build/bench/kivo_key_to_photon" "$@"

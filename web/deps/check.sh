#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the probe twice, for the browser against the libraries that
# build.sh made in BUILD_DIR/prefix and natively against Debian's -dev
# packages, then runs probe_test.py on the two.
#
#   web/deps/check.sh BUILD_DIR
#
# Needs, besides build.sh's tools:
#   apt-get install -y --no-install-recommends chromium g++ pkg-config python3 libsdl2-dev libpng-dev libsoxr-dev libxxhash-dev
set -eu

[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
prefix=$build/prefix
[ -f "$build/stamps/libsdl2" ] || { echo "$0: no libraries in $prefix: run build.sh $1 first" >&2; exit 1; }

# See build.sh: emcc's JS optimiser needs Debian's acorn.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
# emcmake leaves pkg-config's paths alone: it is to read our libraries'
# files only, never the system's.
PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH= emcmake cmake -S "$here" -B "$build/probe-web" \
    -DCMAKE_FIND_ROOT_PATH="$prefix"
cmake --build "$build/probe-web" -j "$(nproc)"
cmake -S "$here" -B "$build/probe-native"
cmake --build "$build/probe-native" -j "$(nproc)"
ls -l "$build/probe-web/probe.js" "$build/probe-web/probe.wasm" "$build/probe-native/probe"
exec python3 "$here/probe_test.py" "$build/probe-web" "$build/probe-native/probe"

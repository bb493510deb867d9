#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the libraries of KIVO's web build (zlib, libpng, xxHash, libsoxr,
# SDL2) for WebAssembly from Debian 12's source packages, as static libraries
# in BUILD_DIR/prefix.
#
#   web/deps/build.sh BUILD_DIR
#
# It installs nothing itself; it needs, from Debian 12:
#   apt-get install -y --no-install-recommends emscripten cmake make dpkg-dev patch xz-utils bzip2 glibc-source
#
# Steps, each library in turn:
#   - fetch the pinned source package through a private apt configuration in
#     BUILD_DIR/apt (the system's apt configuration is only read, never changed);
#   - unpack it with dpkg-source -x, which checks it against its .dsc and
#     applies Debian's patches, then apply ours from web/deps/patches/;
#   - configure, build and install it into BUILD_DIR/prefix with
#     emcmake/emconfigure and emcc.
# A library whose stamp (BUILD_DIR/stamps/NAME) matches its version, its
# patches and its options is skipped; fetched packages are kept, so a rebuild
# needs no network.
#
# A later emcmake build finds the prefix with
#   PKG_CONFIG_LIBDIR=PREFIX/lib/pkgconfig emcmake cmake -DCMAKE_FIND_ROOT_PATH=PREFIX ...
# (emcmake leaves pkg-config's paths alone, which would otherwise find the
# system's files; emscripten's toolchain file searches libraries and
# packages only under CMAKE_FIND_ROOT_PATH), and links SDL with
# --js-library web/deps/sdl2-glue.js.
set -eu

usage() {
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
}
[ $# -eq 1 ] || usage

here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1"
build=$(cd "$1" && pwd)
case $build in
*[[:space:]]*)
    echo "$0: BUILD_DIR may not contain spaces: $build" >&2
    exit 2
    ;;
esac
prefix=$build/prefix
jobs=${JOBS:-$(nproc)}

# The source packages, pinned: the same versions give the same libraries.
# The security archive's sources are not served to this network, so these
# are the versions of the last point release.
zlib_version=1:1.2.13.dfsg-1
libpng_version=1.6.39-2+deb12u5
xxhash_version=0.8.1-1
libsoxr_version=0.1.3-4
libsdl2_version=2.26.5+dfsg-1

for tool in emcc emar emcmake emconfigure emmake cmake make apt-get dpkg-source patch sha256sum tar; do
    command -v "$tool" >/dev/null 2>&1 || {
        echo "$0: $tool is missing; see the apt-get line at the top of this script" >&2
        exit 1
    }
done

# Compiler flags shared by every library. The prefix map keeps the build
# directory's name out of anything that records a path (__FILE__, debug
# information), so that builds in two places make the same libraries (with
# today's options nothing records one, and two builds in different folders
# are byte for byte the same). -O2 goes in the Release flags, which CMake's
# configure checks leave out: each check links a program, SDL runs some 320
# of them one after another, and an unoptimised link is the quicker one.
export CFLAGS="-ffile-prefix-map=$build=/kivo-web"
export CXXFLAGS="$CFLAGS"
# pkg-config reads our libraries' files alone: emconfigure takes
# EM_PKG_CONFIG_PATH, emcmake nothing.
export EM_PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH=""
# emcc's JS optimiser loads acorn, which Debian keeps in /usr/share/nodejs; a
# node not built by Debian does not look there, and every link then fails, so
# that configure checks quietly find nothing.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
optimise="-O2 -DNDEBUG"
cmake_common="-DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_LIBDIR=lib"

apt_dir=$build/apt
apt_opts="-o Dir::Etc::SourceList=/dev/null
 -o Dir::Etc::SourceParts=$apt_dir/sources.list.d
 -o Dir::Etc::Preferences=/dev/null
 -o Dir::Etc::PreferencesParts=$apt_dir/preferences.d
 -o Dir::State=$apt_dir/state
 -o Dir::State::status=/var/lib/dpkg/status
 -o Dir::Cache=$apt_dir/cache
 -o APT::Sandbox::User=root"
# (APT::Sandbox::User: apt as root otherwise hands the download to the _apt
# user, who may not write into BUILD_DIR.)

# Reads the archive's source indices, once in a run, and only in a run that
# has something to fetch.
apt_updated=
apt_setup() {
    [ -n "$apt_updated" ] && return 0
    mkdir -p "$apt_dir/sources.list.d" "$apt_dir/preferences.d" \
        "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial"
    # The same archive and suites as the system's own sources, for source packages.
    cat > "$apt_dir/sources.list.d/debian-src.sources" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    # shellcheck disable=SC2086
    apt-get $apt_opts -q update
    apt_updated=yes
}

# dsc_name PACKAGE VERSION: the .dsc's file name (the epoch is not in it).
dsc_name() {
    echo "${1}_${2#*:}.dsc"
}

# fetch PACKAGE VERSION: downloads the source package into BUILD_DIR/sources.
fetch() {
    mkdir -p "$build/sources"
    [ -f "$build/sources/$(dsc_name "$1" "$2")" ] && return 0
    apt_setup
    # shellcheck disable=SC2086
    (cd "$build/sources" && apt-get $apt_opts -q source --download-only "$1=$2")
}

# key NAME VERSION OPTIONS...: what a library's stamp records.
key() {
    name=$1
    shift
    echo "$*"
    for p in "$here/patches/$name"-*.patch; do
        [ -f "$p" ] && sha256sum "$p" | sed "s|  .*/|  |"
    done
    return 0
}

# unpack NAME PACKAGE VERSION: a fresh source tree in BUILD_DIR/src/NAME with
# Debian's patches and ours applied.
unpack() {
    rm -rf "$build/src/$1"
    mkdir -p "$build/src"
    dpkg-source -x "$build/sources/$(dsc_name "$2" "$3")" "$build/src/$1"
    for p in "$here/patches/$1"-*.patch; do
        [ -f "$p" ] || continue
        echo "applying $(basename "$p")"
        patch -d "$build/src/$1" -p1 --no-backup-if-mismatch < "$p"
    done
}

# cmake_build NAME SOURCE_SUBDIR OPTIONS...: configures, builds and installs.
cmake_build() {
    name=$1
    sub=$2
    shift 2
    rm -rf "$build/obj/$name"
    # shellcheck disable=SC2086
    emcmake cmake -S "$build/src/$name/$sub" -B "$build/obj/$name" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" \
        $cmake_common -DCMAKE_C_FLAGS_RELEASE="$optimise" "$@"
    cmake --build "$build/obj/$name" -j "$jobs"
    cmake --install "$build/obj/$name"
}

# licence NAME: Debian's copyright file of the library, kept beside it.
licence() {
    mkdir -p "$prefix/share/doc/$1"
    cp "$build/src/$1/debian/copyright" "$prefix/share/doc/$1/copyright"
}

# library NAME PACKAGE VERSION DEPENDS OPTIONS: builds NAME with build_NAME
# unless its stamp says it is built with these inputs. DEPENDS are the
# libraries whose headers it compiles against: a change there rebuilds it.
library() {
    name=$1
    package=$2
    version=$3
    depends=$4
    options=$5
    stamp=$build/stamps/$name
    want=$(key "$name" "$package=$version" "$options"
        for d in $depends; do cat "$build/stamps/$d"; done)
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
        echo "== $name $version: built already"
        return 0
    fi
    echo "== $name $version"
    rm -f "$stamp"
    start=$(date +%s)
    fetch "$package" "$version"
    unpack "$name" "$package" "$version"
    "build_$name" "$options"
    licence "$name"
    mkdir -p "$build/stamps"
    echo "$want" > "$stamp"
    echo "== $name $version: built in $(($(date +%s) - start)) s"
}

zlib_options="--static"
build_zlib() {
    # zlib's own configure: its CMake build stops on Debian's source (which
    # has no win32/zlib1.rc), and under emscripten would turn its shared
    # target into a second libz.a.
    rm -rf "$build/obj/zlib"
    mkdir -p "$build/obj"
    cp -R "$build/src/zlib" "$build/obj/zlib"
    # shellcheck disable=SC2086
    (cd "$build/obj/zlib" &&
        CFLAGS="$optimise $CFLAGS" emconfigure ./configure --prefix="$prefix" $1 &&
        emmake make -j "$jobs" libz.a &&
        emmake make install)
}

libpng_options="-DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF"
build_libpng() {
    # shellcheck disable=SC2086
    cmake_build libpng . $1
}

xxhash_options="-DBUILD_SHARED_LIBS=OFF -DXXHASH_BUILD_XXHSUM=OFF"
build_xxhash() {
    # shellcheck disable=SC2086
    cmake_build xxhash cmake_unofficial $1
}

# The HQ engine that the native library runs on amd64, cr32s: PFFFT's SSE
# code, which emscripten turns into WebAssembly's SIMD (our patch lets PFFFT
# see it); the same operations in the same order give the same samples as
# natively, where the plain engine (cr32, Ooura's FFT) would differ. No AVX
# engine (VHQ's cr64s; the game resamples at HQ), no OpenMP threads, no
# libsamplerate bindings, no tests (they would have to run under node).
libsoxr_options="-DBUILD_SHARED_LIBS=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF -DWITH_CR32=OFF -DWITH_CR32S=ON -DWITH_CR64S=OFF -DWITH_AVFFT=OFF -DWITH_PFFFT=ON"
build_libsoxr() {
    # shellcheck disable=SC2086
    cmake_build libsoxr . $1
}

# Video (a 2D canvas for window surfaces), audio (Web Audio), events,
# joysticks and game controllers (the browser's gamepad API) and timers.
# Single-threaded: no threads. No renderer and no GL: the game draws into
# window surfaces. No dynamic API (SDL turns it off for emscripten anyway).
libsdl2_options="-DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_TESTS=OFF
 -DSDL_VIDEO=ON -DSDL_AUDIO=ON -DSDL_EVENTS=ON -DSDL_JOYSTICK=ON -DSDL_TIMERS=ON
 -DSDL_THREADS=OFF -DSDL_PTHREADS=OFF -DSDL_ATOMIC=OFF
 -DSDL_RENDER=OFF -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_OFFSCREEN=OFF
 -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF -DSDL_LOCALE=OFF
 -DSDL_FILESYSTEM=OFF -DSDL_MISC=OFF -DSDL_LOADSO=OFF -DSDL_CPUINFO=OFF
 -DSDL_DISKAUDIO=OFF -DSDL_DUMMYAUDIO=ON -DSDL_DUMMYVIDEO=ON -DSDL_CCACHE=OFF"
build_libsdl2() {
    # shellcheck disable=SC2086
    cmake_build libsdl2 . $1
}

# The C library's trigonometry as the native game's glibc has it on amd64:
# glibc's sinf, cosf and sincosf (with their x86 polynomial), built from the
# glibc-source package's tarball, and sin rounded once from quad precision
# (libm/sin.c). libsoxr designs its filters and the twiddles of its FFT with
# them; with musl's, which emscripten links, some results are one step off
# and so, now and then, is a sample. The game links them over musl's with
# -Wl,--wrap=sin,--wrap=sinf,--wrap=cosf,--wrap=sincosf.
glibc_tarball=/usr/src/glibc/glibc-2.36.tar.xz
libm_sources="sysdeps/ieee754/flt-32/s_sincosf.c sysdeps/ieee754/flt-32/s_sinf.c sysdeps/ieee754/flt-32/s_cosf.c
 sysdeps/ieee754/flt-32/s_sincosf.h sysdeps/ieee754/flt-32/math_config.h sysdeps/x86/fpu/sincosf_poly.h
 sysdeps/x86/fpu/s_sincosf_data.c COPYING.LIB"
build_libm() {
    src=$build/src/libm
    obj=$build/obj/libm
    rm -rf "$src" "$obj"
    mkdir -p "$src" "$obj" "$prefix/lib" "$prefix/share/doc/libm"
    # shellcheck disable=SC2046
    tar -xJf "$glibc_tarball" -C "$src" --strip-components=1 $(for f in $libm_sources; do echo "glibc-2.36/$f"; done)
    flt=$src/sysdeps/ieee754/flt-32
    flags="$optimise $CFLAGS -I$here/libm -I$src/sysdeps/x86/fpu -I$flt -I$src"
    # shellcheck disable=SC2086
    {
        emcc $flags -DSINCOSF=__wrap_sincosf -c "$flt/s_sincosf.c" -o "$obj/s_sincosf.o"
        emcc $flags -DSINF=__wrap_sinf -c "$flt/s_sinf.c" -o "$obj/s_sinf.o"
        emcc $flags -DCOSF=__wrap_cosf -c "$flt/s_cosf.c" -o "$obj/s_cosf.o"
        emcc $flags -c "$src/sysdeps/x86/fpu/s_sincosf_data.c" -o "$obj/s_sincosf_data.o"
        emcc $flags -c "$here/libm/errors.c" -o "$obj/errors.o"
        emcc $flags -c "$here/libm/sin.c" -o "$obj/sin.o"
    }
    rm -f "$prefix/lib/libkivo-libm.a"
    emar rcs "$prefix/lib/libkivo-libm.a" "$obj"/*.o
    cp "$src/COPYING.LIB" "$prefix/share/doc/libm/copyright"
}

libm() {
    stamp=$build/stamps/libm
    [ -f "$glibc_tarball" ] || {
        echo "$0: $glibc_tarball is missing: apt-get install glibc-source" >&2
        exit 1
    }
    want=$(echo "$optimise $libm_sources"
        sha256sum "$glibc_tarball" "$here"/libm/* | sed "s|  .*/|  |")
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
        echo "== libm: built already"
        return 0
    fi
    echo "== libm"
    rm -f "$stamp"
    build_libm
    mkdir -p "$build/stamps"
    echo "$want" > "$stamp"
}

libm
library zlib zlib "$zlib_version" "" "$zlib_options"
library libpng libpng1.6 "$libpng_version" "zlib" "$libpng_options"
library xxhash xxhash "$xxhash_version" "" "$xxhash_options"
library libsoxr libsoxr "$libsoxr_version" "" "$libsoxr_options"
library libsdl2 libsdl2 "$libsdl2_version" "" "$libsdl2_options"

echo "== the libraries are in $prefix"
ls -l "$prefix/lib"/*.a

#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The Debian package made by CPack, unpacked with dpkg-deb, and an install
# with cmake --install into a fresh prefix: each holds the programs, the data,
# the desktop entry, the AppStream metadata, the icons, the manual pages and
# the copyright and changelog, the session server and its service in their
# places, and its kivo, started headless
# from an empty directory, finds its installed data and shows the same menu
# as the build's own. lintian finds nothing wrong with the package.
# Usage: package_test.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
complain() { echo "$1"; fail=1; }

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.txt" 2>&1) ||
    { cat "$work/cpack.txt"; exit 1; }
deb=$(ls "$work"/pkg/kivo_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libsdl2-2.0-0* ]] || complain "Depends lacks SDL: $depends"
dpkg-deb -x "$deb" "$work/deb"
# Every library a program of the package loads comes from a package it
# depends on (found in the library folder the program's own loader takes it
# from, /lib or /usr/lib alike).
for program in "$work"/deb/usr/games/*; do
    for lib in $(objdump -p "$program" | awk '$1 == "NEEDED" {print $2}'); do
        path=$(ldd "$program" | awk -v lib="$lib" '$1 == lib {print $3}')
        package=$(dpkg -S "*/$(basename "$(dirname "$path")")/$lib" 2>/dev/null | head -n 1 | cut -d: -f1)
        [[ -n $package && ", $depends" == *", $package "* || ", $depends," == *", $package,"* ]] ||
            complain "$(basename "$program") loads $lib of ${package:-no package}, which Depends lacks: $depends"
    done
done
[[ $depends != *festival* && $depends != *festvox* ]] || complain "Festival is needed only to build: $depends"
[ "$(dpkg-deb -f "$deb" Section)" = games ] || complain "not in the games section"
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 ||
    { cat "$work/lintian.txt"; complain "lintian finds errors or warnings in the package"; }
cmake --install "$build" --prefix "$work/prefix" >/dev/null

printf '8500 shot menu\n' >"$work/script.txt"
mkdir "$work/built"
"$build/kivo" --headless --script "$work/script.txt" --data "$build/data" --shots "$work/built" >/dev/null

for prefix in "$work/deb/usr" "$work/prefix"; do
    for f in games/kivo games/kivo-setup games/kivo-mkdata share/games/kivo/data.001 share/games/kivo/data.002 \
        share/games/kivo/data.003 share/games/kivo/data.004 share/games/kivo/SOUND.CFG \
        share/applications/kivo.desktop share/metainfo/kivo.metainfo.xml share/man/man6/kivo.6.gz \
        share/man/man6/kivo-setup.6.gz share/man/man6/kivo-mkdata.6.gz share/doc/kivo/copyright \
        games/kivo-server share/man/man6/kivo-server.6.gz lib/systemd/system/kivo-server.service \
        share/doc/kivo/changelog.gz share/icons/hicolor/256x256/apps/kivo.png \
        share/icons/hicolor/64x64/apps/kivo.png share/icons/hicolor/48x48/apps/kivo.png; do
        [ -f "$prefix/$f" ] || complain "$prefix: no $f"
    done
    [ "$(ls "$prefix"/share/games/kivo/*.[wW][aA][vV] | wc -l)" -eq 10 ] || complain "$prefix: not ten samples"
    desktop-file-validate "$prefix/share/applications/kivo.desktop" || complain "the desktop entry is not valid"
    appstreamcli validate --no-net "$prefix/share/metainfo/kivo.metainfo.xml" >"$work/appstream.txt" 2>&1 ||
        { cat "$work/appstream.txt"; complain "the AppStream metadata is not valid"; }
    [ "$("$prefix/games/kivo" --version)" = "kivo $(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" ] ||
        complain "$prefix: --version"
    "$prefix/games/kivo-server" --version | grep -q "^kivo-server " || complain "$prefix: kivo-server --version"
    # The server serves the installed page unless told another folder, from
    # whatever prefix it was installed under.
    "$prefix/games/kivo-server" --help | grep -qF "(default $prefix/share/games/kivo/web)" ||
        complain "$prefix: kivo-server serves another web folder: $("$prefix/games/kivo-server" --help | grep -- --web)"
    # The server's service keeps it to what it needs (systemd's own measure,
    # 0 to 100 as the threshold counts it: 12 when it was made).
    # The service starts the server where this install put it.
    installed_as=$prefix
    [ "$prefix" = "$work/deb/usr" ] && installed_as=/usr
    grep -qx "ExecStart=$installed_as/games/kivo-server \$KIVO_SERVER_OPTIONS" \
        "$prefix/lib/systemd/system/kivo-server.service" || complain "$prefix: the service starts another server"
    systemd-analyze security --offline=yes --threshold=20 "$prefix/lib/systemd/system/kivo-server.service" \
        >"$work/security.txt" 2>&1 || { cat "$work/security.txt"; complain "$prefix: the service is exposed"; }

    run="$prefix.run"
    mkdir -p "$run/shots"
    status=0
    (cd "$run" && XDG_CONFIG_HOME="$run/config" "$prefix/games/kivo" --headless --script "$work/script.txt" \
        --shots "$run/shots" >"$run/out.txt" 2>&1) || status=$?
    [ "$status" -eq 0 ] || complain "$prefix: kivo ended with $status"
    grep -q "sounds set up" "$run/out.txt" || complain "$prefix: the installed SOUND.CFG was not read"
    grep -q "Thanks for playing KIVO" "$run/out.txt" || complain "$prefix: no farewell"
    cmp -s "$run/shots/menu.png" "$work/built/menu.png" || complain "$prefix: the menu differs from the build's"
    [ "$fail" -eq 0 ] || cat "$run/out.txt"
done
exit "$fail"

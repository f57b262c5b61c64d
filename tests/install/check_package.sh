#!/usr/bin/env bash
# Builds the Debian package of a build tree with CPack, unpacks it into a scratch root and checks what
# a user installing it gets: the control fields, the files where the desktop looks for them, and a
# program that runs from there.
# Usage: check_package.sh BUILD_DIR SCRATCH_DIR PREFIX AUTOSTART_DIR VERSION
set -euo pipefail
build=$1 scratch=$2 prefix=$3 autostart=$4 version=$5

fail() { echo "check_package: $*" >&2; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch"
cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
debs=("$scratch"/out/korrivan_"$version"_*.deb)
[ -f "${debs[0]}" ] || fail "no korrivan_${version}_*.deb in $scratch/out"
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = korrivan ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)'"
depends=$(field Depends)
# From dpkg-shlibdeps (the binary's own libraries, with versions) and the one run-time plugin.
names=" $(echo "$depends" | sed -E 's/ *\([^)]*\)//g; s/, */ /g') "
for dep in libc6 libstdc++6 libqt6core6 libqt6widgets6 libqt6network6 libxcb1 qt6-qpa-plugins; do
    case "$names" in *" $dep "*) ;; *) fail "Depends lacks $dep: $depends" ;; esac
done

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
for file in "$prefix/bin/korrivan" \
    "$prefix/share/korrivan/icon/KRV.ico" \
    "$prefix/share/applications/korrivan.desktop" \
    "$prefix/share/icons/hicolor/scalable/apps/korrivan.svg" \
    "$prefix/share/icons/hicolor/48x48/apps/korrivan.png" \
    "$prefix/share/doc/korrivan/copyright" \
    "$autostart/korrivan.desktop"; do
    [ -f "$root$file" ] || fail "the package has no $file"
done
# Nothing of the build or the tests comes along.
unexpected=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -Ev '^\./(usr|etc)/' || true)
[ -z "$unexpected" ] || fail "unexpected paths: $unexpected"
if [ "${autostart#/etc/}" != "$autostart" ]; then
    dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -qx "$autostart/korrivan.desktop" ||
        fail "$autostart/korrivan.desktop is not a conffile"
fi

out=$(env -u DISPLAY "$root$prefix/bin/korrivan" --version)
[ "$out" = "korrivan $version" ] || fail "the unpacked program says '$out'"
echo "ok: $(basename "$deb"): $depends"

#!/usr/bin/env bash
# Builds the .deb from a finished build tree and checks it as installed files: everything under
# /usr, the unit's binary inside the package, the Depends, the licences, the man pages, and both
# programs run from an unpacked tree (the game to its start menu, on the content beside it).
#   check_package.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "check_package: $*" >&2
    exit 1
}

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    fail "cpack failed"
}
deb=$(ls "$work"/out/lumbrik-quiz_*.deb)
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' >"$work/files"

if grep -v '^usr/' "$work/files" | grep -q .; then
    fail "files outside /usr: $(grep -v '^usr/' "$work/files" | head -3 | tr '\n' ' ')"
fi
for f in usr/bin/lumbrik usr/bin/lumbrik-server usr/lib/systemd/system/lumbrik-server.service \
    usr/share/doc/lumbrik-quiz/copyright usr/share/man/man6/lumbrik.6.gz \
    usr/share/man/man8/lumbrik-server.8.gz usr/share/lumbrik-quiz/content/scenes/index.json; do
    grep -qx "$f" "$work/files" || fail "missing $f"
done
if grep -q '\.gitignore$\|\.gitkeep$' "$work/files"; then
    fail "repository files in the package: $(grep '\.git' "$work/files" | head -3 | tr '\n' ' ')"
fi

depends=$(dpkg-deb -f "$deb" Depends)
for d in xdg-utils libzip4 libsdl2-2.0-0 libc6; do
    grep -q "\b$d\b" <<<"$depends" || fail "Depends lacks $d: $depends"
done
dpkg-deb -e "$deb" "$work/control"
for s in postinst prerm postrm; do
    [[ -x $work/control/$s ]] || fail "no $s"
done
grep -q 'useradd --system' "$work/control/postinst" || fail "postinst makes no system user"

dpkg-deb -x "$deb" "$work/root"
exec_start=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$work/root/usr/lib/systemd/system/lumbrik-server.service")
[[ -x $work/root$exec_start ]] || fail "the unit runs $exec_start, which the package does not hold"

"$work/root/usr/bin/lumbrik-server" --version | grep -qx "lumbrik-server [0-9.]*" || fail "server --version"
# The game's settings point every address at 127.0.0.1:9, where nothing listens.
mkdir -p "$work/config/lumbrik-quiz"
cp "$(dirname "$0")/../scripts/lumbrik.toml" "$work/config/lumbrik-quiz/lumbrik.toml"
out=$(printf 'wait 3\nexpect-scene start\n' |
    env -u DISPLAY XDG_CONFIG_HOME="$work/config" SDL_AUDIODRIVER=dummy \
        "$work/root/usr/bin/lumbrik" --headless --data-dir "$work/data" --script - 2>"$work/game.log") ||
    fail "the unpacked game did not reach its start menu: $out $(tail -3 "$work/game.log")"
# The unpacked game reads the content beside it: without that content it finds none (unless
# an install under the build's own prefix is there to fall back on).
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
mv "$work/root/usr/share/lumbrik-quiz/content" "$work/content-away"
if [[ ! -d $prefix/share/lumbrik-quiz/content ]] && env -u DISPLAY XDG_CONFIG_HOME="$work/config" "$work/root/usr/bin/lumbrik" --headless --data-dir "$work/data2" --script /dev/null 2>/dev/null; then
    fail "the unpacked game ran without the content beside it"
fi
echo "check_package: $(wc -l <"$work/files") paths, Depends: $depends"

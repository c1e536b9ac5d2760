#!/usr/bin/env bash
# The install target, the manual page and the Debian package.
#   package_test.sh install|man|deb SOURCE_DIR BUILD_DIR
set -euo pipefail
what=$1 src=$2 build=$3
scratch=$(mktemp -d /tmp/leafturn-package-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

case $what in
install)
    cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
    test -x "$scratch/prefix/bin/leafturn" || { echo "no bin/leafturn"; exit 1; }
    test -f "$scratch/prefix/share/man/man1/leafturn.1.gz" || { echo "no share/man/man1/leafturn.1.gz"; exit 1; }
    # The installed program runs: without a terminal it says what it needs.
    out=$(setsid "$scratch/prefix/bin/leafturn" </dev/null 2>&1 >/dev/null) && { echo "ran without a terminal"; exit 1; }
    case $out in "leafturn: needs a terminal"*) ;; *) echo "unexpected: $out"; exit 1 ;; esac
    echo "installed: bin/leafturn share/man/man1/leafturn.1.gz"
    ;;
man)
    warnings=$(groff -man -ww -z "$src/doc/leafturn.1" 2>&1)
    [ -z "$warnings" ] || { echo "$warnings"; exit 1; }
    warnings=$(MANWIDTH=80 man --warnings -l "$src/doc/leafturn.1" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "$warnings"; exit 1; }
    text=$(MANWIDTH=80 man -l "$src/doc/leafturn.1" 2>/dev/null | col -b)
    for section in NAME SYNOPSIS DESCRIPTION KEYS "PRINTING AND EXPORT" ENVIRONMENT FILES "EXIT STATUS"; do
        grep -q "^$section" <<<"$text" || { echo "no section $section"; exit 1; }
    done
    for word in F10 Ctrl-A Ctrl-B NO_COLOR LEAFTURN_PRINTER TERM DR_VOSK.DOC PgDn Enter; do
        grep -q -- "$word" <<<"$text" || { echo "the page does not mention $word"; exit 1; }
    done
    echo "the manual page renders without warnings"
    ;;
deb)
    (cd "$build" && cpack -G DEB -B "$scratch/out" >/dev/null)
    deb=$(ls "$scratch"/out/leafturn_*.deb)
    files=$(dpkg-deb -c "$deb" | awk '{print $6}')
    for f in ./usr/bin/leafturn ./usr/share/man/man1/leafturn.1.gz; do
        grep -qx -- "$f" <<<"$files" || { echo "the package lacks $f"; echo "$files"; exit 1; }
    done
    depends=$(dpkg-deb -f "$deb" Depends)
    # The ncurses run-time that it links (its terminfo library) and the C library.
    for lib in libtinfo6 libc6; do
        grep -q "$lib" <<<"$depends" || { echo "Depends lacks $lib: $depends"; exit 1; }
    done
    [ "$(dpkg-deb -f "$deb" Package)" = leafturn ] || exit 1
    # What the package holds runs and its page renders.
    dpkg-deb -x "$deb" "$scratch/root"
    out=$(setsid "$scratch/root/usr/bin/leafturn" </dev/null 2>&1 >/dev/null) && exit 1
    case $out in "leafturn: needs a terminal"*) ;; *) echo "unexpected: $out"; exit 1 ;; esac
    MANWIDTH=80 man -l "$scratch/root/usr/share/man/man1/leafturn.1.gz" | grep -q "leafturn" || exit 1
    echo "$(basename "$deb"): Depends: $depends"
    ;;
esac

#!/usr/bin/env bash
# The install target, the manual page, the Debian package, Debian's package
# checker on it, and a real install of it where the test runs as root.
#   package_test.sh install|man|deb|lintian|system SOURCE_DIR BUILD_DIR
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
    for f in ./usr/share/doc/leafturn/copyright ./usr/share/doc/leafturn/changelog.gz; do
        grep -qx -- "$f" <<<"$files" || { echo "the package lacks $f"; exit 1; }
    done
    grep -q "^License: Expat" "$scratch/root/usr/share/doc/leafturn/copyright" || { echo "no licence"; exit 1; }
    zcat "$scratch/root/usr/share/doc/leafturn/changelog.gz" | head -1 | grep -q "^leafturn (1.02) " ||
        { echo "the changelog does not start with 1.02"; exit 1; }
    file "$scratch/root/usr/bin/leafturn" | grep -q ", stripped" || { echo "the binary is not stripped"; exit 1; }
    file "$build/leafturn" | grep -q "not stripped" || { echo "the build tree lost its symbols"; exit 1; }
    echo "$(basename "$deb"): Depends: $depends"
    ;;
lintian)
    (cd "$build" && cpack -G DEB -B "$scratch/out" >/dev/null)
    deb=$(ls "$scratch"/out/leafturn_*.deb)
    # Errors and warnings fail; the informational tags are printed.
    set +e
    report=$(lintian --display-info --fail-on error,warning "$deb" 2>&1)
    status=$?
    set -e
    grep -v "^running with root privileges" <<<"$report" || true
    [ "$status" -eq 0 ] || { echo "lintian: status $status"; exit 1; }
    echo "lintian accepts $(basename "$deb")"
    ;;
system)
    if [ "$(id -u)" -ne 0 ]; then
        echo "not root: the package is not installed on this system (run as root to try it)"
        exit 0
    fi
    if dpkg-query -W leafturn >/dev/null 2>&1; then
        echo "leafturn is installed already; not touched"
        exit 0
    fi
    (cd "$build" && cpack -G DEB -B "$scratch/out" >/dev/null)
    deb=$(ls "$scratch"/out/leafturn_*.deb)
    trap 'apt-get remove -y -qq leafturn >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
    [ "$(command -v leafturn)" = /usr/bin/leafturn ] || { echo "leafturn is not on PATH"; exit 1; }
    out=$(setsid leafturn </dev/null 2>&1 >/dev/null) && exit 1
    case $out in "leafturn: needs a terminal"*) ;; *) echo "unexpected: $out"; exit 1 ;; esac
    [ "$(man -w leafturn)" = /usr/share/man/man1/leafturn.1.gz ] || { echo "man -w: $(man -w leafturn)"; exit 1; }
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq leafturn >/dev/null
    [ ! -e /usr/bin/leafturn ] && [ ! -e /usr/share/man/man1/leafturn.1.gz ] || { echo "not removed cleanly"; exit 1; }
    if dpkg-query -W -f='${Status}' leafturn 2>/dev/null | grep -q " installed$"; then
        echo "still installed"
        exit 1
    fi
    echo "installed with apt-get, found on PATH and by man, removed"
    ;;
esac

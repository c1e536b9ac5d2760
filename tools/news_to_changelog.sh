#!/bin/sh
# Turns NEWS into a Debian changelog: one entry per "VERSION (YYYY-MM-DD)"
# line, its "  * " items as they stand.
#   news_to_changelog.sh NEWS PACKAGE MAINTAINER > changelog
set -eu
news=$1 package=$2 maintainer=$3
awk -v package="$package" -v maintainer="$maintainer" '
function close_entry() {
    if (version == "") return
    cmd = "date -u -R -d " date
    cmd | getline stamp
    close(cmd)
    printf "\n -- %s  %s\n\n", maintainer, stamp
}
/^[0-9][0-9.]* \([0-9-]+\)$/ {
    close_entry()
    version = $1
    date = substr($2, 2, length($2) - 2)
    printf "%s (%s) unstable; urgency=medium\n\n", package, version
    next
}
version != "" && /^  / { print }
END { close_entry() }
' "$news"

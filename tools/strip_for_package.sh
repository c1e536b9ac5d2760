#!/bin/sh
# The package's strip: symbols, and the compiler's notes that Debian's own
# packaging tools take out too.
exec strip --remove-section=.comment --remove-section=.note "$@"

#!/bin/sh
# Prints, one a line, which of the FUSE packages Dorvane needs are installed: "fuse3" (the mount helper
# fusermount3) and "libfuse3-3" (the library Diskmere links). Prints nothing for a missing one.
for package in fuse3 libfuse3-3; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)
    [ "$status" = "installed" ] && echo "$package"
done
exit 0

#!/usr/bin/env bash
# Fails when a program needs the audio library at link time or leaves one of its functions to the
# dynamic linker: the library is meant to be bound at run time, by file name, and nowhere else.
set -euo pipefail
status=0
for program in "$@"; do
    if readelf -d "$program" | grep -E 'NEEDED.*libopenal' >/dev/null; then
        echo "$program needs the audio library at link time" >&2
        status=1
    fi
    undefined=$(nm -D --undefined-only "$program" | awk '{print $NF}' | grep -E '^alc?[A-Z]' || true)
    if [ -n "$undefined" ]; then
        echo "$program leaves audio functions to the dynamic linker: $undefined" >&2
        status=1
    fi
done
exit $status

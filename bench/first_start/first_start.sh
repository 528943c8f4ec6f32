#!/usr/bin/env bash
# Times ./scripts/run on a fresh clone of this repository's current commit, from its start to the
# program's window shown, under an X server of its own and on the audio library's null output:
#   bench/first_start/first_start.sh sonwick|pellmar
# Packages that are missing are installed by the run, and that time counts too; uncommitted
# changes are not in the clone.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)

program=${1:-}
for tool in git python3 Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null; then
        echo "error: $tool is missing (./scripts/test installs it)" >&2
        exit 1
    fi
done
# The window's caption, from the table of the programs that the tests share.
if ! caption=$(python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import programs
print(programs.PROGRAMS[sys.argv[2]].title)' "$repo/tests/support" "$program" 2>/dev/null); then
    echo "usage: $0 sonwick|pellmar" >&2
    exit 2
fi

tmp=$(mktemp -d)
server=""
run=""
cleanup() {
    [ -n "$run" ] && kill "$run" 2>/dev/null && wait "$run" 2>/dev/null
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT

git clone -q "$repo" "$tmp/src"
git -C "$tmp/src" checkout -q --detach "$(git -C "$repo" rev-parse HEAD)"

# The server writes its display number once it accepts clients.
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1280x1024x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
server=$!
read -r -t 30 -u "$fd" display
export DISPLAY=:$display

echo "$program: ./scripts/run on a fresh clone, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
start=$(date +%s.%N)
(cd "$tmp/src" && ALSOFT_DRIVERS=null exec ./scripts/run "$program") >"$tmp/run.log" 2>&1 &
run=$!
if ! timeout 600 xdotool search --sync --onlyvisible --name "^$caption\$" >/dev/null; then
    cat "$tmp/run.log" >&2
    echo "error: the window \"$caption\" was not shown" >&2
    exit 1
fi
end=$(date +%s.%N)
echo "$program: window \"$caption\" shown $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }') s after the start"

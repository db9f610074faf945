#!/bin/bash
# Compares kln2blif as built from several revisions of this repository on
# one design, the builds taking turns run by run so that a slow spell of
# the machine hits them all alike.
#
# Usage: tools/bench_builds.sh [-p] [-r RUNS] [-w DIR] DESIGN REVISION...
#   DESIGN    a design file (tools/gen_kln makes large ones)
#   REVISION  anything git names a commit by (a hash, a tag, HEAD~2)
#   -p        paired: in each run all builds run at the same time, so that
#             the machine's drift hits them alike within a run (on a machine
#             with a core for each build); each run starts them in another
#             order, since a build started later runs slower, and the ratio
#             is then the geometric mean over the runs (use a multiple of
#             the number of builds as RUNS)
#   -r RUNS   runs per build (default 5)
#   -w DIR    where the builds are kept between calls (default /tmp/kln2blif-builds)
#
# Each revision is built once, as the project's default optimised build,
# from its files as committed (git archive). Prints, per revision, the least
# and the median processor time (user + system), its ratio to the first
# revision's time in the same run (the median, or with -p the geometric
# mean, over the runs), and the median peak resident set.
set -euo pipefail
runs=5
work=/tmp/kln2blif-builds
paired=0
while getopts "pr:w:" opt; do
    case $opt in
        p) paired=1 ;;
        r) runs=$OPTARG ;;
        w) work=$OPTARG ;;
        *) sed -n '2,18p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -ge 2 ] || { sed -n '2,18p' "$0" >&2; exit 2; }
design=$(realpath "$1")
shift
repo=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$work"

bins=()
for rev in "$@"; do
    hash=$(git -C "$repo" rev-parse --short "$rev^{commit}")
    src=$work/$hash
    if [ ! -x "$src/build/converter/kln2blif" ]; then
        rm -rf "$src"
        mkdir -p "$src"
        git -C "$repo" archive "$hash" | tar -x -C "$src"
        cmake -S "$src" -B "$src/build" -G Ninja -DBUILD_TESTING=OFF >/dev/null
        cmake --build "$src/build" --target kln2blif >/dev/null
    fi
    bins+=("$src/build/converter/kln2blif")
done

# run_one I: runs build I once, its time and peak memory into $work/time.I
run_one() {
    /usr/bin/time -f "%U %S %M" -o "$work/time.$1" "${bins[$1]}" -input "$design" \
        -output "$work/out.$1.blif" >/dev/null 2>&1
}

declare -A cpu mem ratio
n=${#bins[@]}
for ((r = 0; r < runs; r++)); do
    for ((k = 0; k < n; k++)); do
        if [ "$paired" = 1 ]; then run_one $(((k + r) % n)) & else run_one "$k"; fi
    done
    wait
    for i in "${!bins[@]}"; do
        read -r user sys kb <"$work/time.$i"
        t=$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')
        [ "$i" = 0 ] && first=$t
        cpu[$i]+="$t "
        mem[$i]+="$kb "
        ratio[$i]+="$(awk -v t="$t" -v f="$first" 'BEGIN { print (f > 0 ? t / f : 1) }') "
    done
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
geomean() { printf '%s\n' "$@" | awk '{ s += log($1) } END { print exp(s / NR) }'; }
least() { printf '%s\n' "$@" | sort -g | head -n 1; }

echo "$(basename "$design"), $runs runs each, processor time in seconds, peak memory in MB (2^20 bytes)"
i=0
for rev in "$@"; do
    # shellcheck disable=SC2086
    printf '%-12s least %6.2f  median %6.2f  ratio %5.3f  memory %5.0f\n' "$rev" \
        "$(least ${cpu[$i]})" "$(median ${cpu[$i]})" \
        "$(if [ "$paired" = 1 ]; then geomean ${ratio[$i]}; else median ${ratio[$i]}; fi)" \
        "$(awk -v k="$(median ${mem[$i]})" 'BEGIN { print k / 1024 }')"
    i=$((i + 1))
done

#!/bin/bash
# Times kln2blif on generated designs of several sizes and, in the same run,
# two other BLIF readers/writers on the very netlist that kln2blif wrote:
#   berkeley-abc -c "read_blif X; write_blif Y"
#   yosys -q -p "read_blif X; write_blif Y"
#
# Usage: tools/bench.sh [-b DIR] [-r RUNS] [-t SECONDS] [-y CELLS] [CELLS ...]
#   CELLS       design sizes in logic cells (default: 10000 100000 1500000 5000000)
#   -b DIR      build directory (default build)
#   -r RUNS     runs per program and size, the programs taking turns; the
#               best (shortest) run of each counts (default 3)
#   -t SECONDS  time limit of one run of a peer; a run over it shows as "timeout" (default 900)
#   -y CELLS    skip yosys above this size (default 0: no limit); yosys takes
#               minutes and gigabytes at 5 million cells, "-y 1500000" skips it there
#
# Needs the packages of tools/setup.sh. Builds kln2blif and gen_kln in the
# build directory when needed (configuring it, if new, as the project's
# default optimised build). Designs are generated once (seed 1) and kept in
# DIR/bench/; outputs go there too.
#
# Every design has many units (about 100000 cells each, as real multi-FPGA
# designs do), so kln2blif writes one BLIF model per unit. ABC's read_blif
# takes only the first model of a multi-model file, so ABC is given one file
# per model, all read and written in one ABC process; yosys reads the whole
# file. Times are wall-clock seconds and peak memory the maximum resident
# set, both from /usr/bin/time.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
runs=3
limit=900
yosys_max=0
while getopts "b:r:t:y:" opt; do
    case $opt in
        b) build=$OPTARG ;;
        r) runs=$OPTARG ;;
        t) limit=$OPTARG ;;
        y) yosys_max=$OPTARG ;;
        *) sed -n '2,18p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000 1500000 5000000)

for tool in /usr/bin/time berkeley-abc yosys; do
    command -v "$tool" >/dev/null || { echo "bench.sh: $tool is missing; run tools/setup.sh" >&2; exit 1; }
done

[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target kln2blif gen_kln >/dev/null
kln2blif=$build/converter/kln2blif
gen=$build/tools/gen_kln
work=$build/bench
mkdir -p "$work"

# run_once NAME TIMEOUT CMD...: runs CMD once under /usr/bin/time and keeps,
# in best_s[NAME] and best_kb[NAME], the shortest wall time so far and that
# run's peak resident set; a failed or timed-out run marks NAME for good
# (best_s[NAME]=failed or timeout). The programs of one size take turns run
# by run, so that a slow spell of the machine hits them all alike.
declare -A best_s best_kb
run_once() {
    local name=$1 tmo=$2
    shift 2
    local t=$work/time.$name
    case ${best_s[$name]:-} in failed|timeout) return ;; esac
    if ! /usr/bin/time -f "%e %M" -o "$t" timeout "$tmo" "$@" >"$work/$name.out" 2>"$work/$name.err"; then
        if grep -q "status 124" "$t"; then best_s[$name]=timeout; else best_s[$name]=failed; fi
        echo "bench.sh: $name: $(tail -n 3 "$work/$name.err" | tr '\n' ' ')" >&2
        return
    fi
    local s kb
    read -r s kb < <(tail -n 1 "$t")
    if [ -z "${best_s[$name]:-}" ] || awk -v a="$s" -v b="${best_s[$name]}" 'BEGIN { exit !(a < b) }'; then
        best_s[$name]=$s
        best_kb[$name]=$kb
    fi
}

fmt_ratio() {  # peer seconds, kln2blif seconds
    case $1 in timeout|failed|skipped) echo "-" ;; *) awk -v p="$1" -v k="$2" 'BEGIN { printf "%.1f", p / (k > 0 ? k : 0.005) }' ;; esac
}
fmt_mb() {  # kilobytes
    [ -n "$1" ] && awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }' || echo "-"
}

echo "kln2blif benchmark: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, best of $runs runs, load average at start $(cut -d' ' -f1 /proc/loadavg)"
echo "peers: $(berkeley-abc -c 'version' 2>/dev/null | grep -m1 -o 'UC Berkeley, ABC [^ ]*' || echo ABC), $(yosys -V | cut -d' ' -f1-2)"
echo
echo "| cells | input MB | kln2blif s | MB/s | us/cell | growth | kln2blif MB | ABC s | ABC/kln2blif | ABC MB | yosys s | yosys/kln2blif | yosys MB |"
echo "|------:|------:|------:|------:|------:|------:|------:|------:|------:|------:|------:|------:|------:|"

prev_us=""
for cells in "${sizes[@]}"; do
    kln=$work/gen_$cells.kln
    if [ ! -s "$kln" ] || [ "$gen" -nt "$kln" ]; then
        "$gen" -cells "$cells" -seed 1 -output "$kln" 2>/dev/null
    fi
    blif=$work/gen_$cells.blif
    in_mb=$(awk -v b="$(stat -c %s "$kln")" 'BEGIN { printf "%.1f", b / 1048576 }')

    best_s=()
    best_kb=()
    run_yosys=1
    if [ "$yosys_max" != 0 ] && [ "$cells" -gt "$yosys_max" ]; then run_yosys=0; fi
    abc_cmd=""
    for ((r = 0; r < runs; r++)); do
        run_once kln2blif 0 "$kln2blif" -input "$kln" -output "$blif"
        if [ "${best_s[kln2blif]}" = failed ]; then break; fi
        if [ -z "$abc_cmd" ]; then
            # One BLIF file per model for ABC, read and written in one process.
            rm -rf "$work/models_$cells"
            mkdir -p "$work/models_$cells"
            awk -v dir="$work/models_$cells" '
                /^\.model / { n++; f = sprintf("%s/m%04d.blif", dir, n) }
                f { print > f }
                /^\.end/ { close(f); f = "" }' "$blif"
            for m in "$work/models_$cells"/m*.blif; do
                abc_cmd+="read_blif $m; write_blif ${m%.blif}.abc.blif; "
            done
        fi
        run_once abc "$limit" berkeley-abc -c "$abc_cmd"
        # ABC reports a file it cannot read and still exits with status 0.
        if grep -qiE "error|failed|cannot" "$work/abc.out" "$work/abc.err"; then
            echo "bench.sh: abc: $(grep -m1 -iE "error|failed|cannot" "$work/abc.out" "$work/abc.err")" >&2
            best_s[abc]=failed
        fi
        if [ $run_yosys = 1 ]; then
            run_once yosys "$limit" yosys -q -p "read_blif $blif; write_blif $work/gen_$cells.yosys.blif"
        fi
    done

    k_s=${best_s[kln2blif]}
    k_kb=${best_kb[kln2blif]:-}
    if [ "$k_s" = failed ]; then
        echo "| $cells | $in_mb | failed | | | | | | | | | | |"
        continue
    fi
    mbps=$(awk -v m="$in_mb" -v s="$k_s" 'BEGIN { printf "%.0f", m / (s > 0 ? s : 0.005) }')
    us=$(awk -v s="$k_s" -v c="$cells" 'BEGIN { printf "%.3f", s * 1e6 / c }')
    growth=$([ -n "$prev_us" ] && awk -v a="$us" -v b="$prev_us" 'BEGIN { printf "x%.2f", a / b }' || echo "-")
    prev_us=$us
    a_s=${best_s[abc]}
    a_kb=${best_kb[abc]:-}
    if [ $run_yosys = 1 ]; then
        y_s=${best_s[yosys]}
        y_kb=${best_kb[yosys]:-}
    else
        y_s=skipped
        y_kb=""
    fi

    echo "| $cells | $in_mb | $k_s | $mbps | $us | $growth | $(fmt_mb "$k_kb") | $a_s | $(fmt_ratio "$a_s" "$k_s") | $(fmt_mb "$a_kb") | $y_s | $(fmt_ratio "$y_s" "$k_s") | $(fmt_mb "$y_kb") |"
done
echo
echo "Times in seconds (resolution 0.01 s), memory as peak resident set; MB = 2^20 bytes."
echo "us/cell: kln2blif's wall time per logic cell; growth: its change from the previous size (x1.00 = linear)."
echo "ABC reads and writes one file per BLIF model (its read_blif takes only the first model of a file)."

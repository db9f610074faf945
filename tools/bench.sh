#!/bin/bash
# Times kln2blif on generated designs of several sizes and, in the same run,
# two other BLIF readers/writers on the very netlist that kln2blif wrote:
#   berkeley-abc -c "read_blif X; write_blif Y"
#   yosys -q -p "read_blif X; write_blif Y"
# and two measures of the least work on the design file itself: `wc -w`,
# and tools/kln_floor (each word interned, as many bytes written as
# kln2blif wrote), the floor that kln2blif's ratio is given to.
#
# Usage: tools/bench.sh [-b DIR] [-r RUNS] [-t SECONDS] [-u CELLS] [-y CELLS] [-m "N ..."] [CELLS ...]
#   CELLS       sizes of the multi-unit designs in logic cells
#               (default: 10000 100000 1500000 5000000; 0: none, and with
#               "-u 0" no first table at all)
#   -u CELLS    size of the single-unit design, one chip of that many cells,
#               measured after the others (default 1500000; 0: none)
#   -b DIR      build directory (default build)
#   -r RUNS     runs per program and design, the programs taking turns; the
#               median run time and median peak memory of each count (default 3)
#   -t SECONDS  time limit of one run of a peer; a run over it shows as "timeout" (default 900)
#   -y CELLS    skip yosys above this size (default 0: no limit); yosys takes
#               minutes and gigabytes at 5 million cells, "-y 1500000" skips it there
#   -m "N ..."  numbers of small units for the second table (default
#               "2000 4000 8000"; "" for none): designs of N stand-alone
#               modules, and of the same modules each inside a chip, every
#               module 200 nets in a chain and 50 CLBs; kln2blif's least time
#               and its time per module, which stays the same when the
#               teardown of a unit costs only what the unit holds, and its
#               ratio to kln_floor's least time
#
# Needs the packages of tools/setup.sh --tests. Builds kln2blif and gen_kln in the
# build directory when needed (configuring it, if new, as the project's
# default optimised build). Designs are generated once (seed 1) and kept in
# DIR/bench/; outputs go there too.
#
# The multi-unit designs have many units (about 100000 cells each, as real
# multi-FPGA designs do), so kln2blif writes one BLIF model per unit; the
# single-unit design (row "N 1u") is one model. ABC's read_blif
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
single=1500000
modules="2000 4000 8000"
while getopts "b:r:t:u:y:m:" opt; do
    case $opt in
        b) build=$OPTARG ;;
        r) runs=$OPTARG ;;
        t) limit=$OPTARG ;;
        u) single=$OPTARG ;;
        y) yosys_max=$OPTARG ;;
        m) modules=$OPTARG ;;
        *) sed -n '2,31p' "$0" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000 1500000 5000000)
[ "${sizes[*]}" != 0 ] || sizes=()
[ "$single" = 0 ] || sizes+=("${single}u")

for tool in /usr/bin/time berkeley-abc yosys; do
    command -v "$tool" >/dev/null || { echo "bench.sh: $tool is missing; run tools/setup.sh --tests" >&2; exit 1; }
done

[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target kln2blif gen_kln kln_floor >/dev/null
kln2blif=$build/converter/kln2blif
gen=$build/tools/gen_kln
floor=$build/tools/kln_floor
work=$build/bench
mkdir -p "$work"

# run_once NAME TIMEOUT CMD...: runs CMD once under /usr/bin/time and
# appends its wall time and peak resident set to times[NAME] and kbs[NAME];
# a failed or timed-out run marks NAME for good (times[NAME]=failed or
# timeout). The programs of one design take turns run by run, so that a
# slow spell of the machine hits them all alike.
declare -A times kbs
run_once() {
    local name=$1 tmo=$2
    shift 2
    local t=$work/time.$name
    case ${times[$name]:-} in failed|timeout) return ;; esac
    if ! /usr/bin/time -f "%e %M" -o "$t" timeout "$tmo" "$@" >"$work/$name.out" 2>"$work/$name.err"; then
        if grep -q "status 124" "$t"; then times[$name]=timeout; else times[$name]=failed; fi
        echo "bench.sh: $name: $(tail -n 3 "$work/$name.err" | tr '\n' ' ')" >&2
        return
    fi
    local s kb
    read -r s kb < <(tail -n 1 "$t")
    times[$name]="${times[$name]:-} $s"
    kbs[$name]="${kbs[$name]:-} $kb"
}

median() {  # values...; "failed", "timeout" and "" pass through
    case ${1:-} in ""|failed|timeout) echo "${1:-}"; return ;; esac
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%g", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

least() {  # values...; "failed", "timeout" and "" pass through
    case ${1:-} in ""|failed|timeout) echo "${1:-}"; return ;; esac
    printf '%s\n' "$@" | sort -g | head -n 1
}

fmt_ratio() {  # seconds, seconds of the program it is given to [, decimals (default 1)]
    case $1/$2 in *timeout*|*failed*|*skipped*|/*|*/) echo "-" ;; *) awk -v p="$1" -v k="$2" -v d="${3:-1}" 'BEGIN { printf "%.*f", d, p / (k > 0 ? k : 0.005) }' ;; esac
}
fmt_mb() {  # kilobytes
    [ -n "$1" ] && awk -v k="$1" 'BEGIN { printf "%.0f", k / 1024 }' || echo "-"
}

echo "kln2blif benchmark: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, medians of $runs runs, load average at start $(cut -d' ' -f1 /proc/loadavg)"
echo "peers: $(berkeley-abc -c 'version' 2>/dev/null | grep -m1 -o 'UC Berkeley, ABC [^ ]*' || echo ABC), $(yosys -V | cut -d' ' -f1-2)"
echo
if [ ${#sizes[@]} -gt 0 ]; then
echo "| cells | input MB | kln2blif s | MB/s | us/cell | growth | kln2blif MB | ABC s | ABC/kln2blif | ABC MB | kln2blif MB/ABC MB | yosys s | yosys/kln2blif | yosys MB | wc -w s | floor s | kln2blif/floor | floor MB |"
echo "|------:|------:|------:|------:|------:|------:|------:|------:|------:|------:|------:|------:|------:|------:|------:|------:|------:|------:|"

prev_us=""
for design in "${sizes[@]}"; do
    cells=${design%u}
    if [ "$design" != "$cells" ]; then
        kln=$work/single_$cells.kln
        gen_args=(-cells "$cells" -unit-cells "$cells")
    else
        kln=$work/gen_$cells.kln
        gen_args=(-cells "$cells")
    fi
    if [ ! -s "$kln" ] || [ "$gen" -nt "$kln" ]; then
        "$gen" "${gen_args[@]}" -seed 1 -output "$kln" 2>/dev/null
    fi
    blif=${kln%.kln}.blif
    in_mb=$(awk -v b="$(stat -c %s "$kln")" 'BEGIN { printf "%.1f", b / 1048576 }')

    times=()
    kbs=()
    run_yosys=1
    if [ "$yosys_max" != 0 ] && [ "$cells" -gt "$yosys_max" ]; then run_yosys=0; fi
    abc_cmd=""
    for ((r = 0; r < runs; r++)); do
        run_once kln2blif 0 "$kln2blif" -input "$kln" -output "$blif"
        if [ "${times[kln2blif]}" = failed ]; then break; fi
        run_once floor 0 "$floor" -input "$kln" -bytes "$(stat -c %s "$blif")" -output "$work/floor.out"
        run_once wc 0 wc -w "$kln"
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
            times[abc]=failed
        fi
        if [ $run_yosys = 1 ]; then
            run_once yosys "$limit" yosys -q -p "read_blif $blif; write_blif ${blif%.blif}.yosys.blif"
        fi
    done

    # shellcheck disable=SC2086
    k_s=$(median ${times[kln2blif]})
    # shellcheck disable=SC2086
    k_kb=$(median ${kbs[kln2blif]:-})
    if [ "$k_s" = failed ]; then
        echo "| ${design/u/ 1u} | $in_mb | failed | | | | | | | | | | | | | | | |"
        continue
    fi
    mbps=$(awk -v m="$in_mb" -v s="$k_s" 'BEGIN { printf "%.0f", m / (s > 0 ? s : 0.005) }')
    us=$(awk -v s="$k_s" -v c="$cells" 'BEGIN { printf "%.3f", s * 1e6 / c }')
    if [ "$design" = "$cells" ]; then
        # shellcheck disable=SC2086
        least_us=$(awk -v s="$(least ${times[kln2blif]})" -v c="$cells" 'BEGIN { printf "%.4f", s * 1e6 / c }')
        growth=$([ -n "$prev_us" ] && awk -v a="$least_us" -v b="$prev_us" 'BEGIN { printf "x%.2f", a / b }' || echo "-")
        prev_us=$least_us
    else
        growth=-
    fi
    # shellcheck disable=SC2086
    a_s=$(median ${times[abc]})
    # shellcheck disable=SC2086
    a_kb=$(median ${kbs[abc]:-})
    if [ $run_yosys = 1 ]; then
        # shellcheck disable=SC2086
        y_s=$(median ${times[yosys]})
        # shellcheck disable=SC2086
        y_kb=$(median ${kbs[yosys]:-})
    else
        y_s=skipped
        y_kb=""
    fi

    # shellcheck disable=SC2086
    f_s=$(median ${times[floor]})
    # shellcheck disable=SC2086
    f_kb=$(median ${kbs[floor]:-})
    # shellcheck disable=SC2086
    w_s=$(median ${times[wc]})
    case $a_kb in ""|0) mem_ratio=- ;; *) mem_ratio=$(awk -v k="$k_kb" -v a="$a_kb" 'BEGIN { printf "%.2f", k / a }') ;; esac

    echo "| ${design/u/ 1u} | $in_mb | $k_s | $mbps | $us | $growth | $(fmt_mb "$k_kb") | $a_s | $(fmt_ratio "$a_s" "$k_s") | $(fmt_mb "$a_kb") | $mem_ratio | $y_s | $(fmt_ratio "$y_s" "$k_s") | $(fmt_mb "$y_kb") | $w_s | $f_s | $(fmt_ratio "$k_s" "$f_s" 2) | $(fmt_mb "$f_kb") |"
done
echo
echo "Times in seconds (resolution 0.01 s), memory as peak resident set; MB = 2^20 bytes."
echo "us/cell: kln2blif's wall time per logic cell; growth: the change of its least time per cell (the fastest of the runs) from the previous multi-unit size (x1.00 = linear)."
echo "N 1u: the single-unit design of N cells (one chip)."
echo "ABC reads and writes one file per BLIF model (its read_blif takes only the first model of a file)."
echo "floor: tools/kln_floor on the design file, writing as many bytes as kln2blif wrote; kln2blif/floor is kln2blif's time over it."
fi

[ -n "$modules" ] || exit 0

# modules_design N chips|modules: N units of 200 nets in a chain and 50 CLBs
# each, stand-alone modules or each module in a chip of its own.
modules_design() {
    awk -v n="$1" -v form="$2" 'BEGIN {
        print "Version: 2 10"
        for (m = 0; m < n; m++) {
            p = "m" m "_"
            if (form == "chips") print "Chip: XC4013E c" m " 40"
            print "Module: " p "top"
            print "Inputs: " p "a"
            print "Outputs: " p "n199"
            line = "Internals:"
            for (i = 0; i < 199; i++) line = line " " p "n" i
            print line
            print "Logic:"
            print "buf: " p "a => " p "n0"
            for (i = 1; i < 200; i++) print (i % 2 ? "not: " : "buf: ") p "n" i - 1 " => " p "n" i
            line = "CLBs:"
            for (c = 0; c < 50; c++) line = line " " p "c" c
            print line
            print "Placement:"
            for (c = 0; c < 50; c++) print "place_logic: " p "n" 4 * c " " p "n" 4 * c + 1 " " p "c" c
            print "End:"
            if (form == "chips") { print "IOBs:"; print "Placement:"; print "End:" }
        }
    }'
}

echo
echo "| units | stand-alone modules s | us/module | kln2blif/floor | in chips s | us/module | kln2blif/floor |"
echo "|------:|------:|------:|------:|------:|------:|------:|"
for n in $modules; do
    row="| $n"
    for form in modules chips; do
        kln=$work/${form}_$n.kln
        [ -s "$kln" ] || modules_design "$n" "$form" >"$kln"
        times=()
        kbs=()
        for ((r = 0; r < runs; r++)); do
            run_once "$form" 0 "$kln2blif" -input "$kln" -output "$work/${form}_$n.blif"
            run_once floor 0 "$floor" -input "$kln" -bytes "$(stat -c %s "$work/${form}_$n.blif")" -output "$work/floor.out"
        done
        # shellcheck disable=SC2086
        s=$(least ${times[$form]})
        # shellcheck disable=SC2086
        f_s=$(least ${times[floor]})
        row+=" | $s | $(awk -v s="$s" -v n="$n" 'BEGIN { printf "%.0f", s * 1e6 / n }') | $(fmt_ratio "$s" "$f_s" 2)"
    done
    echo "$row |"
done
echo
echo "Least of the runs, in seconds; us/module: that time per unit; kln2blif/floor: over kln_floor's least time on the same file."

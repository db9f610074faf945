#!/bin/sh
# Builds the fuzz targets (build-fuzz, clang, FUZZ=ON) and runs each for a
# chosen time under AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   tools/fuzz/run.sh [--seeds-only] SECONDS [TARGET ...]
#
# TARGET is kln2blif, patch, board, rbt, fwburn or dramcheck (default: all
# six, one after another). kln2blif, patch and board run in the fuzzer's
# process; rbt, fwburn and dramcheck fork a child for every input (fwburn
# two: one reads and patches the image as fwburn should, one runs fwburn).
# New corpus entries collect in build-fuzz/fuzz/<target>/corpus (the seeds of
# tools/fuzz/corpus/<target> are read, never written), findings in
# build-fuzz/fuzz/<target>/artifacts, the log in build-fuzz/fuzz/<target>.log.
# With --seeds-only (the smoke run of test.sh) each target starts from its
# seeds alone, in a fresh corpus build-fuzz/fuzz/<target>/smoke (log:
# build-fuzz/fuzz/<target>-smoke.log).
# Exit status 1 when any target found a crash, a hang or a sanitizer report.
#
# Environment: FUZZ_BUILD (build directory, default build-fuzz),
# FUZZ_LEAK_CHECK=1 (rbt: leak check after every normal run, thorough but
# slow; patch and board check leaks in any case),
# FUZZ_SHOW_OUTPUT=1 (keep the programs' own messages).
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}

corpus=corpus
if [ "$1" = --seeds-only ]; then
  corpus=smoke
  shift
fi
if [ $# -lt 1 ]; then
  echo "usage: $0 [--seeds-only] SECONDS [kln2blif|patch|board|rbt|fwburn|dramcheck ...]" >&2
  exit 2
fi
seconds=$1
shift
targets=${*:-kln2blif patch board rbt fwburn dramcheck}

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DFUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target fuzz_kln2blif fuzz_kln2blif_fork fuzz_patch fuzz_board fuzz_rbt \
  fuzz_fwburn fuzz_dramcheck mkseed mkfwimage kivboard >/dev/null

# Generated seeds: firmware images in both layouts and with the faults
# fwburn refuses, as raw-bits files (rbt-files, for fuzz_rbt), as inputs
# of fuzz_patch with the built-in board's information block (patch-seeds),
# and after a board file of each change-over class and fault of the board
# (fwburn-seeds: the board's text, a line "%%", the image).
rbt_files=$build/fuzz/rbt-files
patch_seeds=$build/fuzz/patch-seeds
fwburn_seeds=$build/fuzz/fwburn-seeds
if [ ! -d "$fwburn_seeds" ]; then
  rm -rf "$rbt_files" "$patch_seeds" "$patch_seeds.tmp" "$fwburn_seeds.tmp"
  mkdir -p "$rbt_files.tmp" "$patch_seeds.tmp" "$fwburn_seeds.tmp"
  boards=$fwburn_seeds.tmp/boards
  mkdir "$boards"
  j=0
  # The boards run firmware 1.2 (the images carry 1.10), so that the new
  # block differs from the old one, except the first board.
  for options in "" "-board 1 6" "-board 1 3" "-fw 2 0" "-old-driver" "-no-security" \
                 "-serial 0" "-pci-part XC4020E"; do
    j=$((j + 1))
    [ $j -gt 1 ] && [ "$options" != "-fw 2 0" ] && options="$options -fw 1 2"
    # shellcheck disable=SC2086
    "$build/kivrt/kivboard" create "$boards/$j.board" $options
  done
  i=0
  for options in "" "-permuted -at 7 11" "-permuted -wiring 3210 0 10 200 3000 110 2010 1110" \
                 "-at 19 16" "-second 4 4" "-no-block" "-bad-check" "-length 100" "-bad-frames" \
                 "-board 4 2 -fw 2 1" "-part XC4020E -permuted -at 27 24"; do
    i=$((i + 1))
    # shellcheck disable=SC2086
    "$build/tools/mkfwimage" $options "$rbt_files.tmp/$i.rbt"
    "$build/tools/fuzz/mkseed" "$rbt_files.tmp/$i.rbt" 030101090001234542524e00000000a3 \
      $((i % 2)) "$patch_seeds.tmp/image$i.bin"
    # Each image after one of the boards, in turn.
    board=$boards/$((i % j + 1)).board
    { cat "$board"; echo "%%"; cat "$rbt_files.tmp/$i.rbt"; } >"$fwburn_seeds.tmp/image$i.in"
  done
  # The XC4020E image (the last) on the XC4020E board (the last) too.
  { cat "$boards/$j.board"; echo "%%"; cat "$rbt_files.tmp/$i.rbt"; } >"$fwburn_seeds.tmp/same-part.in"
  rm -r "$boards"
  mv "$rbt_files.tmp" "$rbt_files"
  mv "$patch_seeds.tmp" "$patch_seeds"
  mv "$fwburn_seeds.tmp" "$fwburn_seeds"
fi

export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# The in-process converter target leaves what a stopped run allocated
# behind, so it never checks leaks; patch and board check them in process
# (libFuzzer's check after a run that freed less than it allocated); rbt
# checks them in its child processes when FUZZ_LEAK_CHECK=1.
leaks=0
[ "${FUZZ_LEAK_CHECK:-0}" = 1 ] && leaks=1
# The in-process targets' own messages (patch_info's refusals, say) are
# dropped unless asked for; sanitizer and libFuzzer reports still show.
quiet=-close_fd_mask=3
[ -n "${FUZZ_SHOW_OUTPUT:-}" ] && quiet=
found=0
for target in $targets; do
  case $target in
    # The in-process converter keeps what stopped runs allocated and every
    # name it interned, so it starts afresh every 300000 inputs.
    kln2blif) options="-dict=$here/kln.dict -max_len=16384 -runs=300000" extra="" detect=0 ;;
    patch) options="-max_len=262144 $quiet" extra=$patch_seeds detect=1 ;;
    board) options="-max_len=4096 $quiet" extra="" detect=1 ;;
    # 2 MiB: a complete image of the largest part.
    rbt) options="-max_len=2097152" extra=$rbt_files detect=$leaks ;;
    fwburn) options="-max_len=2097152" extra=$fwburn_seeds detect=$leaks ;;
    dramcheck) options="" extra="" detect=$leaks ;;
    *) echo "$0: unknown target $target" >&2; exit 2 ;;
  esac
  # A small quarantine keeps the forking targets' parent small: each fork
  # copies its page tables.
  export ASAN_OPTIONS=detect_leaks=$detect:quarantine_size_mb=16
  work=$build/fuzz/$target
  log=$work.log
  if [ $corpus = smoke ]; then
    rm -rf "$work/smoke"
    log=$work-smoke.log
  fi
  mkdir -p "$work/$corpus" "$work/artifacts"
  # The forking targets' scratch directories; one whose fuzzer was stopped
  # by a signal is removed with the rest at the end.
  export TMPDIR=$work/tmp
  rm -rf "$TMPDIR"
  mkdir -p "$TMPDIR"
  echo "fuzzing $target for $seconds s (log: $log)"
  : >"$log"
  end=$(($(date +%s) + seconds))
  executed=0
  while left=$((end - $(date +%s))) && [ "$left" -gt 0 ]; do
    # shellcheck disable=SC2086
    if ! "$build/tools/fuzz/fuzz_$target" -max_total_time=$left -timeout=20 \
         -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$work/artifacts/" $options \
         "$work/$corpus" "$here/corpus/$target" $extra >>"$log" 2>&1; then
      found=1
      echo "$target: FAILED, see $log and $work/artifacts" >&2
      grep -E "ERROR|SUMMARY|fuzz:" "$log" | head -5 >&2
      break
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    executed=$((executed + ${runs:-0}))
  done
  rm -rf "$TMPDIR"
  echo "$target: $executed inputs run; $(grep -E "cov:" "$log" | tail -1 | grep -oE "cov: [0-9]+ ft: [0-9]+ corp: [^ ]+")"
done
exit $found

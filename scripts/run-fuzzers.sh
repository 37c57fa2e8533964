#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build, in parallel, within one budget.
# usage: run-fuzzers.sh BUILD_DIR [BUDGET_SECONDS]
#   BUDGET_SECONDS  wall-clock seconds for all targets together (default
#                   $QVN_FUZZ_BUDGET, else 240), shared out by the number of
#                   rounds the targets need on the slots
#   QVN_FUZZ_JOBS   parallel slots (default half the processors)
#   QVN_FUZZ_SEED   libFuzzer's random seed (default: from the checked-out
#                   commit, so a run of the same commit mutates the same way
#                   and a finding can be replayed)
# Each target runs on a temporary copy of its seed corpus (the committed
# corpus is never written). A target that crashes, leaks, hangs or runs out of
# memory fails the run; its input is kept in BUILD_DIR/crashes/<target>/.
# Finding no target at all is a failure too.
set -uo pipefail

if [ "${1:-}" = "--one" ]; then
  # One target: --one DESCRIPTION SECONDS WORK_ROOT CRASH_ROOT
  desc="$2"; seconds="$3"; work_root="$4"; crash_root="$5"
  name="$(basename "$desc" .txt)"
  binary="$(sed -n 1p "$desc")"; corpus="$(sed -n 2p "$desc")"
  work="$work_root/$name"
  rm -rf "$work"; mkdir -p "$work/corpus" "$work/artifacts" "$work/tmp"
  if [ -n "$corpus" ] && [ -d "$corpus" ]; then
    cp -R "$corpus/." "$work/corpus/"
  fi
  start=$SECONDS
  # libFuzzer stops itself after max_total_time; the outer limit only catches
  # a target that no longer answers at all. -print_funcs=0: naming each newly
  # covered function starts llvm-symbolizer over the target's debug
  # information, seconds of a share of a few.
  # Its scratch files go to a folder of its own, removed afterwards even when
  # the target had to be killed.
  TMPDIR="$work/tmp" UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}" \
    timeout --kill-after=10 $((seconds + 120)) \
    "$binary" -seed="${QVN_FUZZ_SEED:-1}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -print_funcs=0 \
      -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log.txt" 2>&1
  rc=$?
  rm -rf "$work/tmp"
  took=$((SECONDS - start))
  if [ $rc -eq 0 ]; then
    runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/log.txt" | awk '{print $2}')"
    echo "ok ${runs:-?} runs in ${took}s" >"$work/result"
  else
    kept=""
    for f in "$work"/artifacts/*; do
      [ -e "$f" ] || continue
      mkdir -p "$crash_root/$name"
      cp "$f" "$crash_root/$name/"
      kept="$kept $crash_root/$name/$(basename "$f")"
    done
    echo "FAILED (exit $rc after ${took}s)${kept:+; input kept:$kept}" >"$work/result"
  fi
  exit 0
fi

self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
build="${1:?usage: run-fuzzers.sh BUILD_DIR [BUDGET_SECONDS]}"
build="$(cd "$build" && pwd)"
budget="${2:-${QVN_FUZZ_BUDGET:-240}}"
procs="$(nproc)"
slots="${QVN_FUZZ_JOBS:-$(( procs / 2 > 0 ? procs / 2 : 1 ))}"

shopt -s nullglob
descs=("$build"/fuzzers/*.txt)
count=${#descs[@]}
if [ "$count" -eq 0 ]; then
  echo "fuzz: FAILED: no fuzz targets in $build/fuzzers (was the fuzz preset built?)"
  exit 1
fi

rounds=$(( (count + slots - 1) / slots ))
seconds=$(( budget / rounds ))
# Each run takes a second or two beyond max_total_time (start, seed replay,
# final merge of statistics): keep that inside the budget too.
if [ "$seconds" -gt 4 ]; then seconds=$((seconds - 2)); fi
if [ "$seconds" -lt 1 ]; then seconds=1; fi
if [ -z "${QVN_FUZZ_SEED:-}" ]; then
  head="$(git -C "$(dirname "$0")/.." rev-parse HEAD 2>/dev/null || true)"
  if [ -n "$head" ]; then QVN_FUZZ_SEED=$(( 16#${head:0:7} + 1 )); else QVN_FUZZ_SEED=1; fi
fi
export QVN_FUZZ_SEED
echo "fuzz: $count targets on $slots slots, ${seconds}s each (budget ${budget}s, seed $QVN_FUZZ_SEED)"

work_root="$build/fuzz-work"
crash_root="$build/crashes"
# crashes/ holds this run's inputs only.
rm -rf "$crash_root"
mkdir -p "$work_root"
printf '%s\n' "${descs[@]}" |
  xargs -P "$slots" -I{} bash "$self" --one {} "$seconds" "$work_root" "$crash_root"

# Targets with a reported fault that is not mended yet (scripts/fuzz-known-faults.txt:
# "<target> <reason>"): they still run and print their finding, but do not fail
# the run until the fault is mended and the line removed.
known_file="$(dirname "$self")/fuzz-known-faults.txt"
is_known() { [ -f "$known_file" ] && grep -qE "^$1( |$)" "$known_file"; }

failed=()
known=()
for desc in "${descs[@]}"; do
  name="$(basename "$desc" .txt)"
  result="$(cat "$work_root/$name/result" 2>/dev/null || echo "FAILED (no result)")"
  case "$result" in
    ok*) echo "fuzz $name: $result" ;;
    *) if is_known "$name"; then known+=("$name"); echo "fuzz $name: $result (known fault, see $known_file)"; continue; fi
       failed+=("$name"); echo "fuzz $name: $result"
       echo "---- last lines of $work_root/$name/log.txt"
       tail -n 30 "$work_root/$name/log.txt" 2>/dev/null
       echo "----" ;;
  esac
done
[ ${#known[@]} -eq 0 ] || echo "fuzz: known faults found again: ${known[*]}"

if [ ${#failed[@]} -eq 0 ]; then
  echo "fuzz: $count targets, all ok"
  exit 0
fi
echo "fuzz: $count targets, ${#failed[@]} FAILED: ${failed[*]}"
exit 1

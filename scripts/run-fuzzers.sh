#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build, in parallel, within one budget.
# usage: run-fuzzers.sh BUILD_DIR [BUDGET_SECONDS]
#   BUDGET_SECONDS  wall-clock seconds for all targets together (default
#                   $QVN_FUZZ_BUDGET, else 240)
#   QVN_FUZZ_JOBS   parallel slots (default the processors this run may use,
#                   at most one per 1.5 GiB of available memory)
#   QVN_FUZZ_RUNS   inputs after which a target stops early (default 50000),
#                   leaving its time to the targets still queued
#   QVN_FUZZ_SEED   libFuzzer's random seed (default: from the checked-out
#                   commit, so a run of the same commit mutates the same way
#                   and a finding can be replayed)
#   QVN_FUZZ_CLOCK  a file holding the epoch seconds to use as the clock
#                   (default the system clock; the runner's own tests set it)
#   QVN_FUZZ_MEMINFO  where to read MemAvailable (default /proc/meminfo)
#   QVN_FUZZ_MALLOC_MB  the largest single allocation a target may make, in
#                   MiB (default 512): a parser that believes a size read from
#                   its input and asks for it whole fails the run, though its
#                   process as a whole stays within the 2 GiB memory limit
# The slots take targets from a queue. Each target runs until it has executed
# QVN_FUZZ_RUNS inputs or its time cap is up; the cap is its share of the slot
# time left (the budget's end, less what the running targets still hold, over
# the targets still queued), so the time fast targets leave goes to the ones
# after them, up to twice an equal share of the slot time. What is left then goes,
# in a second pass, to the targets that stopped on time short of 20,000
# inputs, nearest to the mark first: each resumes on the corpus it grew. A
# target that finds the budget spent still runs its seed corpus once.
# Each target runs on a temporary copy of its seed corpus (the committed
# corpus is never written), with the libFuzzer dictionary beside it when there
# is one (corpus/<name>.dict for the seeds in corpus/<name>/). Its scratch files go to a folder of its own; for a
# target described with "tmpfs" on its third line that folder is on /dev/shm
# when that is a memory file system with room to spare. A target that crashes, leaks, hangs or runs out of
# memory fails the run; its input is kept in BUILD_DIR/crashes/<target>/.
# Finding no target at all is a failure too.
set -uo pipefail

# Seconds a run takes beyond its cap (start, seed replay, final statistics).
overhead=2
reach=20000
max_runs="${QVN_FUZZ_RUNS:-50000}"

now_s() {
  if [ -n "${QVN_FUZZ_CLOCK:-}" ]; then cat "$QVN_FUZZ_CLOCK"; else echo "$EPOCHSECONDS"; fi
}

if [ "${1:-}" = "--one" ]; then
  # One target: --one PASS INDEX:DESCRIPTION WORK_ROOT CRASH_ROOT [MEMORY_ROOT]
  # Pass 1 starts on a fresh copy of the seed corpus; pass 2 resumes on the
  # corpus pass 1 left. INDEX is the target's place in the queue.
  pass="$2"; index="${3%%:*}"; desc="${3#*:}"; work_root="$4"; crash_root="$5"; memory_root="${6:-}"
  sched="$work_root/.sched"
  name="$(basename "$desc" .txt)"
  binary="$(sed -n 1p "$desc")"; corpus="$(sed -n 2p "$desc")"
  dict=()
  [ -n "$corpus" ] && [ -f "${corpus%/}.dict" ] && dict=(-dict="${corpus%/}.dict")
  work="$work_root/$name"
  scratch="$work/tmp"
  [ -n "$memory_root" ] && [ "$(sed -n 3p "$desc")" = tmpfs ] && scratch="$memory_root/$name"
  if [ "$pass" = 1 ]; then
    rm -rf "$work"; mkdir -p "$work/corpus" "$work/artifacts"
    if [ -n "$corpus" ] && [ -d "$corpus" ]; then
      cp -R "$corpus/." "$work/corpus/"
    fi
    echo "0 0" >"$work/done"
  fi
  mkdir -p "$scratch"
  read -r done_runs done_took <"$work/done"
  # Caps are worked out in queue order, whatever order the slots' processes
  # reach the lock in, so a run's shares do not depend on scheduling.
  exec 9>"$sched/lock"
  for (( tries = 0; ; tries++ )); do
    flock 9
    [ "$(cat "$sched/started")" -ge "$index" ] || [ "$tries" -ge 1500 ] && break
    flock -u 9
    sleep 0.02
  done
  {
    now=$(now_s)
    deadline="$(cat "$sched/deadline")"; slots="$(cat "$sched/slots")"
    started="$(cat "$sched/started")"
    left=$(( $(cat "$sched/count") - started ))
    echo $(( started + 1 )) >"$sched/started"
    held=0
    for f in "$sched"/running/*; do
      end="$(cat "$f" 2>/dev/null)" || continue
      [ "${end:-0}" -gt "$now" ] && held=$(( held + end - now ))
    done
    remaining=$(( deadline - now ))
    cap=$(( (remaining * slots - held) / (left > 0 ? left : 1) - overhead ))
    [ "$cap" -gt $(( remaining - overhead )) ] && cap=$(( remaining - overhead ))
    # Pass 1 keeps some of the freed time for the targets the queue gave a
    # short share before any was freed.
    limit=$(( 2 * $(cat "$sched/share") + overhead ))
    [ "$pass" = 1 ] && [ "$cap" -gt "$limit" ] && cap=$limit
    # A resumed run replays its grown corpus first: under 2 s it would do
    # little else.
    [ "$pass" = 2 ] && [ "$cap" -lt 2 ] && cap=0
    [ "$cap" -ge 1 ] && echo $(( now + cap + overhead )) >"$sched/running/$name"
  }
  exec 9>&-
  if [ "$cap" -ge 1 ]; then
    limits=(-runs=$(( max_runs - done_runs )) -max_total_time="$cap")
  elif [ "$pass" = 1 ]; then
    limits=(-runs=0)
    cap=0
  else
    exit 0
  fi
  start=$(now_s)
  # libFuzzer stops itself at -runs or max_total_time; the outer limit only
  # catches a target that no longer answers at all. -print_funcs=0: naming
  # each newly covered function starts llvm-symbolizer over the target's debug
  # information, seconds of a share of a few.
  # Its scratch files go to a folder of its own, removed afterwards even when
  # the target had to be killed.
  TMPDIR="$scratch" UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}" \
    timeout --kill-after=10 $((cap + 120)) \
    "$binary" -seed="${QVN_FUZZ_SEED:-1}" "${limits[@]}" -timeout=10 -rss_limit_mb=2048 \
      -malloc_limit_mb="${QVN_FUZZ_MALLOC_MB:-512}" -print_final_stats=1 -print_funcs=0 "${dict[@]}" \
      -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/log$pass.txt" 2>&1
  rc=$?
  { flock 9; rm -f "$sched/running/$name"; } 9>"$sched/lock"
  rm -rf "$scratch"
  took=$(( done_took + $(now_s) - start ))
  runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/log$pass.txt" | awk '{print $2}')"
  runs=$(( done_runs + ${runs:-0} ))
  echo "$runs $took" >"$work/done"
  ln -sf "log$pass.txt" "$work/log.txt"
  if [ $rc -eq 0 ]; then
    if [ "$cap" -eq 0 ]; then how="corpus only, budget spent"; elif [ "$pass" = 1 ]; then how="cap ${cap}s"; else how="again with ${cap}s"; fi
    echo "ok $runs runs in ${took}s ($how)" >"$work/result"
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
# The fuzz phase runs alone, so every processor it may use gets a slot, as
# long as memory holds a target's usual peak (ASan, corpus, big inputs) each.
procs="$(nproc)"
mem_kb="$(awk '/^MemAvailable:/ {print $2}' "${QVN_FUZZ_MEMINFO:-/proc/meminfo}" 2>/dev/null)"
by_mem=$(( ${mem_kb:-0} / (3 * 512 * 1024) ))
slots=$procs
[ -n "$mem_kb" ] && [ "$by_mem" -lt "$slots" ] && slots=$by_mem
[ "$slots" -ge 1 ] || slots=1
slots="${QVN_FUZZ_JOBS:-$slots}"

shopt -s nullglob
descs=("$build"/fuzzers/*.txt)
count=${#descs[@]}
if [ "$count" -eq 0 ]; then
  echo "fuzz: FAILED: no fuzz targets in $build/fuzzers (was the fuzz preset built?)"
  exit 1
fi

if [ -z "${QVN_FUZZ_SEED:-}" ]; then
  head="$(git -C "$(dirname "$0")/.." rev-parse HEAD 2>/dev/null || true)"
  if [ -n "$head" ]; then QVN_FUZZ_SEED=$(( 16#${head:0:7} + 1 )); else QVN_FUZZ_SEED=1; fi
fi
export QVN_FUZZ_SEED
share=$(( budget * slots / count - overhead ))
[ "$share" -ge 1 ] || share=1
echo "fuzz: $count targets on $slots slots, up to $max_runs runs each, ${share}s or more each (budget ${budget}s, seed $QVN_FUZZ_SEED)"

work_root="$build/fuzz-work"
crash_root="$build/crashes"
sched="$work_root/.sched"
# crashes/ holds this run's inputs only.
rm -rf "$crash_root" "$sched"
mkdir -p "$sched/running"
run_start=$(now_s)
echo $(( run_start + budget )) >"$sched/deadline"

# Scratch folders in memory for the targets that allow it: /dev/shm when it is
# a tmpfs with at least 256 MiB per slot available; removed at the end.
memory_root=""
if [ -d /dev/shm ] && [ -w /dev/shm ] && [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ]; then
  shm_kb="$(df -Pk /dev/shm 2>/dev/null | awk 'NR == 2 {print $4}')"
  if [ "${shm_kb:-0}" -ge $(( slots * 256 * 1024 )) ]; then
    memory_root="$(mktemp -d /dev/shm/qvn-fuzz-XXXXXX 2>/dev/null)" || memory_root=""
  fi
fi
[ -z "$memory_root" ] || { trap 'rm -rf "$memory_root"' EXIT; echo "fuzz: scratch files in $memory_root for the targets that allow it"; }
echo "$slots" >"$sched/slots"
echo "$share" >"$sched/share"

# run_pass PASS DESC...: the targets through the slots, in the given order.
run_pass() {
  local pass="$1"; shift
  echo "$#" >"$sched/count"
  echo 0 >"$sched/started"
  local i=0 desc
  for desc; do echo "$i:$desc"; i=$(( i + 1 )); done |
    xargs -d '\n' -P "$slots" -I{} bash "$self" --one "$pass" {} "$work_root" "$crash_root" "$memory_root"
}
run_pass 1 "${descs[@]}"

# Second pass: the targets that stopped on time short of the mark, those
# nearest to it first, as many as the time left gives a useful run each
# (a resumed run replays its corpus first).
again=()
while read -r _ desc; do again+=("$desc"); done < <(
  for desc in "${descs[@]}"; do
    name="$(basename "$desc" .txt)"
    case "$(cat "$work_root/$name/result" 2>/dev/null)" in
      ok*"(cap "*) read -r runs _ <"$work_root/$name/done"
                   [ "$runs" -lt "$reach" ] && [ "$runs" -lt "$max_runs" ] && echo "$runs $desc" ;;
    esac
  done | sort -n -r -k1,1)
left=$(( $(cat "$sched/deadline") - $(now_s) ))
room=$(( left * slots / (3 + overhead) ))
[ "$room" -lt ${#again[@]} ] && again=("${again[@]:0:$room}")
if [ ${#again[@]} -gt 0 ] && [ "$left" -gt $(( overhead + 1 )) ]; then
  echo "fuzz: ${#again[@]} targets again with the ${left}s left"
  run_pass 2 "${again[@]}"
fi

# Targets with a reported fault that is not mended yet (scripts/fuzz-known-faults.txt:
# "<target> <reason>"): they still run and print their finding, but do not fail
# the run until the fault is mended and the line removed.
known_file="$(dirname "$self")/fuzz-known-faults.txt"
is_known() { [ -f "$known_file" ] && grep -qE "^$1( |$)" "$known_file"; }

failed=()
known=()
reached=0
tally=()
for desc in "${descs[@]}"; do
  name="$(basename "$desc" .txt)"
  result="$(cat "$work_root/$name/result" 2>/dev/null || echo "FAILED (no result)")"
  case "$result" in
    ok*) echo "fuzz $name: $result"
         runs="$(awk '{print $2}' <<<"$result")"
         tally+=("$runs $name $(awk '{print $5}' <<<"$result")")
         [ "$runs" -ge "$reach" ] && reached=$((reached + 1)) ;;
    *) if is_known "$name"; then known+=("$name"); echo "fuzz $name: $result (known fault, see $known_file)"; continue; fi
       failed+=("$name"); echo "fuzz $name: $result"
       # What the target itself printed before a deadly signal (an abort's
       # reason): the first line after libFuzzer's last progress line.
       words="$(awk '/^#[0-9]+/ { said = ""; next }
                     said == "" && !/^(INFO:|==[0-9]+==|$)/ { said = $0 }
                     /ERROR: libFuzzer: deadly signal/ { print said; exit }' "$work_root/$name/log.txt" 2>/dev/null)"
       [ -z "$words" ] || echo "last words: ${words:0:300}"
       echo "---- last lines of $work_root/$name/log.txt"
       tail -n 30 "$work_root/$name/log.txt" 2>/dev/null
       # A small input is printed too, so that a finding of a run whose
       # build folder is gone (CI) can still be replayed.
       for f in "$crash_root/$name"/*; do
         [ "$(stat -c %s "$f")" -le 16384 ] || continue
         echo "input $(basename "$f") (gzip, base64): $(gzip -9nc "$f" | base64 -w0)"
       done
       echo "----" ;;
  esac
done
[ ${#known[@]} -eq 0 ] || echo "fuzz: known faults found again: ${known[*]}"
[ ${#tally[@]} -eq 0 ] || echo "fuzz: fewest runs: $(printf '%s\n' "${tally[@]}" | sort -n -k1,1 | head -n 10 |
  awk '{printf "%s%s %s in %s", (NR > 1 ? ", " : ""), $2, $1, $3}')"
echo "fuzz: $reached of $count targets reached $reach runs ($(( $(now_s) - run_start ))s of a ${budget}s budget)"

if [ ${#failed[@]} -eq 0 ]; then
  echo "fuzz: $count targets, all ok"
  exit 0
fi
echo "fuzz: $count targets, ${#failed[@]} FAILED: ${failed[*]}"
exit 1

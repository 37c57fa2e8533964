#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, phase by
# phase; ends with one status line per phase and the overall result.
#   QVN_PLAIN=0       skip the plain g++ build and its run of the suite (CI sets
#                     it: the sanitizer build runs the same suite)
#   QVN_SANITIZERS=1  also build the clang ASan + UBSan build (preset ci) and run
#                     the suite in it; its libFuzzer targets then come from that
#                     same build (on in CI)
#   QVN_TSAN=1        also build the threaded suites under ThreadSanitizer (clang,
#                     preset tsan) and run them (on in CI)
#   QVN_PLAIN_SET=1   when the plain build is skipped: a small plain g++ build of
#                     the programs of the cases that skip under the sanitizers,
#                     and a run of those cases (on in CI)
#   QVN_FUZZ_BUDGET   seconds for all fuzz targets together (default 240; 0 skips)
#   QVN_JOBS          build jobs (default: the number of processors)
#   QVN_TEST_JOBS     tests run at once (default: a quarter more than QVN_JOBS)
#   QVN_PRUNE_BUILDS=1  remove each build folder once its phase is done, so the
#                     three builds never share the disk (on in CI)
#   QVN_STRESS=N      run each CTest phase beside N busy processes per processor
#                     (started after the build, ended with the tests, also on
#                     failure or interrupt), so that a test that depends on
#                     scheduling fails here rather than on a loaded machine
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
set +e
qvn_setup || exit 1

sanitizers="${QVN_SANITIZERS:-${CI:+1}}"
if [ -n "${CI:-}" ]; then plain="${QVN_PLAIN:-0}"; else plain="${QVN_PLAIN:-1}"; fi
tsan="${QVN_TSAN:-${CI:+1}}"
plain_set="${QVN_PLAIN_SET:-${CI:+1}}"
budget="${QVN_FUZZ_BUDGET:-240}"
jobs="${QVN_JOBS:-$(nproc)}"
# Many tests wait on peers and processes: a quarter more tests than
# processors keeps the processors busy.
test_jobs="${QVN_TEST_JOBS:-$(( jobs + (jobs + 3) / 4 ))}"
prune="${QVN_PRUNE_BUILDS:-${CI:+1}}"
stress="${QVN_STRESS:-0}"
case "$stress" in
  '' | *[!0-9]*) echo "QVN_STRESS must be a whole number, not '$stress'" >&2; exit 2 ;;
esac
started=$SECONDS
phases=()
overall=0
summaries=()

# phase NAME STATUS SECONDS: records and prints a phase's result.
phase() {
  local line
  if [ "$2" -eq 0 ]; then line="== phase $1: ok ($3 s)"; else line="== phase $1: FAILED ($3 s)"; overall=1; fi
  phases+=("$line")
  echo "$line"
}

# disk_line: the free space where the builds go, printed before each phase so a
# full disk is plain in the log.
disk_line() {
  df -h --output=avail,target "$QVN_TOP" 2>/dev/null | tail -n 1 | awk '{print "== free disk: " $1 " on " $2}'
}

# prune_build PRESET: removes that build's folder when pruning is on.
prune_build() {
  if [ "${prune:-0}" = 1 ]; then
    rm -rf "${QVN_TOP:?}/build/$1"
    echo "== removed build/$1"
  fi
}

# stress_start / stress_stop: the busy processes of QVN_STRESS, one busy loop
# each; stopped on any exit too, so an interrupted run leaves none behind.
stress_pids=()
stress_start() {
  [ "$stress" -gt 0 ] || return 0
  local n=$((stress * $(nproc))) i
  for ((i = 0; i < n; i++)); do
    yes >/dev/null &
    stress_pids+=($!)
  done
  echo "== stress: $n busy processes ($stress per processor)"
}
stress_stop() {
  [ ${#stress_pids[@]} -gt 0 ] || return 0
  kill "${stress_pids[@]}" 2>/dev/null
  wait "${stress_pids[@]}" 2>/dev/null
  stress_pids=()
}
trap stress_stop EXIT
trap 'stress_stop; exit 130' INT
trap 'stress_stop; exit 143' TERM

# slowest LOG: the ten slowest tests of a CTest log, slowest first.
slowest() {
  echo "== ten slowest tests"
  sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) \.+.* ([0-9.]+) sec$/\2 \1/p' "$1" |
    sort -rn | head -n 10 | awk '{printf "   %8.2f s  %s\n", $1, $2}'
}

# not_passed LOG: for the summary, each case of a CTest log that failed or
# did not run (CTest's own lists; the skipped ones, which the README lists,
# left out), then the first lines GoogleTest gave on failures, so the end of
# the log names them.
not_passed() {
  awk '/^The following tests (FAILED|did not run):/ { list = 1; next }
       list && /^[\t ]+[0-9]+ - / { if ($0 !~ /\(Skipped\)$/) { sub(/^[\t ]+/, ""); print "  " $0 }; next }
       list { list = 0 }' "$1" | head -n 20
  grep -E -A3 '^[^ ]+:[0-9]+: Failure$' "$1" | grep -v '^--$' | head -n 24 |
    sed 's/^/    /'
}

# ctest_phase NAME PRESET: builds PRESET and runs its tests.
ctest_phase() {
  local name="$1" preset="$2" t=$SECONDS rc=0 log="$QVN_TOP/build/$2/ctest-log.txt"
  disk_line
  echo "== $name: build and test ($preset)"
  if qvn_build "$preset" -j "$jobs"; then
    echo "== $name: built in $((SECONDS - t)) s"
    # The tests' shared data root starts empty, as on a fresh machine.
    rm -rf "$QVN_TOP/build/$preset/test-root"
    # A fresh build has no record of how long each test takes: the committed
    # one lets CTest start the long tests first instead of last.
    local costs="$QVN_TOP/build/$preset/Testing/Temporary/CTestCostData.txt"
    if [ ! -s "$costs" ] && [ -f "$QVN_TOP/scripts/ctest-costs.txt" ]; then
      mkdir -p "$(dirname "$costs")"
      { grep -v '^#' "$QVN_TOP/scripts/ctest-costs.txt"; echo ---; } >"$costs"
    fi
    stress_start
    ctest --preset "$preset" -j "$test_jobs" 2>&1 | tee "$log"
    rc=${PIPESTATUS[0]}
    stress_stop
    local s
    s="$(grep -E 'tests passed|tests failed' "$log" | tail -n 1)"
    summaries+=("$name: ${s:-no test summary}")
    while IFS= read -r line; do summaries+=("$line"); done < <(not_passed "$log")
    slowest "$log"
  else
    rc=1
    summaries+=("$name: build FAILED")
  fi
  phase "$name" $rc $((SECONDS - t))
}

# layer_checks BUILD: the tree's own checks, also run by ctest; listed apart so
# a breach is named in the closing lines.
layer_checks() {
  local t=$SECONDS rc=0
  python3 "$QVN_TOP/scripts/check-layers.py" --source "$QVN_TOP" --build "$QVN_TOP/build/$1" | tail -n 20
  [ "${PIPESTATUS[0]}" -eq 0 ] || rc=1
  python3 "$QVN_TOP/scripts/check-symbols.py" "$QVN_TOP/build/$1/symbol-boundaries.txt" | tail -n 20
  [ "${PIPESTATUS[0]}" -eq 0 ] || rc=1
  phase "layers and symbols" $rc $((SECONDS - t))
}

if [ "$plain" = 1 ]; then
  ctest_phase default default
  layer_checks default
  prune_build default
fi

# The cases that skip under every sanitizer (each measures the address space
# or glibc's heap, which a sanitizer's runtime takes over, or leaves the
# program no descriptor for the sanitizer's own checks), and their programs:
# where the plain build does not run the suite, a plain build of these
# programs alone runs them, so that they run in CI too (an end-to-end case
# with the program and what it loads: quorvane_runtime).
plain_set_programs=(formathandlers_handlers_tests platform_codec_kit_tests vsrc_h264_tests
  e2e_slow_clients_tests quorvane_runtime)
plain_set_cases=(AviHandler.AnIndexClaimingAHugeFrameDoesNotSizeTheBuffer
  Mp4Import.AnAtomClaimingMoreThanTheFileSizesNoBuffer
  Mp4Import.TablesTheFileCannotHoldAreRefusedBeforeTheyAreSized
  KitVideoEncoderMemory.PicturePlanesComeFromTheHeapInAFreshProcess
  Claims/H264SampleClaim.TheSourceSizesNoBufferFromTheClaim/TwoGiB
  Claims/H264SampleClaim.TheSourceSizesNoBufferFromTheClaim/QuarterGiB
  LowOpenFileLimitCase.NoDescriptorLeftKeepsTheListenersIdleAndTheLogShort)

# plain_set_phase: builds those programs in build/default and runs those
# cases; a case that skips or is missing fails the phase.
plain_set_phase() {
  local t=$SECONDS rc=0 log="$QVN_TOP/build/default/plain-set-log.txt" regex
  disk_line
  echo "== plain set: build and test (${plain_set_programs[*]})"
  if qvn_build default -j "$jobs" "${plain_set_programs[@]}"; then
    regex="^($(IFS='|'; echo "${plain_set_cases[*]}" | sed 's/\./\\./g'))\$"
    stress_start
    ctest --preset default -j "$test_jobs" -R "$regex" --output-on-failure 2>&1 | tee "$log"
    rc=${PIPESTATUS[0]}
    stress_stop
    local ran skipped
    ran="$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: [^ ]+ \.+ +Passed' "$log")"
    skipped="$(grep -cE '\[  SKIPPED \]|Skipped|Not Run' "$log")"
    if [ "$ran" -ne "${#plain_set_cases[@]}" ] || [ "$skipped" -ne 0 ]; then
      echo "== plain set: $ran of ${#plain_set_cases[@]} cases passed, $skipped skipped" >&2
      rc=1
    fi
    summaries+=("plain set: $ran of ${#plain_set_cases[@]} cases passed, $skipped skipped")
    while IFS= read -r line; do summaries+=("$line"); done < <(not_passed "$log")
    # A case not in the log at all (renamed or gone) is named too.
    local c
    for c in "${plain_set_cases[@]}"; do
      grep -qF " $c " "$log" || summaries+=("  not run: $c")
    done
  else
    rc=1
    summaries+=("plain set: build FAILED")
  fi
  phase "plain set" $rc $((SECONDS - t))
  prune_build default
}

# The sanitizer build holds the libFuzzer targets too: one build of the tree
# serves the sanitizer suite and the fuzzers.
fuzz_build=fuzz
if [ "${sanitizers:-0}" = 1 ]; then
  ctest_phase sanitizers ci
  [ "$plain" = 1 ] || layer_checks ci
  fuzz_build=ci
elif [ "$plain" != 1 ] && [ "${tsan:-0}" != 1 ]; then
  echo "== nothing to test: QVN_PLAIN=0 needs QVN_SANITIZERS=1 or QVN_TSAN=1" >&2
  phase tests 1 0
fi
if [ "$plain" != 1 ] && [ "${plain_set:-0}" = 1 ]; then
  plain_set_phase
fi

# The suites whose code runs on several threads: job handler, runner threads,
# locks and events, mixer and playlist, source framework, notification engine,
# SOAP host, FTP block writer and block reader, resizer pool, frame target and
# the rewrap loop (which reads a group of frames while the writers write the
# group before), and the edit and playlist transcoders (whose render thread
# stops the mixer).
tsan_suites=(jobhandler_tests threads_tests platform_win32_tests mmemixer_tests mmeplaylist_tests
  qvn_source_framework_tests qvn_reporting_tests services_tests jobio_tests imaging_resizer_tests
  vrkdatareader_ovxftp_tests vrkformatwriterex_target_tests qvn_restoreproc_tests edittranscoder_tests)

# tsan_phase: builds only those suites under ThreadSanitizer and runs their
# cases; the other programs of the tree are not built, so their placeholders
# and the whole-tree checks are left out.
tsan_phase() {
  local t=$SECONDS rc=0 log="$QVN_TOP/build/tsan/ctest-log.txt"
  disk_line
  echo "== tsan: build and test (${tsan_suites[*]})"
  if qvn_build tsan -j "$jobs" "${tsan_suites[@]}"; then
    echo "== tsan: built in $((SECONDS - t)) s"
    rm -rf "$QVN_TOP/build/tsan/test-root"
    local costs="$QVN_TOP/build/tsan/Testing/Temporary/CTestCostData.txt"
    if [ ! -s "$costs" ] && [ -f "$QVN_TOP/scripts/ctest-costs.txt" ]; then
      mkdir -p "$(dirname "$costs")"
      { grep -v '^#' "$QVN_TOP/scripts/ctest-costs.txt"; echo ---; } >"$costs"
    fi
    # The cases of those programs only, by their CTest numbers.
    local picked="$QVN_TOP/build/tsan/tsan-tests.txt"
    ctest --preset tsan --show-only=json-v1 2>/dev/null | python3 -c '
import json, os, sys
suites = set(sys.argv[1:])
tests = json.load(sys.stdin)["tests"]
numbers = [str(i) for i, t in enumerate(tests, 1) if os.path.basename((t.get("command") or [""])[0]) in suites]
print(",".join(["0", "0", "0"] + numbers) if numbers else "")' "${tsan_suites[@]}" >"$picked"
    if [ ! -s "$picked" ] || [ "$(cat "$picked")" = "" ]; then
      echo "== tsan: no test of ${tsan_suites[*]} found" >&2
      rc=1
    else
      stress_start
      ctest --preset tsan -j "$test_jobs" -I "$picked" 2>&1 | tee "$log"
      rc=${PIPESTATUS[0]}
    fi
    stress_stop
    local s
    s="$(grep -E 'tests passed|tests failed' "$log" | tail -n 1)"
    summaries+=("tsan: ${s:-no test summary}")
    while IFS= read -r line; do summaries+=("$line"); done < <(not_passed "$log")
    slowest "$log"
  else
    rc=1
    summaries+=("tsan: build FAILED")
  fi
  phase tsan $rc $((SECONDS - t))
  prune_build tsan
}

if [ "$budget" != 0 ]; then
  t=$SECONDS; rc=0
  disk_line
  echo "== fuzzers: build and run (budget ${budget}s, build/$fuzz_build)"
  if qvn_build "$fuzz_build" -j "$jobs"; then
    flog="$QVN_TOP/build/$fuzz_build/fuzz-log.txt"
    bash "$QVN_TOP/scripts/run-fuzzers.sh" "$QVN_TOP/build/$fuzz_build" "$budget" 2>&1 | tee "$flog"
    [ "${PIPESTATUS[0]}" -eq 0 ] || rc=1
    # The run's result, and for each failed target its result and the
    # sanitizer's or libFuzzer's own verdict, so the end of the log names them.
    s="$(grep -E '^fuzz: [0-9]+ targets, ' "$flog" | tail -n 1)"
    summaries+=("${s:-fuzz: no result}")
    while read -r line; do
      summaries+=("  $line")
    done < <(awk '/^fuzz fuzz_[^:]*: FAILED/ { print; want = 1; frames = -1; next }
                  !want { next }
                  /^----$/ { want = 0; next }
                  /ERROR: libFuzzer: deadly signal/ { frames = 0 }
                  /^(SUMMARY:|==[0-9]+==ERROR|==[0-9]+== ERROR|ALARM:|out-of-memory|MS: |Crash |INFO: a leak|last words: |input .* \(gzip, base64\): )/ { print "  " $0; next }
                  frames >= 0 && frames < 8 && /^ +#[0-9]+ / { print "  " $0; frames++ }' "$flog" | head -n 60)
  else
    rc=1
    summaries+=("fuzz: build FAILED")
  fi
  phase fuzzers $rc $((SECONDS - t))
fi
prune_build ci

if [ "${tsan:-0}" = 1 ]; then
  tsan_phase
fi

# The closing lines: each test run's own summary, then every phase, then the
# overall result, so a failing later phase is never hidden behind "100%".
echo
echo "== summary"
for s in "${summaries[@]}"; do echo "$s"; done
for p in "${phases[@]}"; do echo "$p"; done
total=$((SECONDS - started))
if [ $overall -eq 0 ]; then
  echo "== overall: ok (total ${total} s)"
else
  echo "== overall: FAILED (total ${total} s)"
fi
exit $overall

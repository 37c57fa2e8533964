#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   QVN_SANITIZERS=1  also build and run the suite under ASan + UBSan (on in CI)
#   QVN_FUZZ_SECONDS  seconds each fuzzer runs (default 10; 0 skips fuzzing)
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
qvn_setup

sanitizers="${QVN_SANITIZERS:-${CI:+1}}"
fuzz_seconds="${QVN_FUZZ_SECONDS:-10}"
status=0

qvn_build default
summary="$QVN_TOP/build/default/ctest-summary.txt"
if ! ctest --preset default 2>&1 | tee "$summary"; then status=1; fi

if [ "${sanitizers:-0}" = 1 ]; then
  echo "== sanitizer build (ASan + UBSan)"
  qvn_build asan || status=1
  ctest --preset asan || status=1
fi

if [ "$fuzz_seconds" != 0 ]; then
  echo "== fuzzers (${fuzz_seconds}s each)"
  qvn_build fuzz || status=1
  bash "$QVN_TOP/scripts/run-fuzzers.sh" "$QVN_TOP/build/fuzz" "$fuzz_seconds" || status=1
fi

# The main run's summary comes last, for whoever reads the closing lines.
echo "== summary of the test run"
grep -E 'tests passed|tests failed|Total Test time' "$summary" || true
exit $status

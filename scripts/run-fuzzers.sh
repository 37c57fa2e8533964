#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a fixed time.
# usage: run-fuzzers.sh BUILD_DIR SECONDS
set -uo pipefail
build="$1"; seconds="$2"
status=0; count=0
shopt -s nullglob
for desc in "$build"/fuzzers/*.txt; do
  name="$(basename "$desc" .txt)"
  binary="$(sed -n 1p "$desc")"; corpus="$(sed -n 2p "$desc")"
  work="$build/fuzz-work/$name"; mkdir -p "$work/corpus" "$work/artifacts"
  seeds=()
  [ -n "$corpus" ] && [ -d "$corpus" ] && seeds+=("$corpus")
  count=$((count + 1))
  if "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$work/artifacts/" "$work/corpus" "${seeds[@]}" >"$work/log.txt" 2>&1; then
    echo "fuzz $name: ok ($(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/log.txt" | awk '{print $2}') runs)"
  else
    echo "fuzz $name: FAILED"; tail -n 40 "$work/log.txt"; status=1
  fi
done
echo "fuzz: $count targets"
exit $status

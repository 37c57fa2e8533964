#!/usr/bin/env bash
# Times each seed of each libFuzzer target of a fuzz build, one process per
# seed (as a run's replay of its corpus meets it), and prints every target's
# slowest seed and its share of the -timeout the runner gives (10 s).
# usage: fuzz-seed-times.sh BUILD_DIR [TARGET_REGEX]
set -uo pipefail
build="${1:?usage: fuzz-seed-times.sh BUILD_DIR [TARGET_REGEX]}"
only="${2:-.}"
limit=10
shopt -s nullglob
worst_all=0
printf '%-44s %8s %6s  %s\n' target seconds seeds "slowest seed"
for desc in "$build"/fuzzers/*.txt; do
  name="$(basename "$desc" .txt)"
  [[ "$name" =~ $only ]] || continue
  binary="$(sed -n 1p "$desc")"; corpus="$(sed -n 2p "$desc")"
  worst=0; worst_seed="-"; n=0
  scratch="$(mktemp -d)"
  for seed in "$corpus"/*; do
    [ -f "$seed" ] || continue
    n=$((n + 1))
    start=$(date +%s%N)
    TMPDIR="$scratch" timeout $((limit * 3)) "$binary" -timeout=$limit -rss_limit_mb=2048 "$seed" >/dev/null 2>&1
    rc=$?
    ms=$(( ($(date +%s%N) - start) / 1000000 ))
    [ "$rc" -eq 0 ] || echo "  $name: $(basename "$seed") exit $rc after ${ms} ms" >&2
    if [ "$ms" -gt "$worst" ]; then worst=$ms; worst_seed="$(basename "$seed")"; fi
  done
  rm -rf "$scratch"
  awk -v t="$name" -v ms="$worst" -v n="$n" -v s="$worst_seed" 'BEGIN { printf "%-44s %8.2f %6d  %s\n", t, ms / 1000, n, s }'
  [ "$worst" -gt "$worst_all" ] && worst_all=$worst
done
awk -v ms="$worst_all" -v l="$limit" 'BEGIN { printf "slowest seed of all: %.2f s of a %d s time-out\n", ms / 1000, l }'

#!/usr/bin/env bash
# Moves and rewraps against what a user would run instead, in one run: the
# Move benchmark (jobs/processors/generic/bench: a 200 MB and a 2 GiB MXF
# against mv, each cold) and the rewrap benchmark
# (transcoder/processors/restore/bench: XDCAM HD and IMX 50 to QuickTime and
# OP1a against cp from the page cache, and unbuffered against dd
# oflag=direct), pinned to the processors given (two by default); prints each
# ratio.
# Usage: scripts/bench-moves-rewraps.sh [build folder] [processor list]
set -euo pipefail
build="${1:-build/default}"
cpus="${2:-0,1}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
taskset -c "$cpus" "$build/jobs/processors/generic/bench/move_bench" --benchmark_format=json \
  --benchmark_out="$out/move.json" >/dev/null 2>&1
taskset -c "$cpus" "$build/transcoder/processors/restore/bench/restore_bench" --benchmark_format=json \
  --benchmark_out="$out/rewrap.json" >/dev/null 2>&1
python3 - "$out/move.json" "$out/rewrap.json" <<'PY'
import json, sys
print(f"{'case':44} {'job':>10} {'other':>16} {'ratio':>7}")
for path in sys.argv[1:]:
    for b in json.load(open(path))["benchmarks"]:
        name = b["name"].split("/iterations")[0]
        if "error_occurred" in b and b["error_occurred"]:
            print(f"{name:44} failed: {b.get('error_message', '')}")
            continue
        if "mv_ms" in b:
            job, other = f"{b['move_ms']:.2f} ms", f"mv {b['mv_ms']:.2f} ms"
            name += f" ({b['read_MiB']:.2f} MiB read)"
        else:
            key = "dd_s" if "dd_s" in b else "cp_s"
            job, other = f"{b['rewrap_s']:.3f} s", f"{key[:2]} {b[key]:.3f} s"
            if b.get("label"):
                name += " " + b["label"]
            if "user_s" in b:
                job += f" (user {b['user_s']:.3f} s, system {b['system_s']:.3f} s)"
        print(f"{name:44} {job:>10} {other:>16} {b['ratio']:>7.2f}")
PY

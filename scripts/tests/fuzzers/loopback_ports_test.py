#!/usr/bin/env python3
"""Runs a fuzz target whose peers listen on loopback at full speed for a while
and checks that it holds no ports: it must end on its time without a fault,
and the connections it leaves in TIME-WAIT must sit on a few ports, not one
port of the ephemeral range per input (which would run the machine out of
ports within a minute, the target's own listeners and every other program's
with them).

usage: loopback_ports_test.py TARGET CORPUS [SECONDS]

The target runs in a network namespace of its own when the system lets an
unprivileged user make one (its loopback and ports are then its own, and the
count is exact); otherwise on the machine's loopback, counted against what was
there before it started.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

# Ports a run may leave holding TIME-WAIT connections: its listeners, a few
# for peers that ran at once, and clients' own closes.
MOST_PORTS = 200


def time_wait_ports():
    """The local ports of the loopback connections in TIME-WAIT, as ss shows them."""
    out = subprocess.run(["ss", "-Htan", "state", "time-wait"], capture_output=True, text=True).stdout
    ports = set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) < 4:
            continue
        local, peer = fields[-2], fields[-1]
        if local.startswith("127.") and peer.startswith("127."):
            ports.add(local.rsplit(":", 1)[1])
    return ports


# Inside the namespace: loopback up, the target run, then the ports counted
# before the namespace goes.
INNER = r"""
ip link set lo up || exit 90
"$@"
rc=$?
echo "time-wait ports: $(ss -Htan state time-wait | awk '{print $(NF-1)}' | grep '^127\.' | sed 's/.*://' | sort -u | wc -l)"
exit $rc
"""


def main():
    target, corpus = sys.argv[1], sys.argv[2]
    seconds = int(sys.argv[3]) if len(sys.argv) > 3 else 120
    work = tempfile.mkdtemp(prefix="loopback-ports-")
    try:
        shutil.copytree(corpus, os.path.join(work, "corpus"))
        os.makedirs(os.path.join(work, "artifacts"))
        run = [target, "-seed=1", "-max_total_time=%d" % seconds, "-timeout=10", "-rss_limit_mb=2048",
               "-print_final_stats=1", "-artifact_prefix=%s/artifacts/" % work, os.path.join(work, "corpus")]
        env = dict(os.environ, TMPDIR=work, UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1")
        isolated = shutil.which("unshare") and shutil.which("ip") and subprocess.run(
            ["unshare", "-rn", "ip", "link", "set", "lo", "up"], capture_output=True).returncode == 0
        before = set() if isolated else time_wait_ports()
        if isolated:
            run = ["unshare", "-rn", "sh", "-c", INNER, "sh"] + run
        r = subprocess.run(run, capture_output=True, text=True, env=env, timeout=seconds + 120)
        log = r.stdout + r.stderr
        runs = re.search(r"stat::number_of_executed_units: (\d+)", log)
        if isolated:
            held = re.search(r"time-wait ports: (\d+)", log)
            ports = int(held.group(1)) if held else -1
        else:
            ports = len(time_wait_ports() - before)
        where = "in a network namespace of its own" if isolated else "on the machine's loopback"
        print("%s: exit %d, %s inputs in %d s %s, TIME-WAIT on %d ports" %
              (os.path.basename(target), r.returncode, runs.group(1) if runs else "?", seconds, where, ports))
        if r.returncode != 0 or not runs or ports < 0 or ports > MOST_PORTS:
            print("\n".join(log.splitlines()[-40:]))
            print("FAILED: the target must run its time without a fault and hold at most %d ports" % MOST_PORTS)
            return 1
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

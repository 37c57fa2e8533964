#!/usr/bin/env python3
"""Runs scripts/run-fuzzers.sh over stand-in fuzz targets (small scripts that
answer libFuzzer's flags the way libFuzzer does) and checks how the budget is
shared out and how findings fail the run."""

import base64
import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "run-fuzzers.sh")

# A stand-in target. "fast" reaches any run count at once; "slow" executes 100
# inputs a second until max_total_time, which it spends by moving the test
# clock on; "wait" returns at once but only once the marker file "go" exists;
# "go" creates that marker; "crash" keeps an input and fails; "alloc" asks for
# one block of 1024 MiB and, as libFuzzer does, fails on it when that is at or
# over -malloc_limit_mb (or -rss_limit_mb without it). Every call is
# logged as "<runs> <max_total_time>", and its name in the shared order log.
TARGET = r"""#!/usr/bin/env bash
mode=%(mode)s
runs=-1; secs=0; art=""; rss=0; malloc=""
for a; do
  case "$a" in
    -runs=*) runs="${a#-runs=}" ;;
    -max_total_time=*) secs="${a#-max_total_time=}" ;;
    -artifact_prefix=*) art="${a#-artifact_prefix=}" ;;
    -rss_limit_mb=*) rss="${a#-rss_limit_mb=}" ;;
    -malloc_limit_mb=*) malloc="${a#-malloc_limit_mb=}" ;;
    -dict=*) echo "${a#-dict=}" >>"%(calls)s.dict" ;;
  esac
done
corpus="${@: -1}"
echo "$runs $secs" >>"%(calls)s"
echo "%(name)s" >>"%(top)s/order"
echo "$TMPDIR" >>"%(calls)s.tmpdir"
echo scratch >"$TMPDIR/scratch"
seeds=$(ls "$corpus" | wc -l)
case "$mode" in
  crash) echo boom >"${art}crash-0001"; echo "#2 NEW cov: 3"; echo "read twice, read differently"
         echo "--- first"; echo "==1== ERROR: libFuzzer: deadly signal"; exit 77 ;;
  fast) n=$runs ;;
  alloc) if [ "${malloc:-$rss}" -gt 0 ] && [ 1024 -ge "${malloc:-$rss}" ]; then
           echo boom >"${art}oom-0001"; echo "==1== ERROR: libFuzzer: out-of-memory (malloc(1073741824))"; exit 71
         fi; n=$runs ;;
  go) touch "%(top)s/go"; n=$runs ;;
  wait) for i in $(seq 1 3000); do [ -e "%(top)s/go" ] && break; sleep 0.01; done; n=$runs ;;
  slow) if [ "$runs" -eq 0 ]; then n=$seeds; else
          ( flock 8; echo $(( $(cat "%(top)s/clock") + secs )) >"%(top)s/clock.new"; mv "%(top)s/clock.new" "%(top)s/clock" ) 8>"%(top)s/clock.lock"
          n=$(( secs * 100 )); [ "$n" -gt "$runs" ] && n=$runs; fi ;;
esac
echo "new seed" >"$corpus/grown-$RANDOM$RANDOM"
echo "stat::number_of_executed_units: $n"
"""


class RunFuzzers(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="runfuzz-")
        self.scripts = os.path.join(self.top, "scripts")
        os.makedirs(self.scripts)
        # The known-faults list is read beside the script.
        shutil.copy(SCRIPT, self.scripts)
        self.build = os.path.join(self.top, "build")
        os.makedirs(os.path.join(self.build, "fuzzers"))
        self.seeds = os.path.join(self.top, "seeds")
        os.makedirs(self.seeds)
        for i in range(3):
            with open(os.path.join(self.seeds, "seed%d" % i), "w") as f:
                f.write("x")
        # The runner's clock: moved on only by the stand-ins' work, so the
        # shares a run hands out do not depend on how busy the machine is.
        self.clock = os.path.join(self.top, "clock")
        with open(self.clock, "w") as f:
            f.write("1000000\n")
        # Plenty of memory, whatever the machine has free just now.
        self.meminfo = os.path.join(self.top, "meminfo")
        with open(self.meminfo, "w") as f:
            f.write("MemTotal: 67108864 kB\nMemAvailable: 67108864 kB\n")

    def tearDown(self):
        shutil.rmtree(self.top)

    def target(self, name, mode, scratch="", corpus=None):
        path = os.path.join(self.top, name)
        with open(path, "w") as f:
            f.write(TARGET % {"mode": mode, "calls": path + ".calls", "name": name,
                              "top": self.top})
        os.chmod(path, 0o755)
        with open(os.path.join(self.build, "fuzzers", name + ".txt"), "w") as f:
            f.write("%s\n%s\n%s" % (path, corpus or self.seeds, scratch))

    def dicts(self, name):
        path = os.path.join(self.top, name + ".calls.dict")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return f.read().split()

    def tmpdirs(self, name):
        with open(os.path.join(self.top, name + ".calls.tmpdir")) as f:
            return f.read().split()

    def order(self):
        with open(os.path.join(self.top, "order")) as f:
            return f.read().split()

    def calls(self, name):
        with open(os.path.join(self.top, name + ".calls")) as f:
            return [tuple(int(v) for v in line.split()) for line in f]

    def run_script(self, budget, slots, known="", cpus=None, env=None):
        with open(os.path.join(self.scripts, "fuzz-known-faults.txt"), "w") as f:
            f.write(known)
        extra = env
        env = dict(os.environ, QVN_FUZZ_SEED="5", QVN_FUZZ_RUNS="1000",
                   QVN_FUZZ_CLOCK=self.clock, QVN_FUZZ_MEMINFO=self.meminfo)
        env.pop("QVN_FUZZ_JOBS", None)
        env.pop("QVN_FUZZ_MALLOC_MB", None)
        env.update(extra or {})
        if slots is not None:
            env["QVN_FUZZ_JOBS"] = str(slots)
        cmd = ["bash", os.path.join(self.scripts, "run-fuzzers.sh"), self.build, str(budget)]
        if cpus is not None:
            cmd = ["taskset", "-c", ",".join(str(c) for c in cpus)] + cmd
        p = subprocess.run(cmd,
                           env=env, capture_output=True, text=True, timeout=budget + 120)
        return p.returncode, p.stdout

    def test_time_left_by_fast_targets_goes_to_slow_ones(self):
        self.target("fuzz_a_slow", "slow")
        for name in ("fuzz_b", "fuzz_c", "fuzz_d", "fuzz_e"):
            self.target(name, "fast")
        self.target("fuzz_z_slow", "slow")
        rc, out = self.run_script(budget=24, slots=1)
        self.assertEqual(rc, 0, out)
        # 24 slot-seconds over 6 targets: 4 s each, less a run's own 2 s of
        # overhead. The first slow target spends its 2 s; each fast one leaves
        # its cap to those after it; the last slow one gets twice the share (the
        # pass-1 limit). What is left then goes to both in a second pass, the
        # one nearer to the mark first, each on the rest of its run count.
        self.assertEqual(self.calls("fuzz_a_slow"), [(1000, 2), (800, 8)])
        self.assertEqual([c[1] for c in (self.calls(n)[0] for n in ("fuzz_b", "fuzz_c", "fuzz_d", "fuzz_e"))],
                         [2, 3, 5, 6])
        self.assertEqual(self.calls("fuzz_z_slow"), [(1000, 6), (400, 6)])
        self.assertEqual(self.order()[-2:], ["fuzz_z_slow", "fuzz_a_slow"])
        self.assertIn("fuzz: 2 targets again with the 16s left", out)
        self.assertIn("fuzz fuzz_a_slow: ok 1000 runs in 10s (again with 8s)", out)
        self.assertIn("fuzz fuzz_b: ok 1000 runs in 0s (cap 2s)", out)
        # the committed corpus is never written; the second pass resumed on
        # the grown copy
        self.assertEqual(sorted(os.listdir(self.seeds)), ["seed0", "seed1", "seed2"])
        work = os.path.join(self.build, "fuzz-work", "fuzz_a_slow", "corpus")
        self.assertEqual(len([n for n in os.listdir(work) if n.startswith("grown-")]), 2)
        self.assertIn("fuzz: 0 of 6 targets reached 20000 runs (22s of a 24s budget)", out)

    def test_a_running_target_holds_its_time(self):
        # The first target is still running when the second is given its cap:
        # 24 slot-seconds less the first one's 8 (its 6 s cap and overhead),
        # over the two still queued. Were the held time not counted, the
        # second would get 10 s. The caps follow the queue whichever process
        # reaches the lock first.
        self.target("fuzz_a", "wait")
        self.target("fuzz_b", "go")
        self.target("fuzz_c", "fast")
        rc, out = self.run_script(budget=12, slots=2)
        self.assertEqual(rc, 0, out)
        self.assertEqual([self.calls(n)[0][1] for n in ("fuzz_a", "fuzz_b", "fuzz_c")], [6, 6, 10])

    def test_slots_default_to_the_processors_the_run_may_use(self):
        allowed = sorted(os.sched_getaffinity(0))
        if len(allowed) < 3 or shutil.which("taskset") is None:
            self.skipTest("needs taskset and three processors")
        self.target("fuzz_a", "fast")
        for cpus, want in ((allowed[:1], 1), (allowed[:3], 3)):
            rc, out = self.run_script(budget=4, slots=None, cpus=cpus)
            self.assertEqual(rc, 0, out)
            self.assertIn("fuzz: 1 targets on %d slots" % want, out)
        # at most one slot per 1.5 GiB available
        with open(self.meminfo, "w") as f:
            f.write("MemAvailable: %d kB\n" % (2 * 1536 * 1024 + 1))
        rc, out = self.run_script(budget=4, slots=None, cpus=allowed[:3])
        self.assertEqual(rc, 0, out)
        self.assertIn("fuzz: 1 targets on 2 slots", out)

    def test_scratch_in_memory_only_for_targets_that_allow_it(self):
        if subprocess.run(["stat", "-f", "-c", "%T", "/dev/shm"], capture_output=True,
                          text=True).stdout.strip() != "tmpfs":
            self.skipTest("no tmpfs on /dev/shm")
        self.target("fuzz_disk", "fast")
        self.target("fuzz_memory", "fast", scratch="tmpfs\n")
        rc, out = self.run_script(budget=6, slots=2)
        self.assertEqual(rc, 0, out)
        (disk,), (memory,) = self.tmpdirs("fuzz_disk"), self.tmpdirs("fuzz_memory")
        self.assertEqual(disk, os.path.join(self.build, "fuzz-work", "fuzz_disk", "tmp"))
        self.assertRegex(memory, r"^/dev/shm/qvn-fuzz-\w{6}/fuzz_memory$")
        self.assertIn("scratch files in %s for" % os.path.dirname(memory), out)
        # nothing is left behind, in memory or on disk
        self.assertFalse(os.path.exists(os.path.dirname(memory)))
        self.assertFalse(os.path.exists(disk))

    def test_a_dictionary_beside_the_corpus_is_given_to_its_target(self):
        words = os.path.join(self.top, "words")
        os.makedirs(words)
        with open(os.path.join(words, "seed"), "w") as f:
            f.write("x")
        with open(os.path.join(self.top, "words.dict"), "w") as f:
            f.write('"HELO"\n')
        self.target("fuzz_plain", "fast")
        self.target("fuzz_words", "fast", corpus=words + "/")
        rc, out = self.run_script(budget=6, slots=2)
        self.assertEqual(rc, 0, out)
        self.assertEqual(self.dicts("fuzz_words"), [os.path.join(self.top, "words.dict")])
        self.assertEqual(self.dicts("fuzz_plain"), [])
        # the dictionary is no seed of the run
        work = os.path.join(self.build, "fuzz-work", "fuzz_words", "corpus")
        self.assertNotIn("words.dict", os.listdir(work))

    def test_spent_budget_still_runs_each_corpus_once(self):
        for name in ("fuzz_a", "fuzz_b", "fuzz_c"):
            self.target(name, "slow")
        rc, out = self.run_script(budget=2, slots=1)
        self.assertEqual(rc, 0, out)
        for name in ("fuzz_a", "fuzz_b", "fuzz_c"):
            self.assertEqual(self.calls(name), [(0, 0)])
            self.assertIn("%s: ok 3 runs" % name, out)
        self.assertEqual(out.count("corpus only, budget spent"), 3)

    def test_a_finding_fails_the_run_and_keeps_its_input(self):
        self.target("fuzz_bad", "crash")
        self.target("fuzz_good", "fast")
        rc, out = self.run_script(budget=6, slots=2)
        self.assertEqual(rc, 1, out)
        kept = os.path.join(self.build, "crashes", "fuzz_bad", "crash-0001")
        self.assertTrue(os.path.exists(kept), out)
        self.assertRegex(out, r"fuzz fuzz_bad: FAILED \(exit 77 .*input kept: " + re.escape(kept))
        self.assertIn("deadly signal", out)
        # what the target said before the signal, and the input itself
        self.assertIn("last words: read twice, read differently", out)
        printed = re.search(r"^input crash-0001 \(gzip, base64\): (\S+)$", out, re.M)
        self.assertIsNotNone(printed, out)
        self.assertEqual(gzip.decompress(base64.b64decode(printed.group(1))), b"boom\n")
        self.assertIn("fuzz: 2 targets, 1 FAILED: fuzz_bad", out)
        # a failing target is not run again
        self.assertEqual(len(self.calls("fuzz_bad")), 1)

    def test_one_claimed_gigabyte_fails_within_the_memory_limit(self):
        # 1 GiB at once is under the 2 GiB process limit, not under the
        # limit on single allocations.
        self.target("fuzz_greedy", "alloc")
        rc, out = self.run_script(budget=4, slots=1)
        self.assertEqual(rc, 1, out)
        self.assertIn("out-of-memory (malloc(1073741824))", out)
        self.assertIn("fuzz: 1 targets, 1 FAILED: fuzz_greedy", out)
        rc, out = self.run_script(budget=4, slots=1, env={"QVN_FUZZ_MALLOC_MB": "1536"})
        self.assertEqual(rc, 0, out)

    def test_a_known_fault_is_reported_without_failing(self):
        self.target("fuzz_bad", "crash")
        rc, out = self.run_script(budget=4, slots=1, known="fuzz_bad reported, not mended\n")
        self.assertEqual(rc, 0, out)
        self.assertIn("(known fault, see", out)
        self.assertIn("known faults found again: fuzz_bad", out)

    def test_no_target_fails(self):
        rc, out = self.run_script(budget=4, slots=1)
        self.assertEqual(rc, 1)
        self.assertIn("no fuzz targets", out)


if __name__ == "__main__":
    unittest.main()

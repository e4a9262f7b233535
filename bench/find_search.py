#!/usr/bin/env python3
"""dimodule's search: the full default search of a line with one module at
115200 baud, from exec to exit.

Each run starts its own dimodule-sim --pace --baud 115200 --unit 247 (the
last address, so the search runs every address at every rate before it,
and the whole range at 115200: the worst place for its one module) on a
new pseudo-terminal, and times `dimodule find COM1:` with the defaults:
9600, 19200, 38400, 57600 and 115200 baud, addresses 1 to 247, a 10 ms
turnaround.  A run counts only when it found exactly that module with its
16 channels and ended with 0.  Printed: min, median and max, the goal (every
run within 30 s) judged, then "goals: M of N met" and, when it was missed,
"missed: ...".

usage: find_search.py --dimodule PATH --sim PATH-OF-DIMODULE-SIM [--runs N]
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

GOAL_S = 30.0
UNIT = 247
BAUD = 115200
EXPECTED = "address %d baud %d channels 16\n" % (UNIT, BAUD)


def one_search(dimodule, sim_path):
    sim = subprocess.Popen([sim_path, "--pace", "--baud", str(BAUD), "--unit", str(UNIT)], stdin=subprocess.PIPE,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        line = sim.stdout.readline().strip()
        if not line.startswith("/dev/"):
            return None, "the simulator said %r" % line
        locks = tempfile.mkdtemp(prefix="dimodule-bench-locks-")
        env = dict(os.environ, TOLV_COM1=line, TOLV_LOCK_DIR=locks)
        env.pop("TOLV_TRACE", None)
        start = time.monotonic()
        done = subprocess.run([dimodule, "find", "COM1:"], env=env, capture_output=True, text=True, timeout=300)
        took = time.monotonic() - start
        os.rmdir(locks)
        if done.returncode != 0 or done.stdout != EXPECTED:
            return None, "exit %d, found %r, said %r" % (done.returncode, done.stdout, done.stderr.strip())
        return took, ""
    finally:
        os.kill(sim.pid, signal.SIGTERM)
        sim.wait(30)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--dimodule", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    print("dimodule find COM1: (every default rate and address; one module, unit %d at %d baud), %d runs (s)"
          % (UNIT, BAUD, args.runs))
    times, why = [], ""
    for _ in range(args.runs):
        took, why = one_search(args.dimodule, args.sim)
        if took is None:
            break
        times.append(took)
    if len(times) < args.runs:
        print("  a search failed: %s" % why)
        print("goals: 0 of 1 met")
        print("missed: the full default search within %.0f s (a search failed)" % GOAL_S)
        return 1
    times.sort()
    met = times[-1] <= GOAL_S
    print("%8s %8s %8s  %s" % ("min", "median", "max", "goal: every run within %.0f s" % GOAL_S))
    print("%8.1f %8.1f %8.1f  %s" % (times[0], statistics.median(times), times[-1], "met" if met else "MISSED"))
    print("goals: %d of 1 met" % (1 if met else 0))
    if not met:
        print("missed: the full default search within %.0f s (max %.1f)" % (GOAL_S, times[-1]))
    return 0


if __name__ == "__main__":
    sys.exit(main())

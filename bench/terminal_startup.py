#!/usr/bin/env python3
"""The terminal program (build/bin/orvane) in tmux: the time from its start
to a drawn dialog, and its peak resident memory after one Read DI.

A tmux server of our own (its own socket) runs a shell in an 80 x 24 pane;
the program is started from it with COM1: on a dimodule-sim line.  The
start is the moment the command line's Enter is sent; the dialog counts as
drawn when the caption bar shows "Orvane" and its OK, and the last of the
buttons "Clear DI latch" is on the screen.  Then the operator fills in the
settings and presses Read DI; once the value shows, the peak resident set
(VmHWM) is read from /proc and the program is ended with Esc.  The median
over RUNS starts is printed, one line each:

  terminal start to drawn dialog: 123.4 ms (median of 5)
  terminal peak resident memory: 5.6 MiB (VmHWM after one Read DI; goal: at most 10 MB)

usage: terminal_startup.py ORVANE DIMODULE_SIM [RUNS]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

TIMEOUT = 20.0


class Tmux:
    started = 0

    def __init__(self):
        Tmux.started += 1
        self.socket = "orvane-bench-%d-%d" % (os.getpid(), Tmux.started)
        self.env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.env.pop("TMUX", None)
        self.run("new-session", "-d", "-x", "80", "-y", "24", "env PS1='$ ' sh")
        self.server = int(self.run("display-message", "-p", "#{pid}").strip())

    def run(self, *args):
        done = subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args], env=self.env,
                              capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError("tmux %s: %s" % (args[0], done.stderr.strip()))
        return done.stdout

    def keys(self, *keys):
        self.run("send-keys", "-t", "0", *keys)

    def type(self, text):
        self.run("send-keys", "-t", "0", "-l", text)

    def screen(self):
        return self.run("capture-pane", "-p", "-t", "0").split("\n")

    def wait(self, check, what):
        deadline = time.monotonic() + TIMEOUT
        while True:
            screen = self.screen()
            if check(screen):
                return screen
            if time.monotonic() > deadline:
                raise RuntimeError("timed out waiting for " + what)

    def close(self):
        try:
            self.run("kill-server")
        except RuntimeError:
            pass


def drawn(screen):
    return ("Orvane" in screen[0] and screen[0].rstrip().endswith("OK")
            and any("Clear DI latch" in line for line in screen))


def peak_rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM for %d" % pid)


def wait_gone(pid):
    deadline = time.monotonic() + TIMEOUT
    while os.path.exists("/proc/%d" % pid):
        if time.monotonic() > deadline:
            raise RuntimeError("the program did not end on Esc")
        time.sleep(0.01)


def one_start(orvane, line):
    """Starts the program once; its start-to-drawn time and peak RSS."""
    pane = Tmux()
    pidfile = tempfile.mktemp(prefix="orvane-bench-pid-")
    try:
        pane.type("TOLV_COM1='%s' sh -c 'echo $$ > %s; exec %s --terminal'" % (line, pidfile, orvane))
        start = time.monotonic()
        pane.keys("Enter")
        pane.wait(drawn, "the dialog")
        took = time.monotonic() - start
        with open(pidfile) as f:
            pid = int(f.read())
        for i, text in enumerate(["COM1:", "1", "9600", "16"]):
            pane.type(text)
            pane.keys("Tab")
        pane.keys("Tab", "Tab", "Tab", "Enter")  # past the three result boxes to Read DI
        pane.wait(lambda s: any("0xa5c3" in l for l in s), "the DI value")
        rss = peak_rss_kib(pid)
        pane.keys("Escape")
        wait_gone(pid)
        return took, rss
    finally:
        if os.path.exists(pidfile):
            os.unlink(pidfile)
        pane.close()


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    orvane, sim_path = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    sim = subprocess.Popen([sim_path, "--inputs", "0xa5c3"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        line = sim.stdout.readline().strip()
        results = [one_start(orvane, line) for _ in range(runs)]
    finally:
        sim.terminate()
        sim.wait()
    times = [t for t, _ in results]
    peak = max(r for _, r in results)
    print("terminal start to drawn dialog: %.1f ms (median of %d; min %.1f, max %.1f)"
          % (statistics.median(times) * 1000, runs, min(times) * 1000, max(times) * 1000))
    print("terminal peak resident memory: %.1f MiB (VmHWM after one Read DI, the highest of %d; goal: at most 10 MB)"
          % (peak / 1024.0, runs))


if __name__ == "__main__":
    main()

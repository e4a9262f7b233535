#!/usr/bin/env python3
"""The program's start on both window systems: the time from exec to the
drawn dialog, and the peak resident memory after one Read DI.

Each start goes through a small launcher that notes the monotonic clock
(CLOCK_MONOTONIC, the same clock this script reads) and its pid in a file
and then execs the program, so the time runs from the exec itself: not
from a shell, a fork or the launcher's own start.

Terminal: a tmux server of our own (its own socket, no DISPLAY) runs a
shell in an 80 x 24 pane, and the launcher is started from it.  The
screen is read through a tmux control-mode client (capture-pane costs
about 0.1 ms there, against 3 ms for a tmux process per look), every
0.5 ms; the dialog counts as drawn when the caption bar shows "Orvane"
and its OK, and the last of the buttons, "Clear DI latch", is on the
screen.

X11: one Xvfb of our own; the program runs with ORVANE_X11_PROBE, the file
the X11 window system rewrites whole each time the screen changes, once
it has drawn and synced with the X server.  The file is read every
0.5 ms; the dialog counts as drawn when it is viewable and shows the
"Clear DI latch" button.

Then, on each, the operator fills in the settings and presses Read DI
against a dimodule-sim line; once the value shows, the peak resident set
(VmHWM in /proc/PID/status) is read, and the program is ended: in the
terminal with Esc, sent through the control client and timed until the
process is gone (the pid polled every 0.5 ms); in X11 with SIGTERM by its
pid.  Printed: min, median and max of the start and of Esc, the highest
peak, each judged against its goal, then
"goals: M of N met" and, when some were missed, "missed: ...".

usage: startup.py --sim SIM [--runs N] [--terminal CMD] [--x11 CMD]
  SIM is sim-launch (or dimodule-sim): its first line names the line
  CMD is the command line that starts the program on that window system
  (split as a shell would); a window system without one is skipped.
"""
import argparse
import os
import re
import shlex
import signal
import statistics
import subprocess
import sys
import tempfile
import time

TIMEOUT = 20.0
POLL = 0.0005
TERMINAL_START_GOAL_MS = 50.0
ESC_GOAL_MS = 50.0
# Peak resident memory after one Read DI: the terminal program within 10 MB;
# the X11 window within 16 MB (it maps a second font, the one with the
# full-width colon, beside the dialog font).
RSS_GOAL_BYTES = {"terminal": 10 * 1000 * 1000, "X11": 16 * 1000 * 1000}
MODULE_INPUTS = "0xa5c3"
SETTINGS = [("COM1:", "IDC_COMPORT"), ("1", "IDC_ADDRESS"), ("9600", "IDC_BAUDRATE"), ("16", "IDC_TOTALCH")]
RESOURCE_H = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "IO", "Remote", "Orvane",
                          "resource.h")

# Notes the clock and the pid, then becomes the program.
LAUNCHER = ("import os, sys, time\n"
            "with open(sys.argv[1] + '.part', 'w') as f:\n"
            "    f.write('%d %.9f' % (os.getpid(), time.monotonic()))\n"
            "os.rename(sys.argv[1] + '.part', sys.argv[1])\n"
            "os.execvp(sys.argv[2], sys.argv[2:])\n")


def launcher(stamp, command):
    return [sys.executable, "-c", LAUNCHER, stamp] + command


def read_stamp(stamp):
    """The launched program's pid and the moment it was exec'd."""
    deadline = time.monotonic() + TIMEOUT
    while not os.path.exists(stamp):
        if time.monotonic() > deadline:
            raise RuntimeError("the launcher wrote no stamp")
        time.sleep(POLL)
    with open(stamp) as f:
        pid, at = f.read().split()
    return int(pid), float(at)


def wait_for(check, what, poll=POLL):
    deadline = time.monotonic() + TIMEOUT
    while True:
        found = check()
        if found:
            return found
        if time.monotonic() > deadline:
            raise RuntimeError("timed out waiting for " + what)
        time.sleep(poll)


def peak_rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM for %d" % pid)


def gone(pid):
    return not os.path.exists("/proc/%d" % pid)


class Goals:
    def __init__(self):
        self.judged = 0
        self.missed = []

    def judge(self, met, what):
        self.judged += 1
        if not met:
            self.missed.append(what)
        return "met" if met else "MISSED"

    def summary(self):
        print("goals: %d of %d met" % (self.judged - len(self.missed), self.judged))
        if self.missed:
            print("missed: " + "; ".join(self.missed))


# ---- Terminal ---------------------------------------------------------------------------------

class Tmux:
    """A tmux server of our own with one 80 x 24 pane running a shell, and a
    control-mode client to read the screen with."""
    started = 0

    def __init__(self):
        Tmux.started += 1
        self.socket = "orvane-bench-%d-%d" % (os.getpid(), Tmux.started)
        self.env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.env.pop("TMUX", None)
        self.env.pop("DISPLAY", None)  # the terminal window system, whatever the session has
        self.run("new-session", "-d", "-x", "80", "-y", "24", "env PS1='$ ' sh")
        self.control = subprocess.Popen(self.base() + ["-C", "attach", "-t", "0"], env=self.env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, encoding="utf-8",
                                        errors="replace", bufsize=1)

    def base(self):
        return ["tmux", "-L", self.socket, "-f", "/dev/null"]

    def run(self, *args):
        done = subprocess.run(self.base() + list(args), env=self.env, capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError("tmux %s: %s" % (args[0], done.stderr.strip()))
        return done.stdout

    def keys(self, *keys):
        self.run("send-keys", "-t", "0", *keys)

    def type(self, text):
        self.run("send-keys", "-t", "0", "-l", text)

    def command(self, line):
        """Runs one tmux command through the control client; its output
        lines (a command's output comes between %begin and %end;
        notifications outside are skipped)."""
        self.control.stdin.write(line + "\n")
        self.control.stdin.flush()
        lines, inside = [], False
        while True:
            line = self.control.stdout.readline()
            if not line:
                raise RuntimeError("the tmux control client ended")
            if line.startswith("%begin"):
                inside, lines = True, []
            elif inside and (line.startswith("%end") or line.startswith("%error")):
                return lines
            elif inside:
                lines.append(line.rstrip("\n"))

    def screen(self):
        """The pane's lines."""
        return self.command("capture-pane -p -t 0")

    def close(self):
        try:
            self.control.stdin.close()
            self.control.wait(timeout=5)
        except (OSError, subprocess.TimeoutExpired):
            self.control.kill()
        try:
            self.run("kill-server")
        except RuntimeError:
            pass


def terminal_drawn(screen):
    return (len(screen) > 0 and "Orvane" in screen[0] and screen[0].rstrip().endswith("OK")
            and any("Clear DI latch" in line for line in screen))


def terminal_start(command, line):
    """One start in tmux; its exec-to-drawn time (ms) and peak RSS (KiB)."""
    pane = Tmux()
    stamp = tempfile.mktemp(prefix="orvane-bench-stamp-")
    try:
        pane.type("TOLV_COM1=%s %s" % (shlex.quote(line), shlex.join(launcher(stamp, command))))
        pane.keys("Enter")
        drawn_at = wait_for(lambda: terminal_drawn(pane.screen()) and time.monotonic(), "the dialog")
        pid, exec_at = read_stamp(stamp)
        for text, _ in SETTINGS:  # the fields in their tab order
            pane.type(text)
            pane.keys("Tab")
        pane.keys("Tab", "Tab", "Tab", "Enter")  # past the three result boxes to Read DI
        wait_for(lambda: any(MODULE_INPUTS in l for l in pane.screen()), "the DI value")
        rss = peak_rss_kib(pid)
        esc_at = time.monotonic()
        pane.command("send-keys -t 0 Escape")
        gone_at = wait_for(lambda: gone(pid) and time.monotonic(), "the program's end on Esc")
        return (drawn_at - exec_at) * 1000.0, rss, (gone_at - esc_at) * 1000.0
    finally:
        for path in (stamp, stamp + ".part"):
            if os.path.exists(path):
                os.unlink(path)
        pane.close()


# ---- X11 -------------------------------------------------------------------------------------------

def resource_ids():
    ids = {}
    with open(RESOURCE_H) as f:
        for m in re.finditer(r"#define\s+(IDC_\w+)\s+(\d+)", f.read()):
            ids[m.group(1)] = int(m.group(2))
    return ids


class Xvfb:
    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                                         "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()  # written once it accepts connections
        if not number:
            self.close()
            raise RuntimeError("Xvfb reported no display")
        self.display = ":" + number

    def close(self):
        self.process.terminate()
        self.process.wait()


def read_probe(path):
    """The dialog's window and its controls as the probe file has them."""
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except FileNotFoundError:
        return None
    dialog = {"viewable": False, "xid": 0, "controls": {}}
    for line in text.split("\n"):
        head, _, tail = line.partition("\t")
        words = head.split()
        if not words:
            continue
        if words[0] == "dialog":
            dialog["xid"], dialog["viewable"] = int(words[1]), words[6] == "1"
        elif words[0] == "control":
            x, y, w, h = (int(v) for v in words[4:8])
            dialog["controls"][int(words[2])] = {"rect": (x, y, w, h), "text": tail}
    return dialog


def x11_drawn(dialog):
    return (dialog is not None and dialog["viewable"]
            and any(c["text"] == "Clear DI latch" for c in dialog["controls"].values()))


def xdotool(display, *args):
    subprocess.run(["xdotool"] + list(args), env=dict(os.environ, DISPLAY=display), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def x11_start(command, line, server, ids):
    """One start on the X server; its exec-to-drawn time (ms) and peak RSS (KiB)."""
    stamp = tempfile.mktemp(prefix="orvane-bench-stamp-")
    probe = tempfile.mktemp(prefix="orvane-bench-probe-")
    env = dict(os.environ, DISPLAY=server.display, TOLV_COM1=line, ORVANE_X11_PROBE=probe)
    program = subprocess.Popen(launcher(stamp, command), env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        dialog = wait_for(lambda: (lambda d: x11_drawn(d) and d)(read_probe(probe)), "the window")
        drawn_at = time.monotonic()
        pid, exec_at = read_stamp(stamp)
        window = str(dialog["xid"])
        for text, name in SETTINGS:
            x, y, w, h = dialog["controls"][ids[name]]["rect"]
            xdotool(server.display, "mousemove", "--window", window, str(x + 10), str(y + h // 2), "click", "1")
            xdotool(server.display, "key", "ctrl+a")
            xdotool(server.display, "type", text)
        x, y, w, h = dialog["controls"][ids["IDC_READDI"]]["rect"]
        xdotool(server.display, "mousemove", "--window", window, str(x + w // 2), str(y + h // 2), "click", "1")
        value = ids["IDC_DIVALUE"]
        wait_for(lambda: (lambda d: d and d["controls"].get(value, {}).get("text") == MODULE_INPUTS)(
            read_probe(probe)), "the DI value", poll=0.01)
        rss = peak_rss_kib(pid)
        return (drawn_at - exec_at) * 1000.0, rss, None
    finally:
        program.send_signal(signal.SIGTERM)
        try:
            program.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            program.kill()
            program.wait()
        for path in (stamp, stamp + ".part", probe):
            if os.path.exists(path):
                os.unlink(path)


# ---- The report -----------------------------------------------------------------------------------

def report(name, results, start_goal_ms, goals):
    times = sorted(t for t, _, _ in results)
    peak = max(r for _, r, _ in results)
    median = statistics.median(times)
    if start_goal_ms is None:
        verdict = "(no goal)"
    else:
        verdict = "goal at most %.0f ms: %s" % (start_goal_ms, goals.judge(
            median <= start_goal_ms, "%s start within %.0f ms (median %.1f)" % (name, start_goal_ms, median)))
    print("%-8s start, exec to drawn dialog: min %.1f, median %.1f, max %.1f ms (%d starts); %s"
          % (name, times[0], median, times[-1], len(times), verdict))
    escapes = sorted(e for _, _, e in results if e is not None)
    if escapes:
        median = statistics.median(escapes)
        print("%-8s Esc to the end of the process: min %.1f, median %.1f, max %.1f ms; goal at most %.0f ms: %s"
              % (name, escapes[0], median, escapes[-1], ESC_GOAL_MS, goals.judge(
                  median <= ESC_GOAL_MS, "%s Esc within %.0f ms (median %.1f)" % (name, ESC_GOAL_MS, median))))
    peak_bytes = peak * 1024
    goal_bytes = RSS_GOAL_BYTES[name]
    print("%-8s peak resident memory after one Read DI: %.2f MB (%d KiB, the highest of %d); "
          "goal at most %.0f MB: %s"
          % (name, peak_bytes / 1e6, peak, len(results), goal_bytes / 1e6,
             goals.judge(peak_bytes <= goal_bytes, "%s peak RSS within %.0f MB (%.2f MB)"
                         % (name, goal_bytes / 1e6, peak_bytes / 1e6))))
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(usage=__doc__.split("usage: ")[1])
    parser.add_argument("--sim", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--terminal")
    parser.add_argument("--x11")
    args = parser.parse_args()
    goals = Goals()
    sim = subprocess.Popen([args.sim, "--inputs", MODULE_INPUTS], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                           text=True)
    try:
        line = sim.stdout.readline().strip()  # the simulator's pseudo-terminal, once it serves
        if args.terminal:
            command = shlex.split(args.terminal)
            report("terminal", [terminal_start(command, line) for _ in range(args.runs)],
                   TERMINAL_START_GOAL_MS, goals)
        else:
            print("terminal (skipped: the terminal program is not built)")
        if args.x11:
            command = shlex.split(args.x11)
            server = Xvfb()
            try:
                ids = resource_ids()
                report("X11", [x11_start(command, line, server, ids) for _ in range(args.runs)], None, goals)
            finally:
                server.close()
        else:
            print("X11 (skipped: the X11 program is not built)")
    finally:
        sim.terminate()
        sim.wait()
    goals.summary()


if __name__ == "__main__":
    main()

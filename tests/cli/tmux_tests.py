#!/usr/bin/env python3
"""dimodule in a real terminal: the watch's lamps and the search's progress
bar, drawn in place in tmux, against dimodule-sim and the real I/O library.

tmux runs a shell on a server of the test's own (-L socket); send-keys
types, capture-pane reads the screen.  Every wait polls the screen for what
it expects, with a time limit; nothing sleeps a fixed time.  What a case
starts (the tmux server, the simulator) it stops by pid.

    tmux_tests.py --dimodule PATH --sim PATH-OF-DIMODULE-SIM CASE
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from screen_wait import wait_for_screen  # noqa: E402
from dimodule_tests import Simulator, case_from_command_line  # noqa: E402

TIMEOUT = 30.0
ON, OFF = "\u25cf", "\u25cb"


class Pane:
    def __init__(self, name, columns=80, rows=24):
        self.socket = "dimodule-%s-%d" % (name, os.getpid())
        self.env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.env.pop("TMUX", None)
        self.tmux("new-session", "-d", "-x", str(columns), "-y", str(rows), "env PS1='$ ' sh")
        self.server = int(self.tmux("display-message", "-p", "#{pid}").strip())

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args], env=self.env,
                              capture_output=True, text=True, check=True).stdout

    def run(self, command):
        self.tmux("send-keys", "-t", "0", "-l", command + "; echo DIMODULE-EXIT=$?")
        self.tmux("send-keys", "-t", "0", "Enter")

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "0", *keys)

    def screen(self):
        return self.tmux("capture-pane", "-p", "-J", "-t", "0").split("\n")

    def cursor_shown(self):
        return self.tmux("display-message", "-p", "-t", "0", "#{cursor_flag}").strip() == "1"

    def wait(self, check, what, timeout=TIMEOUT):
        return wait_for_screen(self.screen, check, what, timeout)

    def wait_line(self, text, timeout=TIMEOUT):
        return self.wait(lambda s: any(line.rstrip() == text for line in s), repr(text), timeout)

    def exit_status(self):
        pattern = re.compile(r"^DIMODULE-EXIT=(\d+)$")
        screen = self.wait(lambda s: any(pattern.match(l.strip()) for l in s), "the exit status")
        return int(next(pattern.match(l.strip()).group(1) for l in screen if pattern.match(l.strip())))

    def close(self):
        try:
            os.kill(self.server, signal.SIGTERM)
        except ProcessLookupError:
            pass


def lamps(bits, channels=8):
    return "".join(ON if bits >> i & 1 else OFF for i in range(channels))


def case_lamps(args, pane, lock_dir):
    """The lamps under the watch's lines follow the module: present inputs, and the latches a
    change leaves; one block on the screen however often it is redrawn; Ctrl-C takes the block
    away, prints the health, shows the cursor again and ends with 130."""
    sim = Simulator(args.sim, "--channels", "8", "--inputs", "0x05")
    try:
        pane.run("TOLV_COM1=%s TOLV_LOCK_DIR=%s %s watch COM1: -c 8 --interval 20" % (sim.line, lock_dir,
                                                                                      args.dimodule))
        pane.wait_line("     0")
        pane.wait_line("in   " + lamps(0x05))
        pane.wait_line("high " + lamps(0))
        pane.wait_line("low  " + lamps(0))
        assert not pane.cursor_shown(), "the cursor shows over the lamps"
        sim.say("inputs 0x03")
        screen = pane.wait_line("in   " + lamps(0x03))
        pane.wait_line("high " + lamps(0x02))
        screen = pane.wait_line("low  " + lamps(0x04))
        assert sum(1 for line in screen if line.startswith("in   ")) == 1, "\n".join(screen)
        # The three words are three reads: a change between them shows in two lines.
        assert any(re.search(r" di 0x3 high 0x2 low 0x4 changed( di 1,2)?( high 1)?( low 2)?$", l) for l in screen), \
            "\n".join(screen)
        # The first reading's line stays above the block.
        assert any(l.endswith(" di 0x5 high 0x0 low 0x0") for l in screen), "\n".join(screen)
        pane.keys("C-c")
        assert pane.exit_status() == 130
        screen = pane.screen()
        assert not any(line.startswith(("in   ", "high ", "low  ")) for line in screen), "\n".join(screen)
        assert any(line.startswith("reads answered ") for line in screen), "\n".join(screen)
        assert pane.cursor_shown(), "the cursor stayed hidden"
        assert not os.listdir(lock_dir), "the port was left open"
    finally:
        sim.stop()


def case_progress(args, pane, lock_dir):
    """The search's progress bar on stderr, with the rate, the address and the time left; the
    module found is printed on a clean line, and at the end the bar is gone."""
    sim = Simulator(args.sim, "--unit", "40", "--channels", "8")
    wait = " --wait 100" if sim.emulated() else ""
    try:
        pane.run("TOLV_COM1=%s TOLV_LOCK_DIR=%s %s find COM1: -b 9600 -a 1-100%s" % (sim.line, lock_dir,
                                                                                    args.dimodule, wait))
        bar = re.compile(r"^\[[#.]{30}\] +\d+%  9600 baud, address \d+  \d+ s left$")
        pane.wait(lambda s: any(bar.match(l.rstrip()) for l in s), "the progress bar")
        pane.wait_line("address 40 baud 9600 channels 8")
        assert pane.exit_status() == 0
        screen = pane.screen()
        assert not any("s left" in line for line in screen), "\n".join(screen)
        assert not os.listdir(lock_dir), "the port was left open"
    finally:
        sim.stop()


def main():
    args, test = case_from_command_line(__doc__, globals())
    if test is None:
        return 2
    pane = Pane(args.case)
    lock_dir = tempfile.mkdtemp(prefix="dimodule-locks-")
    try:
        test(args, pane, lock_dir)
    finally:
        pane.close()
        for name in os.listdir(lock_dir):
            os.unlink(os.path.join(lock_dir, name))
        os.rmdir(lock_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main())

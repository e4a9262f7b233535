#!/usr/bin/env python3
"""dimodule as a user and a script meet it: the real program and the real
I/O library against dimodule-sim on a pseudo-terminal.

Each case starts its own simulator (with --verbose, its log in a file of
the case's own) and stops it by pid.  Every wait is for a line or an exit,
with a time limit; nothing sleeps a fixed time.  The port's UUCP lock file
goes to a directory of the case's own (TOLV_LOCK_DIR), so that a port left
open shows as a lock file still there.

    dimodule_tests.py --dimodule PATH --sim PATH-OF-DIMODULE-SIM --release VERSION CASE
"""
import argparse
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

TIMEOUT = 60.0


class Simulator:
    """dimodule-sim on a new pseudo-terminal; commands on its stdin, its log in a file."""

    def __init__(self, path, *args):
        self.log = tempfile.NamedTemporaryFile(prefix="dimodule-sim-", suffix=".log", delete=False)
        self.process = subprocess.Popen([path, "--verbose", *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self.log, text=True)
        self.line = self.process.stdout.readline().strip()
        assert self.line.startswith("/dev/"), "the simulator said %r" % self.line
        self.path = path

    def emulated(self):
        """Whether it runs under a user-mode emulator (qemu-user): the kernel then shows the
        emulator as the process's program."""
        try:
            return os.path.realpath("/proc/%d/exe" % self.process.pid) != os.path.realpath(self.path)
        except OSError:
            return False

    def say(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline()
        assert answer.startswith("ok"), "the simulator answered %r to %r" % (answer, command)

    def log_lines(self):
        with open(self.log.name, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()

    def stop(self):
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
            self.process.wait(TIMEOUT)
        os.unlink(self.log.name)


class Case:
    def __init__(self, args):
        self.dimodule = args.dimodule
        self.sim_path = args.sim
        self.release = args.release
        self.lock_dir = tempfile.mkdtemp(prefix="dimodule-locks-")
        self.sims = []

    def sim(self, *args):
        sim = Simulator(self.sim_path, *args)
        self.sims.append(sim)
        return sim

    def env(self, sim=None):
        env = dict(os.environ, TOLV_LOCK_DIR=self.lock_dir, LC_ALL="C.UTF-8")
        env.pop("TOLV_TRACE", None)
        for n in range(1, 10):
            env.pop("TOLV_COM%d" % n, None)
        if sim is not None:
            env["TOLV_COM1"] = sim.line
        return env

    def run(self, args, sim=None, timeout=TIMEOUT):
        return subprocess.run([self.dimodule, *args], env=self.env(sim), capture_output=True, text=True,
                              timeout=timeout)

    def start(self, args, sim):
        return subprocess.Popen([self.dimodule, *args], env=self.env(sim), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)

    def no_lock_left(self):
        left = os.listdir(self.lock_dir)
        assert not left, "the port was left open: lock files %s" % left

    def close(self):
        for sim in self.sims:
            sim.stop()
        for name in os.listdir(self.lock_dir):
            os.unlink(os.path.join(self.lock_dir, name))
        os.rmdir(self.lock_dir)


def check(result, code, out=None, err=None, what=""):
    """The exit status, and stdout and stderr when given: a string is the whole text, a
    compiled pattern is searched for."""
    info = "%s: status %d, stdout %r, stderr %r" % (what, result.returncode, result.stdout, result.stderr)
    assert result.returncode == code, info
    for name, want, got in (("stdout", out, result.stdout), ("stderr", err, result.stderr)):
        if want is None:
            continue
        if isinstance(want, str):
            assert got == want, "%s: %s %r, expected %r" % (what, name, got, want)
        else:
            assert want.search(got), "%s: %s %r does not match %s" % (what, name, got, want.pattern)


# ---- The command line: arguments and exit codes ------------------------------

# (arguments, exit status, stderr pattern); PORT stands for the simulator's line.
USAGE = [
    ([], 2, r"^dimodule: no command"),
    (["frob", "COM1:"], 2, r"^dimodule: unknown command 'frob'"),
    (["read"], 2, r"^dimodule: dimodule read needs a PORT"),
    (["read", "COM1:", "-a", "0"], 2, r"^dimodule: bad -a '0': an address from 1 to 247\n$"),
    (["read", "COM1:", "--address=248"], 2, r"^dimodule: bad --address '248'"),
    (["read", "COM1:", "-ax"], 2, r"^dimodule: bad -a 'x'"),
    (["read", "COM1:", "-c", "33"], 2, r"^dimodule: bad -c '33': a channel count from 1 to 32"),
    (["read", "COM1:", "-c", "0"], 2, r"^dimodule: bad -c '0'"),
    (["read", "COM1:", "-b", "9600x"], 2, r"^dimodule: bad -b '9600x'"),
    (["read", "COM1:", "-a", "99999999999999999"], 2, r"^dimodule: bad -a .99999999999999999.: an address"),
    (["read", "COM1:", "-a", "4294967297"], 2, r"^dimodule: bad -a .4294967297."),
    (["read", "COM1:", "-b"], 2, r"^dimodule: option -b needs a value"),
    (["read", "COM1:", "--json=1"], 2, r"^dimodule: option --json takes no value"),
    (["read", "COM1:", "--bogus"], 2, r"^dimodule: unknown option '--bogus'"),
    (["read", "COM1:", "--interval", "5"], 2, r"^dimodule: dimodule read takes no option --interval"),
    (["clear", "COM1:", "--json"], 2, r"^dimodule: dimodule clear takes no option --json"),
    (["clear", "COM1:", "-c", "8"], 2, r"^dimodule: dimodule clear takes no option -c"),
    (["read", "COM1:", "COM2:"], 2, r"^dimodule: one PORT only: 'COM2:' is a second"),
    (["read", "COM1:,9600"], 2, r"^dimodule: bad PORT 'COM1:,9600'"),
    (["watch", "COM1:", "--count", "0"], 2, r"^dimodule: bad --count '0'"),
    (["watch", "COM1:", "--interval", "-1"], 2, r"^dimodule: bad --interval '-1': milliseconds"),
    (["find", "COM1:", "-a", "5-3"], 2, r"^dimodule: bad -a '5-3'"),
    (["find", "COM1:", "-a", "1-248"], 2, r"^dimodule: bad -a '1-248'"),
    (["find", "COM1:", "-b", "9600,,19200"], 2, r"^dimodule: bad -b '9600,,19200'"),
    (["find", "COM1:", "--wait", "0"], 2, r"^dimodule: bad --wait '0': milliseconds from 1 to 250"),
    (["find", "COM1:", "--wait", "251"], 2, r"^dimodule: bad --wait '251'"),
    (["find", "COM1:", "-c", "16"], 2, r"^dimodule: dimodule find takes no option -c"),
]


def case_arguments(c):
    """A table of the command lines and their exit codes: usage errors (2, one line naming the
    argument, nothing on stdout), help and version (0), and the module's and the line's
    failures (1, the library's reason)."""
    for args, code, err in USAGE:
        result = c.run(args)
        check(result, code, out="", err=re.compile(err), what=" ".join(args))
        assert result.stderr.count("\n") == 1, "%s: more than one line: %r" % (args, result.stderr)

    for args in (["--help"], ["-h"], ["read", "--help"], ["find", "COM1:", "--help"]):
        result = c.run(args)
        check(result, 0, err="", what=" ".join(args))
        for default in ("rate (default 9600)", "(default 1)", "(default 16)"):
            wanted = default.replace("rate ", "baud rate ")
            assert wanted in result.stdout, "%s: --help does not show %r" % (args, wanted)
    check(c.run(["--version"]), 0, out="dimodule %s\n" % c.release, err="", what="--version")

    sim = c.sim()
    rows = [
        (["read", "COM1:"], 0, "di 0xa5c3 high 0x0 low 0x0\n", ""),
        (["read", "COM1:", "-b9600", "-a", "1", "--channels=8"], 0, "di 0xc3 high 0x0 low 0x0\n", ""),
        (["clear", "COM1:"], 0, "", ""),
        (["read", "COM1:", "-a", "9"], 1, "", "dimodule: unit 9: no reply at 9600 baud\n"),
        (["clear", "COM1:", "-a", "9"], 1, "", "dimodule: unit 9: no reply at 9600 baud\n"),
        (["read", "COM1:", "-b", "12345"], 1, "", 'dimodule: COM1: unknown baud rate "12345"\n'),
        # The module hears only its own rate.
        (["read", "COM1:", "-b", "19200"], 1, "", "dimodule: unit 1: no reply at 19200 baud\n"),
        (["read", "COM7:"], 1, "", re.compile(r"^dimodule: COM7: .*\n$")),
        (["watch", "COM9:"], 1, "", re.compile(r"^dimodule: COM9: .*\n$")),
        (["find", "COM9:", "-a", "1"], 1, "", re.compile(r"^dimodule: COM9: .*\n$")),
    ]
    for args, code, out, err in rows:
        check(c.run(args, sim), code, out=out, err=err, what=" ".join(args))
    c.no_lock_left()


# ---- read and clear against the module and its faults --------------------------

FAULTS = [
    ("silent", "unit 1: no reply at 9600 baud"),
    ("exception:2", "unit 1: exception 2 (illegal data address)"),
    ("exception:4", "unit 1: exception 4 (server device failure)"),
    ("wrong-unit", "unit 1: wrong unit"),
    ("bad-crc", "unit 1: bad CRC"),
]


def case_read_clear(c):
    """The three values, in text and JSON; the latches a change leaves and a clear takes away;
    each fault fails with the library's reason and exit 1, and nothing on stdout."""
    sim = c.sim("--inputs", "a5c3")
    sim.say("inputs 5ac3")
    check(c.run(["read", "COM1:"], sim), 0, out="di 0x5ac3 high 0x5a00 low 0xa500\n", err="", what="read")
    result = c.run(["read", "COM1:", "--json"], sim)
    check(result, 0, err="", what="read --json")
    assert json.loads(result.stdout) == {"port": "COM1:", "baud": 9600, "address": 1, "channels": 16,
                                         "di": 0x5ac3, "high": 0x5a00, "low": 0xa500}, result.stdout
    assert result.stdout.count("\n") == 1
    check(c.run(["clear", "COM1:"], sim), 0, out="", err="", what="clear")
    check(c.run(["read", "COM1:"], sim), 0, out="di 0x5ac3 high 0x0 low 0x0\n", what="read after clear")

    for fault, reason in FAULTS:
        sim.say("fault " + fault)
        for command in ("read", "clear"):
            result = c.run([command, "COM1:"], sim)
            check(result, 1, out="", what="%s under %s" % (command, fault))
            assert result.stderr.startswith("dimodule: " + reason), "%s under %s: %r" % (command, fault,
                                                                                          result.stderr)
    sim.say("fault none")
    check(c.run(["read", "COM1:"], sim), 0, out="di 0x5ac3 high 0x0 low 0x0\n", what="read when good again")
    c.no_lock_left()


# ---- watch ----------------------------------------------------------------

def walk(channels, value):
    """The walking pattern's next value."""
    return 1 if value == 1 << (channels - 1) else value << 1


def bits(value):
    return [i for i in range(32) if value >> i & 1]


def case_watch_walk(c):
    """Against the walking pattern, in JSON Lines: the first reading, then every change in the
    pattern once and in order, each line's `changed` exactly what differs from the line before,
    no line without a change; Ctrl-C ends it with 130, the port closed and the health last."""
    channels = 8
    sim = c.sim("--channels", str(channels), "--pattern", "walk", "--period-ms", "150")
    watch = c.start(["watch", "COM1:", "-c", str(channels), "--interval", "10", "--json"], sim)
    lines = []
    steps = 0
    deadline = time.monotonic() + TIMEOUT
    while steps < 2 * channels + 2:
        assert time.monotonic() < deadline, "waited for the walk: %s" % lines
        line = watch.stdout.readline()
        assert line, "watch ended early: %s %s" % (lines, watch.stderr.read())
        lines.append(json.loads(line))
        if len(lines) > 1 and lines[-1]["di"] != lines[-2]["di"]:
            steps += 1
    watch.send_signal(signal.SIGINT)
    rest, err = watch.communicate(timeout=TIMEOUT)
    assert watch.returncode == 130, (watch.returncode, err)
    assert err == "", err
    c.no_lock_left()

    first = lines[0]
    assert "changed" not in first and first["di"] in [1 << i for i in range(channels)], first
    for before, now in zip(lines, lines[1:]):
        changed = {word: bits(now[word] ^ before[word]) for word in ("di", "high", "low")}
        assert now["changed"] == changed, (before, now)
        assert any(changed.values()), "a line without a change: %s" % now
        if now["di"] != before["di"]:
            assert now["di"] == walk(channels, before["di"]), "a step missed or invented: %s -> %s" % (before, now)
        assert re.match(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$", now["time"]), now["time"]
    tail = [json.loads(line) for line in rest.splitlines()]
    assert tail and "health" in tail[-1], rest
    health = tail[-1]["health"]
    assert health["answered"] >= 3 * len(lines) and health["failed"] == 0, health
    assert health["reply_us"]["min"] <= health["reply_us"]["median"] <= health["reply_us"]["max"], health


def case_watch_text(c):
    """Text lines with --count: the first reading, a change with the channels it names, the
    health in three lines at the end, exit 0; SIGTERM ends a watch with 143 after its health;
    a watch of a silent module says why once on stderr and ends with 1."""
    sim = c.sim()
    watch = c.start(["watch", "COM1:", "--interval", "20", "--count", "1000"], sim)
    first = watch.stdout.readline()
    assert re.match(r"^\S+ di 0xa5c3 high 0x0 low 0x0\n$", first), first
    sim.say("inputs a5c7")
    # The three words are three reads: a change that falls between the first two shows in
    # two lines, the latch's first.
    change = watch.stdout.readline()
    if re.match(r"^\S+ di 0xa5c3 high 0x4 low 0x0 changed high 2\n$", change):
        change = watch.stdout.readline()
        assert re.match(r"^\S+ di 0xa5c7 high 0x4 low 0x0 changed di 2\n$", change), change
    else:
        assert re.match(r"^\S+ di 0xa5c7 high 0x4 low 0x0 changed di 2 high 2\n$", change), change
    watch.send_signal(signal.SIGTERM)
    rest, err = watch.communicate(timeout=TIMEOUT)
    assert watch.returncode == 143 and err == "", (watch.returncode, err)
    health = rest.splitlines()
    assert len(health) == 3, rest
    assert re.match(r"^reads answered \d+, refused 0, failed 0, retried 0$", health[0]), health
    assert health[1] == "bad CRC 0, other units' frames 0, noise bytes 0, late replies 0", health
    assert re.match(r"^reply time min [\d.]+ ms, median [\d.]+ ms, max [\d.]+ ms$", health[2]), health
    c.no_lock_left()

    result = c.run(["watch", "COM1:", "--interval", "0", "--count", "3"], sim)
    check(result, 0, err="", what="watch --count 3")
    assert len(result.stdout.splitlines()) == 1 + 3, result.stdout
    assert re.search(r"^reads answered 9,", result.stdout, re.M), result.stdout

    sim.say("fault silent")
    result = c.run(["watch", "COM1:", "--interval", "0", "--count", "2"], sim)
    check(result, 1, what="watch of a silent module")
    assert re.match(r"^dimodule: \S+ unit 1: no reply at 9600 baud\n$", result.stderr), result.stderr
    assert re.search(r"^reads answered 0, refused 0, failed 2, retried 2$", result.stdout, re.M), result.stdout
    assert "reply time: no replies" in result.stdout, result.stdout
    c.no_lock_left()


# ---- find -----------------------------------------------------------------

def requests_logged(sim):
    """The requests the simulator heard (at its rate or not): their bytes."""
    frames = []
    for line in sim.log_lines():
        m = re.search(r" rx ((?:[0-9a-f]{2} ?)+)", line)
        if m:
            frames.append(m.group(1).split())
    return frames


def case_find_two_units(c):
    """Units 3 and 200 at 19200 baud: find reports exactly those, with their channel count, and
    the simulator heard nothing but reads of the present inputs (function 02 at address 0)."""
    sim = c.sim("--unit", "3", "--unit", "200", "--baud", "19200", "--channels", "12")
    wait = ["--wait", "100"] if sim.emulated() else []
    result = c.run(["find", "COM1:", *wait], sim, timeout=300)
    check(result, 0, out="address 3 baud 19200 channels 12\naddress 200 baud 19200 channels 12\n", err="",
          what="find")
    frames = requests_logged(sim)
    assert frames, "the simulator logged no request"
    for frame in frames:
        assert frame[1:4] == ["02", "00", "00"], "a request other than a read: %s" % " ".join(frame)
    # 9600 and 19200 were searched, and the search stopped there.
    units = {int(frame[0], 16) for frame in frames}
    assert units == set(range(1, 248)), sorted(set(range(1, 248)) - units)

    result = c.run(["find", "COM1:", "-b", "19200", "-a", "190-210", "--json", *wait], sim)
    check(result, 0, err="", what="find --json")
    assert [json.loads(line) for line in result.stdout.splitlines()] == [
        {"port": "COM1:", "address": 200, "baud": 19200, "channels": 12}], result.stdout
    c.no_lock_left()


def case_find_silent(c):
    """A silent line: find tries every rate and address it was given, reports none on stdout,
    says so on stderr and ends with 1."""
    sim = c.sim("--fault", "silent")
    result = c.run(["find", "COM1:", "-a", "1-40", "-b", "9600,57600"], sim)
    check(result, 1, out="",
          err="dimodule: no module answered on COM1: at 9600, 57600 baud, addresses 1-40\n", what="find")
    # Each address once per rate, and the first once more to listen for the last one's late reply.
    assert len(requests_logged(sim)) == 2 * (40 + 1), len(requests_logged(sim))

    # A unit that answers every read with an exception is there, with its reason.
    sim.say("fault exception:1")
    result = c.run(["find", "COM1:", "-a", "1-2", "-b", "9600"], sim)
    check(result, 0, out="address 1 baud 9600 channels unknown (unit 1: exception 1 (illegal function))\n", err="",
          what="find of a unit that refuses")
    c.no_lock_left()


class Skip(Exception):
    """The case cannot run here; exit 77, which ctest counts as skipped."""


def case_find_slow_module(c):
    """Modules that answer later than the search's window (40 ms against about 31 at 9600 baud)
    show in the next address's window as another unit's frame; the unit before is asked again
    with the default window, so both are found, the last address's too."""
    sim = c.sim("--unit", "2", "--unit", "3", "--fault", "late:40")
    if sim.emulated():
        # Under an emulator every reply is late by the emulation too, by more than one window.
        raise Skip("under emulation the replies' lateness is the emulator's, not the fault's")
    result = c.run(["find", "COM1:", "-b", "9600", "-a", "1-3"], sim)
    check(result, 0, out="address 2 baud 9600 channels 16\naddress 3 baud 9600 channels 16\n", err="",
          what="find of slow modules")
    c.no_lock_left()


def case_find_interrupted(c):
    """Ctrl-C ends a search with 130, the port closed."""
    sim = c.sim("--fault", "silent")
    search = c.start(["find", "COM1:"], sim)
    deadline = time.monotonic() + TIMEOUT
    while len(requests_logged(sim)) < 3:
        assert time.monotonic() < deadline, "find sent no requests"
        time.sleep(0.02)
    search.send_signal(signal.SIGINT)
    out, err = search.communicate(timeout=TIMEOUT)
    assert search.returncode == 130 and out == "" and err == "", (search.returncode, out, err)
    c.no_lock_left()


def case_from_command_line(doc, cases, *options):
    """The command line's options and the case it names (a function
    case_NAME among `cases`), or None after saying that no such case exists."""
    parser = argparse.ArgumentParser(description=doc.split("\n")[0])
    for option in ("--dimodule", "--sim") + options:
        parser.add_argument(option, required=True)
    parser.add_argument("case")
    args = parser.parse_args()
    test = cases.get("case_" + args.case)
    if test is None:
        print("no case %r" % args.case, file=sys.stderr)
        return args, None
    return args, test


def main():
    args, test = case_from_command_line(__doc__, globals(), "--release")
    if test is None:
        return 2
    c = Case(args)
    try:
        test(c)
    except Skip as why:
        print("skipped: %s" % why)
        return 77
    finally:
        c.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())

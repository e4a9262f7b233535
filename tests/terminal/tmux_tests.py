#!/usr/bin/env python3
"""The program in a real terminal.

tmux runs build/bin/orvane in a shell, on a server of the test's own
(-L socket), against dimodule-sim on a pseudo-terminal and the real I/O
library; send-keys types, capture-pane reads the screen.  Every wait polls
the screen for what it expects, with a time limit; nothing sleeps a fixed
time.  What a test starts (the tmux server, the simulator, Xvfb) it stops
by pid.  The shell has no DISPLAY unless a case gives it one.

The command-line cases run orvane and orvane-x11 without a terminal; the
window-choice cases start an Xvfb of their own and look for the dialog's
X window with xdotool.

    tmux_tests.py --orvane PATH --orvane-x11 PATH --probe PATH --sim PATH-OF-SIM-LAUNCH
                  --missing-dialog PATH --no-resources PATH --release VERSION
                  [--xvfb PATH --xdotool PATH [--lsan-suppressions PATH]] CASE
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unicodedata

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from screen_wait import wait_for_screen  # noqa: E402

TIMEOUT = 20.0
COLUMNS, ROWS = 80, 24


def cells(line):
    """A captured line as terminal cells: a wide character takes two."""
    out = []
    for ch in line:
        out.append(ch)
        if unicodedata.east_asian_width(ch) in ("W", "F"):
            out.append("")
    return out


def at(screen, row, col, text):
    """Whether `text` starts at cell (row, col) of the screen, 0-based."""
    if row >= len(screen):
        return False
    line = cells(screen[row])
    want = cells(text)
    return "".join(line[col:col + len(want)]) == "".join(want)


class Pane:
    """One tmux server with one window, running a shell."""

    def __init__(self, name, columns=COLUMNS, rows=ROWS):
        self.socket = "orvane-%s-%d" % (name, os.getpid())
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        env.pop("TMUX", None)
        env.pop("DISPLAY", None)
        self.env = env
        self.tmux("new-session", "-d", "-x", str(columns), "-y", str(rows), "env PS1='$ ' sh")
        self.server = int(self.tmux("display-message", "-p", "#{pid}").strip())

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", *args], env=self.env,
                              capture_output=True, text=True, check=True).stdout

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "0", *keys)

    def type(self, text):
        self.tmux("send-keys", "-t", "0", "-l", text)

    def click(self, col, row):
        """A left click on cell (col, row), 0-based, as an xterm SGR mouse report."""
        self.type("\x1b[<0;%d;%dM" % (col + 1, row + 1))
        self.type("\x1b[<0;%d;%dm" % (col + 1, row + 1))

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "0").split("\n")

    def flag(self, name):
        return self.tmux("display-message", "-p", "-t", "0", "#{%s}" % name).strip()

    def wait(self, check, what, timeout=TIMEOUT):
        return wait_for_screen(self.screen, check, what, timeout)

    def wait_text(self, text, timeout=TIMEOUT):
        return self.wait(lambda s: any(text in line for line in s), repr(text), timeout)

    def wait_at(self, row, col, text, timeout=TIMEOUT):
        return self.wait(lambda s: at(s, row, col, text), "%r at row %d, column %d" % (text, row, col), timeout)

    def close(self):
        try:
            os.kill(self.server, signal.SIGTERM)
        except ProcessLookupError:
            pass


class Simulator:
    """dimodule-sim on a pseudo-terminal, through sim-launch (--sim names it): its first line names
    the line, each stdin command is answered, and the simulator ends with sim-launch's stdin."""

    def __init__(self, path, *args):
        self.process = subprocess.Popen([path, "--unit", "1", "--channels", "16", *args], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.line = self.process.stdout.readline().strip()
        assert self.line.startswith("/dev/"), "the simulator said %r" % self.line

    def say(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().strip()

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=TIMEOUT)


# Where the dialog's texts go on an 80 x 24 terminal: the window fills it,
# its client area starts at row 2, column 1.  (row, column, text), 0-based.
TEMPLATE_TEXTS = [
    (4, 5, "Step 1\uff1aSelect com port and"),
    (7, 5, "DI channel"),
    (4, 45, "Step 2\uff1apress button to read"),
    (5, 45, "data"),
    (9, 5, "Com Port"),
    (12, 5, "Baud rate"),
    (16, 4, "Address"),
    (19, 5, "Total DI"),
    (20, 5, "Channels"),
    (8, 40, "DI Value(HEX)"),
    (11, 39, "DI High latch"),
    (12, 39, "value(HEX)"),
    (15, 39, "DI low latch"),
    (16, 39, "value(HEX)"),
]
# The fields: where their text starts (an edit box keeps a margin column).
FIELD = {"port": (9, 17), "address": (16, 16), "baud": (12, 16), "channels": (20, 16),
         "value": (9, 57), "high": (12, 57), "low": (15, 57)}
BUTTON_ROW = 19


class Run:
    """The program (or the probe) running in a pane."""

    def __init__(self, pane, program, env=()):
        self.pane = pane
        self.pidfile = tempfile.mktemp(prefix="orvane-pid-")
        settings = " ".join("%s='%s'" % kv for kv in env)
        pane.type("%s sh -c 'echo $$ > %s; exec %s'" % (settings, self.pidfile, program))
        pane.keys("Enter")
        pane.wait(lambda s: "Orvane" in s[0] and s[0].rstrip().endswith("OK"), "the dialog's caption bar")
        with open(self.pidfile) as f:
            self.pid = int(f.read())
        os.unlink(self.pidfile)

    def wait_exit(self):
        """Waits for the process to end; the shell then tells its status."""
        deadline = time.monotonic() + TIMEOUT
        while os.path.exists("/proc/%d" % self.pid):
            assert time.monotonic() < deadline, "the program did not end"
            time.sleep(0.02)
        self.pane.type("echo ORVANE-EXIT=$?")
        self.pane.keys("Enter")
        pattern = re.compile(r"ORVANE-EXIT=(\d+)")
        screen = self.pane.wait(lambda s: any(pattern.fullmatch(l.strip()) for l in s), "the program's status")
        return int(next(pattern.fullmatch(l.strip()).group(1) for l in screen if pattern.fullmatch(l.strip())))


def fill(pane, fields):
    """Types into the four settings fields, the focus starting on Com Port
    and Tab moving in template order; ends with the focus on Total DI
    Channels."""
    order = ["port", "address", "baud", "channels"]
    for i, name in enumerate(order):
        if name in fields:
            text = fields[name]
            pane.type(text)
            row, col = FIELD[name]
            # A text wider than its field has scrolled: its end shows.
            pane.wait(lambda s: text[-5:] in "".join(cells(s[row])[col:]), "%r in the %s field" % (text, name))
        if i + 1 < len(order):
            pane.keys("Tab")


# From Total DI Channels: the three result boxes, then Read DI.
TO_READ_DI = ["Tab"] * 4


def assert_terminal_usable(pane):
    assert pane.flag("alternate_on") == "0", "still on the alternate screen"
    assert pane.flag("mouse_any_flag") == "0", "mouse reporting still on"
    assert pane.flag("cursor_flag") == "1", "the cursor is still hidden"
    pane.type("echo USABLE-$((40+2))")
    pane.keys("Enter")
    pane.wait(lambda s: any(l.strip() == "USABLE-42" for l in s), "the shell's answer")


# ---- the cases ----------------------------------------------------------

def case_dialog_texts(a, pane):
    run = Run(pane, a.orvane)
    screen = pane.screen()
    for row, col, text in TEMPLATE_TEXTS:
        assert at(screen, row, col, text), "%r not at row %d, column %d:\n%s" % (text, row, col, "\n".join(screen))
    buttons = "".join(cells(screen[BUTTON_ROW]))
    assert "Read DI" in buttons and "Clear DI latch" in buttons, buttons
    assert buttons.index("Read DI") < buttons.index("Clear DI latch")
    assert buttons.index("Read DI") > FIELD["channels"][1] + 10
    # Every field starts empty.
    for name, (row, col) in FIELD.items():
        assert "".join(cells(screen[row])[col:col + 5]).strip() == "", name
    pane.keys("Escape")
    assert run.wait_exit() == 0


def case_port_list(a, pane):
    run = Run(pane, a.orvane)
    row, col = FIELD["port"]
    # Enter picks the highlighted item, the first one when nothing moved.
    pane.keys("F4")
    pane.wait_at(row + 2, col + 1, "COM1:")
    pane.keys("Enter")
    pane.wait_at(row, col, "COM1:")
    pane.keys("F4")
    # The list opens below the box, framed: its items start a column further in.
    for i, port in enumerate(["COM1:", "COM2:", "COM3:", "COM4:", "COM5:"]):
        pane.wait_at(row + 2 + i, col + 1, port)
    pane.keys("Down")
    pane.wait_at(row, col, "COM2:")  # the field follows the highlight
    pane.keys("Down")
    pane.wait_at(row, col, "COM3:")
    pane.keys("Enter")
    pane.wait(lambda s: not at(s, row + 2, col + 1, "COM1:"), "the list to close")
    pane.wait_at(row, col, "COM3:")
    # Esc closes the list and leaves the text as it was.
    pane.keys("M-Down")
    pane.wait_at(row + 2, col + 1, "COM1:")
    pane.keys("Down")
    pane.wait_at(row, col, "COM4:")
    pane.keys("Escape")
    pane.wait(lambda s: not at(s, row + 2, col + 1, "COM1:") and at(s, row, col, "COM3:"), "COM3: back, list closed")
    # Up and Down on the closed box pick the neighbours; typing edits.
    pane.keys("Up")
    pane.wait_at(row, col, "COM2:")
    pane.keys("End", "BSpace", "BSpace", "7")
    pane.wait_at(row, col, "COM7 ")
    pane.keys("Escape")
    assert run.wait_exit() == 0


def case_down_from_empty(a, pane):
    # Down in the empty Com Port box picks the first port; so does Enter on
    # a list opened from an empty box, even after another port was there.
    run = Run(pane, a.orvane)
    row, col = FIELD["port"]
    pane.keys("Down")
    pane.wait_at(row, col, "COM1:")
    pane.keys("Down", "Down")
    pane.wait_at(row, col, "COM3:")
    pane.keys("End", *["BSpace"] * 5)
    pane.wait_at(row, col, "     ")
    pane.keys("F4")
    pane.wait_at(row + 2, col + 1, "COM1:")
    pane.keys("Enter")
    pane.wait(lambda s: at(s, row, col, "COM1:") and not at(s, row + 2, col + 1, "COM1:"), "COM1: picked")
    pane.keys("Escape")
    assert run.wait_exit() == 0


def case_read_di(a, pane):
    sim = Simulator(a.sim, "--inputs", "0x00ff")
    try:
        sim.say("inputs 0x0f0f")  # rises 0x0f00, falls 0x00f0
        run = Run(pane, a.orvane, [("TOLV_COM1", sim.line)])
        fill(pane, {"port": "COM1:", "address": "1", "baud": "9600", "channels": "16"})
        pane.keys(*TO_READ_DI, "Enter")
        pane.wait_at(*FIELD["value"], "0xf0f ")
        pane.wait_at(*FIELD["high"], "0xf00 ")
        pane.wait_at(*FIELD["low"], "0xf0 ")
        pane.keys("Escape")
        assert run.wait_exit() == 0
    finally:
        sim.close()


def case_silent_module(a, pane):
    sim = Simulator(a.sim, "--fault", "silent")
    try:
        run = Run(pane, a.orvane, [("TOLV_COM1", sim.line)])
        fill(pane, {"port": "COM1:", "address": "1", "baud": "9600", "channels": "16"})
        pane.keys(*TO_READ_DI, "Enter")
        screen = pane.wait_text("Read DI error")
        # The box: its caption bar reads "Orvane", above its frame.
        text_row = next(i for i, l in enumerate(screen) if "Read DI error" in l)
        top = max(i for i in range(text_row) if "\u250c" in screen[i])
        assert "Orvane" in screen[top - 1], "\n".join(screen)
        assert "OK" in "".join(screen[text_row + 1:text_row + 6]), "\n".join(screen)
        pane.keys("Enter")
        pane.wait(lambda s: not any("Read DI error" in l for l in s), "the box to go")
        for name in ("value", "high", "low"):
            assert "".join(cells(pane.screen()[FIELD[name][0]])[FIELD[name][1]:][:4]).strip() == "", name
        pane.keys("Escape")
        assert run.wait_exit() == 0
    finally:
        sim.close()


def bottom_line(screen):
    """The dialog's bottom frame line, which carries the status line."""
    frames = [l for l in screen if l.startswith("\u2514") and l.rstrip().endswith("\u2518")]
    return frames[-1] if frames else ""


def case_busy_drops_typed_ahead(a, pane):
    # While Read DI waits on a silent module the frame shows the busy mark;
    # an Enter typed meanwhile is dropped, so the error box stays up until
    # it is answered.
    sim = Simulator(a.sim, "--fault", "silent")
    try:
        run = Run(pane, a.orvane, [("TOLV_COM1", sim.line)])
        fill(pane, {"port": "COM1:", "address": "1", "baud": "9600", "channels": "16"})
        pane.keys(*TO_READ_DI, "Enter")
        pane.wait(lambda s: "Working..." in bottom_line(s), "the busy mark")
        pane.keys("Enter")
        pane.wait_text("Read DI error")
        # The dropped Enter would have closed the box at once; it stays.
        until = time.monotonic() + 0.5
        while time.monotonic() < until:
            assert any("Read DI error" in l for l in pane.screen()), "the box went without an answer"
            time.sleep(0.02)
        pane.keys("Enter")
        pane.wait(lambda s: not any("Read DI error" in l for l in s) and "Working..." not in bottom_line(s),
                  "the box and the busy mark to go")
        pane.keys("Escape")
        assert run.wait_exit() == 0
    finally:
        sim.close()


def case_status_reason(a, pane):
    # The library's reason for a failure shows on the status line below
    # the dialog while its box is up, and stays after it.
    library = a.library or os.path.join(os.path.dirname(a.orvane), "..", "lib", "libtolvsdk.so")
    symbols = subprocess.run(["nm", "-D", "--defined-only", library], capture_output=True, text=True).stdout
    if "tolv_GetLastReason" not in symbols:
        print("skipped: the I/O library has no tolv_GetLastReason")
        sys.exit(77)
    sim = Simulator(a.sim, "--fault", "silent")
    try:
        run = Run(pane, a.orvane, [("TOLV_COM1", sim.line)])
        fill(pane, {"port": "COM1:", "address": "1", "baud": "9600", "channels": "16"})
        pane.keys(*TO_READ_DI, "Enter")
        pane.wait(lambda s: any("Read DI error" in l for l in s) and "no reply" in bottom_line(s),
                  "the box and the reason")
        assert "unit 1: no reply at 9600 baud" in bottom_line(pane.screen()), bottom_line(pane.screen())
        pane.keys("Enter")
        pane.wait(lambda s: not any("Read DI error" in l for l in s), "the box to go")
        assert "unit 1: no reply" in bottom_line(pane.screen())
        pane.keys("Escape")
        assert run.wait_exit() == 0
    finally:
        sim.close()


def case_box_without_reason(a, pane):
    # The probe's Clear DI latch shows a box with no I/O behind it, so no
    # reason: the busy mark still goes when the box comes up, and an Escape
    # typed with the Enter that answers the box is the operator's (it
    # cancels the dialog) rather than dropped as typed blind.
    run = Run(pane, a.probe)
    pane.keys(*(["Tab"] * 4))  # to DI Value (1004), the box's text
    pane.type("no reason")
    pane.wait_at(*FIELD["value"], "no reason")
    pane.keys(*(["Tab"] * 4), "Enter")  # Clear DI latch
    screen = pane.wait(lambda s: any("Probe" in l for l in s), "the box")
    assert "Working..." not in bottom_line(screen), bottom_line(screen)
    pane.keys("Enter", "Escape")
    assert run.wait_exit() == 1, "the Escape after the box did not cancel the dialog"


def case_clear_latch(a, pane):
    sim = Simulator(a.sim, "--inputs", "0x00ff")
    try:
        sim.say("inputs 0x0f0f")
        run = Run(pane, a.orvane, [("TOLV_COM1", sim.line)])
        fill(pane, {"port": "COM1:", "address": "1", "baud": "9600", "channels": "16"})
        pane.keys(*TO_READ_DI, "Enter")
        pane.wait_at(*FIELD["high"], "0xf00 ")
        pane.keys("Tab", "Enter")  # Clear DI latch
        pane.wait_at(*FIELD["high"], "0    ")
        pane.wait_at(*FIELD["low"], "0    ")
        pane.wait_at(*FIELD["value"], "0xf0f ")
        pane.keys("Escape")
        assert run.wait_exit() == 0
    finally:
        sim.close()


def case_escape(a, pane):
    run = Run(pane, a.orvane)
    started = time.monotonic()
    pane.keys("Escape")
    assert run.wait_exit() == 0
    assert time.monotonic() - started < 1.0, "Esc took %.2fs" % (time.monotonic() - started)
    assert_terminal_usable(pane)


def case_ctrl_c(a, pane):
    # In a message box Ctrl-C closes the box; in the dialog it cancels it,
    # as Esc does, with the terminal given back.
    run = Run(pane, a.orvane)
    fill(pane, {"port": "COM4:"})
    pane.keys("Tab", *TO_READ_DI, "Enter")
    pane.wait_text("Open Port Error")
    pane.keys("C-c")
    pane.wait(lambda s: not any("Open Port Error" in l for l in s), "the box to go")
    pane.wait_at(*FIELD["port"], "COM4:")
    pane.keys("C-c")
    assert run.wait_exit() == 0
    assert_terminal_usable(pane)


def process_state(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


def case_ctrl_z_suspends(a, pane):
    # Ctrl-Z stops the program with the terminal given back, as job control
    # expects; fg brings the dialog back, drawn anew with what it held.
    # Ctrl-\\ is a key in the raw terminal and neither stops nor ends it.
    run = Run(pane, a.orvane)
    pane.type("COM2:")
    pane.wait_at(*FIELD["port"], "COM2:")
    pane.keys("C-\\")
    pane.keys("C-z")
    pane.wait(lambda s: pane.flag("alternate_on") == "0" and any("Stopped" in l for l in s), "the job stopped")
    assert process_state(run.pid) == "T", process_state(run.pid)
    assert pane.flag("cursor_flag") == "1" and pane.flag("mouse_any_flag") == "0"
    pane.type("fg")
    pane.keys("Enter")
    pane.wait(lambda s: at(s, FIELD["port"][0], FIELD["port"][1], "COM2:") and s[0].rstrip().endswith("OK"),
              "the dialog back")
    assert pane.flag("alternate_on") == "1"
    pane.type("7")
    pane.wait_at(*FIELD["port"], "COM2:7")
    pane.keys("Escape")
    assert run.wait_exit() == 0
    assert_terminal_usable(pane)


def case_editing_keys(a, pane):
    # The line-editing keys in a field, Shift-Tab back to it, and Space on
    # a button.
    run = Run(pane, a.orvane)
    row, col = FIELD["port"]
    pane.type("COM12")
    pane.wait_at(row, col, "COM12")
    pane.keys("Home", "Delete")
    pane.wait_at(row, col, "OM12 ")
    pane.keys("End", "Left", "BSpace")
    pane.wait_at(row, col, "OM2 ")
    pane.keys("Right", "Home", "Right", "Insert")  # overwrite from here on
    pane.type("Z")
    pane.wait_at(row, col, "OZ2 ")
    pane.keys("Insert", "Tab", "BTab", "End")
    pane.type("9")
    pane.wait_at(row, col, "OZ29 ")
    # No such port: Read DI, pressed with Space, fails to open it.
    pane.keys("Tab", "Tab", "Tab", *TO_READ_DI, "Space")
    pane.wait_text("Open Port Error")
    pane.keys("Enter")
    pane.wait(lambda s: not any("Open Port Error" in l for l in s), "the box to go")
    pane.keys("Escape")
    assert run.wait_exit() == 0


def case_caption_ok(a, pane):
    run = Run(pane, a.orvane)
    line = pane.screen()[0]
    pane.click(line.rindex("OK"), 0)
    assert run.wait_exit() == 0
    assert_terminal_usable(pane)


def signal_case(signum):
    def case(a, pane):
        run = Run(pane, a.orvane)
        os.kill(run.pid, signum)
        code = run.wait_exit()
        # A sanitizer build reports a crash signal and exits in its own way.
        assert code == 128 + signum or (signum == signal.SIGSEGV and code != 0), code
        assert_terminal_usable(pane)
    return case


def case_mouse(a, pane):
    run = Run(pane, a.orvane)
    row, col = FIELD["port"]
    screen = pane.screen()
    arrow = "".join(cells(screen[row])).index("\u25bc")
    pane.click(arrow, row)
    pane.wait_at(row + 2 + 3, col + 1, "COM4:")
    pane.click(col + 2, row + 2 + 3)  # COM4:
    pane.wait_at(row, col, "COM4:")
    # A click in a field focuses it: typing goes there.
    pane.click(FIELD["baud"][1] + 2, FIELD["baud"][0])
    pane.type("4800")
    pane.wait_at(*FIELD["baud"], "4800")
    # A click on a button presses it: no module on this COM4:, so the open fails.
    buttons = "".join(cells(pane.screen()[BUTTON_ROW]))
    pane.click(buttons.index("Read DI") + 2, BUTTON_ROW)
    pane.wait_text("Open Port Error")
    pane.keys("Escape")
    pane.wait(lambda s: not any("Open Port Error" in l for l in s), "the box to go")
    pane.keys("Escape")
    assert run.wait_exit() == 0


def wait_file(path, until, what):
    """The bytes of `path` once `until` holds for them."""
    deadline = time.monotonic() + TIMEOUT
    while True:
        data = b""
        if os.path.exists(path):
            with open(path, "rb") as f:
                data = f.read()
        if until(data):
            return data
        assert time.monotonic() < deadline, "waited %.0fs for %s" % (TIMEOUT, what)
        time.sleep(0.02)


def case_no_answerback(a, pane):
    """The start asks the terminal for no answerback: no ENQ (0x05) among the
    bytes the program writes, so it cannot wait for a reply that most
    terminals never send."""
    out = tempfile.mktemp(prefix="orvane-output-")
    pane.tmux("pipe-pane", "-O", "-t", "0", "cat > '%s'" % out)
    try:
        run = Run(pane, a.orvane)
        pane.keys("Escape")
        assert run.wait_exit() == 0
        written = wait_file(out, lambda d: b"ORVANE-EXIT=" in d, "the program's output to be piped out")
        pane.tmux("pipe-pane", "-t", "0")
        assert b"\x1b[?1049h" in written, "the capture missed the start: %r" % written[:200]
        assert b"\x05" not in written, "ENQ written: %r" % written[max(0, written.index(b"\x05") - 40):][:80]
    finally:
        if os.path.exists(out):
            os.unlink(out)


# What tmux tells of the terminal's modes; each is as it was once the
# program has ended.
TERMINAL_MODES = ("alternate_on", "cursor_flag", "keypad_flag", "keypad_cursor_flag", "insert_flag", "wrap_flag",
                  "origin_flag", "mouse_any_flag", "mouse_all_flag", "mouse_button_flag", "mouse_standard_flag",
                  "mouse_sgr_flag", "mouse_utf8_flag")


def case_restored_after_start(a, pane):
    """Started and closed with Esc, the program leaves the terminal as it
    found it: its settings (stty -g) and every mode tmux tracks."""
    settings = tempfile.mktemp(prefix="orvane-stty-")

    def stty():
        pane.type("stty -g > '%s'" % settings)
        pane.keys("Enter")
        saved = wait_file(settings, lambda d: d.endswith(b"\n"), "stty -g")
        os.unlink(settings)
        return saved

    try:
        modes = {m: pane.flag(m) for m in TERMINAL_MODES}
        before = stty()
        run = Run(pane, a.orvane)
        assert pane.flag("alternate_on") == "1", "the dialog is not on the alternate screen"
        pane.keys("Escape")
        assert run.wait_exit() == 0
        changed = {m: (modes[m], pane.flag(m)) for m in TERMINAL_MODES if pane.flag(m) != modes[m]}
        assert not changed, "modes changed (before, after): %s" % changed
        assert stty() == before, "the terminal's settings changed"
    finally:
        if os.path.exists(settings):
            os.unlink(settings)


def case_click_then_key(a, pane):
    # A click and the keys right after it, read together: the keys go to
    # the control the click focused, not to the one that had the focus.
    run = Run(pane, a.orvane)
    for name, text in (("baud", "4800"), ("address", "7")):
        row, col = FIELD[name]
        pane.type("\x1b[<0;%d;%dM\x1b[<0;%d;%dm%s" % (col + 3, row + 1, col + 3, row + 1, text))
        pane.wait_at(row, col, text + " ")
    assert "".join(cells(pane.screen()[FIELD["port"][0]])[FIELD["port"][1]:][:5]).strip() == ""
    pane.keys("Escape")
    assert run.wait_exit() == 0


def case_resize(a, pane):
    run = Run(pane, a.orvane)
    pane.tmux("resize-window", "-t", "0", "-x", "60", "-y", "20")
    # The terminal redraws row by row: wait until the notice is all it shows.
    notice = "Terminal too small: needs 79x24, has 60x20"
    pane.wait(lambda s: [l.strip() for l in s if l.strip()] == [notice], "%r alone on the screen" % notice)
    pane.tmux("resize-window", "-t", "0", "-x", "100", "-y", "30")
    # Centred again: (100 - 79) / 2 columns and (30 - 24) / 2 rows in.
    pane.wait_at(3 + 9, 10 + 5, "Com Port")
    pane.keys("Escape")
    assert run.wait_exit() == 0


def case_plain_locale(a, pane):
    # In the C locale the terminal has no form for the full-width colon of
    # the instructions: a plain ':' stands in for it.
    run = Run(pane, a.orvane, [("LANG", "C"), ("LC_ALL", "C")])
    screen = pane.screen()
    for row, col, text in [(4, 5, "Step 1:Select com port and"), (4, 45, "Step 2:press button to read")]:
        assert at(screen, row, col, text), "%r not at row %d, column %d:\n%s" % (text, row, col, "\n".join(screen))
    pane.keys("Escape")
    assert run.wait_exit() == 0


def case_text_round_trip(a, pane):
    out = tempfile.mktemp(prefix="orvane-probe-")
    try:
        run = Run(pane, a.probe, [("ORVANE_PROBE_OUT", out)])
        texts = {"port": "C\u00d6M\u2460:", "address": "\u00e9\u20ac\u4e2d", "baud": "\u03a9 9600",
                 "channels": "a" * 30 + "z"}
        fill(pane, texts)
        # Past its width the field scrolls: the end shows, the text stays whole.
        pane.keys("Tab")
        pane.type("\u0416\u00fc")  # into DI Value (1004)
        pane.wait_at(*FIELD["value"], "\u0416\u00fc")
        # Read DI copies the core's 1004 into 1005: the program's change shows.
        pane.keys("Tab", "Tab", "Tab", "Enter")
        pane.wait_at(*FIELD["high"], "\u0416\u00fc")
        pane.click(pane.screen()[0].rindex("OK"), 0)
        assert run.wait_exit() == 0
        with open(out, encoding="utf-8") as f:
            lines = f.read().split("\n")
        assert lines[:8] == ["1", texts["port"], texts["address"], texts["baud"], texts["channels"],
                             "\u0416\u00fc", "\u0416\u00fc", ""], lines
    finally:
        if os.path.exists(out):
            os.unlink(out)


# ---- the command line and the choice of window system -------------------

def run_plain(program, args, env=None):
    """The program without a terminal: standard input from /dev/null,
    output to pipes.  Its exit status, standard output and standard error."""
    environment = dict(os.environ)
    environment.pop("DISPLAY", None)
    environment.update(env or {})
    done = subprocess.run([program, *args], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          env=environment, timeout=TIMEOUT)
    return done.returncode, done.stdout, done.stderr


def case_command_line(a, pane):
    # A copy of orvane-x11 with its I/O library but no lib/orvane/x11.so
    # beside it: the window system is not installed.
    lonely = tempfile.mkdtemp(prefix="orvane-bin-")
    os.mkdir(os.path.join(lonely, "bin"))
    os.mkdir(os.path.join(lonely, "lib"))
    built_lib = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(a.orvane_x11))), "lib")
    for name in os.listdir(built_lib):
        if name.startswith("libtolvsdk.so"):
            os.symlink(os.path.join(built_lib, name), os.path.join(lonely, "lib", name))
    alone = shutil.copy(a.orvane_x11, os.path.join(lonely, "bin"))
    # A user's ports file, and one with a malformed line, for --ports.
    ports = os.path.join(lonely, "config", "tolvsdk", "ports")
    bad_ports = os.path.join(lonely, "bad", "tolvsdk", "ports")
    for path, text in [(ports, "# hall 3\nCOM3: socket://ds-hall3:4001\nCOM12: /dev/ttyUSB1\n"),
                       (bad_ports, "COM3: socket://ds-hall3:4001\nCOM4 /dev/ttyUSB4\n")]:
        os.makedirs(os.path.dirname(path))
        with open(path, "w") as f:
            f.write(text)
        # Whatever the umask: a ports file that others may write is refused.
        for made in (path, os.path.dirname(path), os.path.dirname(os.path.dirname(path))):
            os.chmod(made, 0o644 if made == path else 0o755)
    mapped = {"XDG_CONFIG_HOME": os.path.join(lonely, "config"),
              "TOLV_SYSTEM_PORTS": os.path.join(lonely, "no-system-ports"), "TOLV_COM4": "modbus-tcp://[::1]"}
    badly_mapped = dict(mapped, XDG_CONFIG_HOME=os.path.join(lonely, "bad"))
    the_map = ("COM3:   socket://ds-hall3:4001  %s:2\n" % ports +
               "COM4:   modbus-tcp://[::1]      TOLV_COM4\n" +
               "COM12:  /dev/ttyUSB1            %s:3\n" % ports +
               "Any other COMn: is /dev/ttyS(n-1).\n")
    usage = "Usage: "
    # (program, arguments, environment, exit status, standard output starts
    # with, a word of the one line on standard error, or None for no line)
    cases = [
        (a.orvane, ["--help"], {}, 0, usage + "orvane [--terminal | --x11]", None),
        (a.orvane, ["--version"], {}, 0, "orvane %s\n" % a.release, None),
        (a.orvane_x11, ["--help"], {}, 0, usage + "orvane-x11", None),
        (a.orvane_x11, ["--version"], {}, 0, "orvane-x11 %s\n" % a.release, None),
        (a.orvane, ["--ports"], mapped, 0, the_map, None),
        (a.orvane_x11, ["--ports"], mapped, 0, the_map, None),
        (a.orvane, ["--ports"], badly_mapped, 1, "", bad_ports + ":2: bad line \"COM4 /dev/ttyUSB4\""),
        (a.orvane, ["--bogus"], {}, 2, "", "unknown option '--bogus'"),
        (a.orvane, ["COM1:"], {}, 2, "", "unexpected argument 'COM1:'"),
        (a.orvane, ["--terminal", "--x11"], {}, 2, "", "--terminal and --x11 exclude each other"),
        (a.orvane_x11, ["--terminal"], {}, 2, "", "unknown option '--terminal'"),
        (a.orvane, [], {}, 3, "", "no terminal"),
        (a.orvane, ["--terminal"], {"DISPLAY": ":0"}, 3, "", "no terminal"),
        (a.orvane, ["--x11"], {}, 4, "", "DISPLAY is not set"),
        (a.orvane_x11, [], {"DISPLAY": "unix:/nonexistent"}, 4, "", "cannot open the X display"),
        (alone, [], {"DISPLAY": ":0"}, 5, "", "the X11 window system is not installed"),
    ]
    try:
        for program, args, env, status, out, err in cases:
            what = "%s %s %s" % (os.path.basename(program), " ".join(args), env)
            code, stdout, stderr = run_plain(program, args, env)
            assert code == status, "%s: exit %d, not %d; stderr %r" % (what, code, status, stderr)
            assert stdout.startswith(out) and (out or stdout == ""), "%s: stdout %r" % (what, stdout)
            if err is None:
                assert stderr == "", "%s: stderr %r" % (what, stderr)
            else:
                name = os.path.basename(program)
                assert stderr.count("\n") == 1 and stderr.startswith(name + ": ") and err in stderr, \
                    "%s: stderr %r" % (what, stderr)
    finally:
        shutil.rmtree(lonely)


def case_core_failure(a, pane):
    """A fault of the core is the process's: a line and exit 1, not exit 0."""
    code, stdout, stderr = run_plain(a.no_resources, [])
    assert code == 1 and stdout == "", (code, stdout)
    assert stderr == "orvane: cannot read the program's resources: no resources linked\n", stderr
    # With resources but without the dialog, in a terminal, so that the
    # window system opens and the failure comes from the dialog manager.
    pane.type("%s 2>&1; echo ORVANE-EXIT=$?" % a.missing_dialog)
    pane.keys("Enter")
    pane.wait_text("orvane: dialog 999: no such dialog in the program's resources")
    pane.wait(lambda s: any(l.strip() == "ORVANE-EXIT=1" for l in s), "exit status 1")


class XServer:
    """An Xvfb of the test's own; it names its display on a pipe.

    -noreset: by default an X server resets whenever its last client
    disconnects, and the reset drops every connection still in its setup.
    The xdotool searches that look for the window connect and disconnect
    while the program opens its own connection, so without it the program
    now and then found its display closed ("cannot open the X display")."""

    def __init__(self, path):
        read, write = os.pipe()
        self.process = subprocess.Popen([path, "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten",
                                         "tcp", "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        assert number, "Xvfb named no display"
        self.display = ":" + number

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=TIMEOUT)


def dialog_windows(a, display):
    """The X windows named like the dialog."""
    found = subprocess.run([a.xdotool, "search", "--onlyvisible", "--name", "^Orvane$"],
                           env=dict(os.environ, DISPLAY=display), capture_output=True, text=True)
    return found.stdout.split()


def wait_window(a, display, process):
    deadline = time.monotonic() + TIMEOUT
    while not dialog_windows(a, display):
        assert process.poll() is None, "the program ended (%d) without a window: %r" % (
            process.returncode, process.stderr.read().decode(errors="replace") if process.stderr else "")
        assert time.monotonic() < deadline, "no X window came up"
        time.sleep(0.05)
    return dialog_windows(a, display)[0]


def case_window_choice(a, pane):
    """With a display, orvane opens the X window (and needs no terminal for
    it); --x11 asks for it; --terminal, or no display, keeps to the terminal."""
    server = XServer(a.xvfb)
    # The shipped X11 module has no test probe: asked for, it writes nothing.
    probe = tempfile.mktemp(prefix="orvane-probe-")
    try:
        for args in ([], ["--x11"]):
            environment = dict(os.environ, DISPLAY=server.display, ORVANE_X11_PROBE=probe)
            if a.lsan_suppressions:
                environment["LSAN_OPTIONS"] = "suppressions=%s:print_suppressions=0" % a.lsan_suppressions
            process = subprocess.Popen([a.orvane, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, env=environment)
            try:
                window = wait_window(a, server.display, process)
                subprocess.run([a.xdotool, "windowfocus", "--sync", window, "key", "Escape"], env=environment, check=True)
                assert process.wait(timeout=TIMEOUT) == 0, "orvane %s ended with %d" % (args, process.returncode)
                assert not os.path.exists(probe), "the shipped module wrote the test probe"
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()
        # The terminal, though the display is there.
        run = Run(pane, a.orvane + " --terminal", [("DISPLAY", server.display)])
        assert not dialog_windows(a, server.display), "an X window came up for --terminal"
        pane.keys("Escape")
        assert run.wait_exit() == 0
        # No display (the shell has none): the terminal.
        run = Run(pane, a.orvane)
        pane.keys("Escape")
        assert run.wait_exit() == 0
        # A display that cannot be opened: the terminal still.
        run = Run(pane, a.orvane, [("DISPLAY", "unix:/nonexistent")])
        pane.keys("Escape")
        assert run.wait_exit() == 0
    finally:
        server.close()
        if os.path.exists(probe):
            os.unlink(probe)


CASES = {
    "command_line": case_command_line,
    "core_failure": case_core_failure,
    "window_choice": case_window_choice,
    "dialog_texts": case_dialog_texts,
    "port_list": case_port_list,
    "down_from_empty": case_down_from_empty,
    "read_di": case_read_di,
    "silent_module": case_silent_module,
    "busy_drops_typed_ahead": case_busy_drops_typed_ahead,
    "status_reason": case_status_reason,
    "box_without_reason": case_box_without_reason,
    "clear_latch": case_clear_latch,
    "escape": case_escape,
    "ctrl_c": case_ctrl_c,
    "ctrl_z_suspends": case_ctrl_z_suspends,
    "editing_keys": case_editing_keys,
    "caption_ok": case_caption_ok,
    "sigint": signal_case(signal.SIGINT),
    "sigterm": signal_case(signal.SIGTERM),
    "sighup": signal_case(signal.SIGHUP),
    "sigsegv": signal_case(signal.SIGSEGV),
    "mouse": case_mouse,
    "no_answerback": case_no_answerback,
    "restored_after_start": case_restored_after_start,
    "click_then_key": case_click_then_key,
    "resize": case_resize,
    "plain_locale": case_plain_locale,
    "text_round_trip": case_text_round_trip,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--orvane", required=True)
    # Only the cases of the command line, the core's failures and the
    # choice of window system need these.
    parser.add_argument("--orvane-x11")
    parser.add_argument("--probe", required=True)
    parser.add_argument("--sim", required=True, help="sim-launch, which starts dimodule-sim")
    parser.add_argument("--release")
    # The I/O library orvane loads, when not bin/../lib/libtolvsdk.so (an installed package's).
    parser.add_argument("--library")
    parser.add_argument("--missing-dialog")
    parser.add_argument("--no-resources")
    parser.add_argument("--xvfb")
    parser.add_argument("--xdotool")
    parser.add_argument("--lsan-suppressions")
    parser.add_argument("case", choices=sorted(CASES))
    a = parser.parse_args()
    needs = {"command_line": ("orvane_x11", "release"), "core_failure": ("missing_dialog", "no_resources"),
             "window_choice": ("xvfb", "xdotool")}
    missing = [name for name in needs.get(a.case, ()) if not getattr(a, name)]
    if missing:
        parser.error("%s needs --%s" % (a.case, " --".join(n.replace("_", "-") for n in missing)))
    pane = Pane(a.case)
    try:
        CASES[a.case](a, pane)
    finally:
        pane.close()
    print("1 passed, 0 failed")


if __name__ == "__main__":
    sys.exit(main())

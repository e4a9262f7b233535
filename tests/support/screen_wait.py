"""Waiting for a terminal's screen to show what a test expects.

The tmux tests of the dialog (tests/terminal) and of dimodule (tests/cli)
read the screen with capture-pane and poll it for what they expect, with a
time limit; nothing sleeps a fixed time.
"""
import time


def wait_for_screen(read_screen, check, what, timeout):
    """The screen (a list of lines) once check(screen) holds; AssertionError
    naming `what` and showing the screen when `timeout` seconds pass first."""
    deadline = time.monotonic() + timeout
    while True:
        screen = read_screen()
        if check(screen):
            return screen
        if time.monotonic() > deadline:
            raise AssertionError("waited %.0fs for %s; the screen:\n%s" % (timeout, what, "\n".join(screen)))
        time.sleep(0.02)

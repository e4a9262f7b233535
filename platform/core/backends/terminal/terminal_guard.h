// terminal_guard.h - the terminal is given back on every way out.
//
// FINAL CUT takes the terminal (raw input, the alternate screen, mouse
// reporting, a hidden cursor) and gives it back when its application
// object is destroyed.  Every other way out goes through RestoreTerminal():
// SIGINT, SIGTERM, SIGHUP, SIGQUIT, a crash signal (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT) and exit() called while a dialog is up.  It puts
// back the terminal settings saved before FINAL CUT started and, while the
// screen is still FINAL CUT's, switches mouse reporting off, shows the
// cursor and leaves the alternate screen.  A signal then takes its former
// course, so the process still ends with it.
#ifndef TERMINAL_TERMINAL_GUARD_H
#define TERMINAL_TERMINAL_GUARD_H

namespace terminal {

// Saves the terminal settings and the signals' dispositions; call before
// FINAL CUT takes the terminal.
void SaveTerminal();

// Installs the signal handlers (after FINAL CUT installed its own, which
// these replace) and marks the screen as taken.
void GuardTerminal();

// FINAL CUT gave the screen back: RestoreTerminal() then only puts back the
// settings.
void ScreenReleased();

// Puts the terminal back.  Safe inside a signal handler; safe to repeat.
void RestoreTerminal();

// Ctrl-Z: gives the terminal back and stops the process as SIGTSTP does
// (the shell's job control takes over); once continued (fg), takes the
// terminal again as FINAL CUT had it - its settings, the alternate screen,
// the keypad and mouse modes, the cursor hidden when `cursorHidden`.  The
// caller redraws.
void SuspendTerminal(bool cursorHidden);

}  // namespace terminal

#endif  // TERMINAL_TERMINAL_GUARD_H

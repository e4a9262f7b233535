// finalcut_workarounds.h - every place where this window system does not
// go through FINAL CUT's (libfinal 0.8) public interface, with the reason.
//
// The rest of the window system uses FINAL CUT as it is meant to be used:
// its application object and widgets, its start options (session.cpp: only
// the program's name is passed, so none of FINAL CUT's own command-line
// options is taken), the terminal type the environment gives it ($TERM),
// and its public keyboard settings and hooks (FKeyboard's key-press
// timeout, read blocking time and press command).  Two things it offers no
// way to do:
//
//   1. Start without asking the terminal for its answerback.  FINAL CUT's
//      terminal detection writes ENQ (0x05) and then waits 150 ms for an
//      answerback message that almost no terminal sends; on libfinal 0.8
//      neither --no-terminal-detection, nor FStartOptions'
//      terminal_detection, nor FTermDetection::setTerminalDetection(false)
//      or FTerm::setTermType() before the application is made skips it
//      (each tried: ENQ is still written).  Only a terminal type it takes
//      for a plain ANSI terminal (TERM=ansi) skips the detection, and that
//      gives up what the operator's terminal can do.  The one terminal
//      FINAL CUT tells by its answerback, PuTTY, it tells by its secondary
//      device attributes too, which the detection asks for next.  So finalcut_workarounds.cpp defines
//      finalcut::FTermDetection::getAnswerbackMsg() in the program, in place
//      of the library's: no ENQ, no wait.  That works only because the
//      shared libfinal calls the function through its symbol table; the
//      build refuses a static libfinal (a second definition there), and
//      the tmux test `no_answerback` fails when the program writes ENQ -
//      which a libfinal built with -Bsymbolic-functions, without semantic
//      interposition or with LTO would bring back.
//
//   2. Give the terminal back inside a signal handler, and take it again
//      after Ctrl-Z.  FINAL CUT restores the terminal only when its
//      application object is destroyed, which a signal handler cannot do
//      (it allocates, locks and writes through streams), and has no
//      suspend and resume.  terminal_guard.cpp therefore writes the modes
//      itself with write(2), async-signal-safe: the sequences below are the
//      DEC private modes and ECMA-48 controls FINAL CUT sets at start for
//      the xterm-like terminals this program runs in (xterm, tmux, screen,
//      VTE; the Linux console ignores the ones it lacks).  The tmux tests
//      check that the terminal is left as it was found: after a normal end
//      (`restored_after_start`, `escape`), after each signal (`sigint`,
//      `sigterm`, `sighup`, `sigsegv`) and across Ctrl-Z (`ctrl_z_suspends`).
#ifndef TERMINAL_FINALCUT_WORKAROUNDS_H
#define TERMINAL_FINALCUT_WORKAROUNDS_H

#include <string_view>

namespace terminal {

// Mouse reporting off (every mode FINAL CUT may have asked for), mintty's
// application Esc off, attributes reset, cursor shown, normal screen back.
extern const std::string_view kGiveBackScreen;

// What FINAL CUT asks of the terminal when it starts: the cursor's place
// saved (it goes back there at the end), the alternate screen, the keypad's
// application mode, mouse reporting on.
extern const std::string_view kTakeScreen;

// The cursor hidden, as FINAL CUT hides it while a dialog is up.
extern const std::string_view kHideCursor;

}  // namespace terminal

#endif  // TERMINAL_FINALCUT_WORKAROUNDS_H

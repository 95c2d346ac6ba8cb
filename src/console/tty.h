#pragma once

#include <signal.h>
#include <termios.h>

// The terminal's modes and the signals that concern it. This is the one
// place with process-wide state, because signal handlers can reach nothing
// else: the handlers only set flags and wake the key wait, except where the
// program ends or stops by the signal, which first gives the terminal back
// its modes, using only calls that are safe inside a handler.
namespace console::tty {

// The modes the program runs the terminal in: keys arrive one by one and
// unechoed, with no CR/NL translation and no XON/XOFF; output goes out
// exactly as sent; only the interrupt character still makes a signal (the
// break key), so the quit and suspend characters arrive as bytes.
termios RawModes(const termios& found);

// Takes over the signals for the terminal on `fd`, whose modes on arrival
// were `found`: SIGINT (the break key), SIGWINCH and SIGCONT set flags;
// SIGTSTP gives the terminal back and stops; SIGTERM, SIGHUP, SIGQUIT,
// SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU and the crash signals give it back and
// end the program by the same signal; SIGXFSZ is ignored, so a write past
// the file-size limit fails instead. False when the wake-up pipe cannot be
// made.
bool Install(int fd, const termios& found);
// Gives the signals back to what they did before Install.
void Uninstall();

// Puts the terminal in the modes wanted and marks it as needing a restore.
bool EnterRawMode(const termios& raw);
// Gives the terminal back its colours, cursor, autowrap and modes, if it is
// not given back yet. Safe inside a signal handler.
void RestoreTerminal();

bool BreakRequested();
// True once for each resize (and each continue after a stop) since the
// last call.
bool TakeResized();
bool TakeContinued();

// Readable when a signal arrived; the key wait polls it with the terminal.
int WakeFd();
void DrainWake();

// Holds off the signals that touch the terminal while the modes change, so
// a handler never sees them half changed.
class SignalBlock {
 public:
  SignalBlock();
  ~SignalBlock();
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace console::tty

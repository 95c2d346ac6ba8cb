#pragma once

#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>

// The terminal's modes and the signals that concern it. This is the one
// place with process-wide state, because signal handlers can reach nothing
// else: the handlers only set flags and wake the key wait, except where the
// program ends or stops by the signal, which first gives the terminal back
// its modes, using only calls that are safe inside a handler.
namespace console::tty {

// The modes the program runs the terminal in: keys arrive one by one and
// unechoed, with no CR/NL translation and no XON/XOFF; output goes out
// exactly as sent; only the interrupt character still makes a signal, and it
// is Ctrl-C (the break key) whatever it was on arrival, so the quit and
// suspend characters, and a Backspace that was the interrupt character,
// arrive as bytes. The break flushes neither input nor output.
termios RawModes(const termios& found);

// Takes over the signals for the terminal on `fd`, whose modes on arrival
// were `found`: SIGINT (the break key), SIGWINCH and SIGCONT set flags;
// SIGTSTP, SIGTTIN and SIGTTOU give the terminal back and stop, or, when the
// program runs in the background, stop with no change of the modes tried
// there (a stop that comes while the modes change waits for the change to
// end); every other signal that would
// end the program gives the terminal back first and then ends it by the
// same signal, except SIGXFSZ, which is ignored so that a write past the
// file-size limit fails instead. A signal that ends or stops the program
// and was ignored on arrival (as nohup ignores SIGHUP) stays ignored; the
// break key is taken whatever. False, with errno set, when the wake-up pipe
// cannot be made.
bool Install(int fd, const termios& found);
// Gives the signals back to what they did before Install.
void Uninstall();

// Puts the terminal in the modes wanted and marks it as needing a restore.
bool EnterRawMode(const termios& raw);
// Called before anything is sent to the terminal: from then on a restore
// also puts back the colours, the cursor and autowrap, which only a frame
// changes.
void MarkSent();
// One attempt to write a frame's bytes, as write(2) does; -1 with ECANCELED,
// and nothing written, once the program was continued after a stop since
// the last TakeContinued (the frame is to be made again for the terminal as
// it is now). A stop that comes during the attempt, or just before it, is
// continued only into the foreground: in the background the program stops
// again (unless an ending signal waits), so the frame never reaches the
// shell's screen.
ssize_t WriteFrame(int fd, const char* data, std::size_t size);
// Gives the terminal back its modes, and its colours, cursor and autowrap
// if anything was sent, unless it is given back already. Blocks until the
// terminal takes those bytes; a signal handler makes a bounded attempt.
void RestoreTerminal();

bool BreakRequested();
// True once for each resize (and each continue after a stop) since the
// last call.
bool TakeResized();
bool TakeContinued();

// Readable when a signal arrived; the key wait polls it with the terminal.
int WakeFd();
void DrainWake();

// Holds off every signal the handlers take (all but the job-control
// signals of a background terminal, SIGTTIN and SIGTTOU, which must still
// stop a program that is not in the foreground), so that no handler sees
// the modes half changed or the restore flag out of step with them. A
// SIGTTIN or SIGTTOU from outside that comes meanwhile in the foreground
// stops the program once the block ends.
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

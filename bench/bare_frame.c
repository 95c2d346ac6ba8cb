/* The least a program does to put the editor's start screen on the
 * controlling terminal: open it, put it in raw mode, send the frame in one
 * write. The benchmark times its start-up beside the editor's, on the same
 * frame byte for byte; then it waits for a key and gives the terminal back.
 * Plain C and the C library only, so it is the floor for start-up and
 * memory. */
#define _POSIX_C_SOURCE 200809L

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

/* The editor's first frame: autowrap off, cursor hidden, colours reset,
 * screen erased, the three start lines in yellow, blue and green, cursor
 * shown below them. */
static const char kFrame[] =
    "\033[?7l\033[?25l\033[m\033[H\033[2J"
    "\033[11;34H\033[93mOrrindale\n"
    "\033[30G\033[34mPlayer Editor v1.0\n"
    "\033[23G\033[32mEvery change is written at once.\n\r"
    "\033[?25h";

static const char kRestore[] = "\033[m\033[?25h\033[?7h";

static int WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n <= 0) return -1;
    data += n;
    size -= (size_t)n;
  }
  return 0;
}

int main(void) {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 1;
  struct termios found;
  if (tcgetattr(fd, &found) != 0) return 1;
  struct termios raw = found;
  raw.c_iflag &= (tcflag_t) ~(ICRNL | IXON);
  raw.c_oflag &= (tcflag_t)~OPOST;
  raw.c_lflag &= (tcflag_t) ~(ECHO | ICANON | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return 1;

  int status = WriteAll(fd, kFrame, sizeof kFrame - 1) == 0 ? 0 : 1;
  char key;
  if (status == 0 && read(fd, &key, 1) != 1) status = 1;

  WriteAll(fd, kRestore, sizeof kRestore - 1);
  tcsetattr(fd, TCSANOW, &found);
  close(fd);
  return status;
}

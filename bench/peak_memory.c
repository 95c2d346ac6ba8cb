/* peak_memory OUT PROGRAM [ARGUMENT]...
 *
 * Runs PROGRAM with the standard input, output and error it is given, waits
 * for it, writes its peak resident memory in kilobytes (what the kernel
 * keeps as ru_maxrss) to the file OUT, and exits with its status. A program
 * that ends at once has no /proc entry left to read its peak from; and one
 * started straight from a large process (the benchmark) would be charged
 * that process's peak, which the kernel carries over an exec. From this
 * small one, forked, it is charged no more than this one's own. */

#include <stdio.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fputs("usage: peak_memory OUT PROGRAM [ARGUMENT]...\n", stderr);
    return 2;
  }
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) return 2;
  FILE* out = fopen(argv[1], "w");
  if (out == NULL) return 2;
  fprintf(out, "%ld\n", usage.ru_maxrss);
  if (fclose(out) != 0) return 2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

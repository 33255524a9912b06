/* The floor the door's start-up and answers are measured against: a door in a few lines of C
 * that does the least a door can do. Started as the door is (its arguments, its line: standard
 * I/O or the socket named by --socket=N), it sends a first screen like the door's, answers each
 * read of the caller's keys by sending them back in one write (an echo), and ends when the
 * caller hangs up. bench/versus_null.py builds it with the system's C compiler and links it as
 * C programs usually are: dynamically, against libc only. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  static const char screen[] =
      "\r\n\r\nWelcome!  Before we begin, please pick a display mode:\r\n\r\n"
      "  [1] ANSI colour\r\n  [2] plain text\r\n\r\nYour choice: ";
  int fd = 1;
  char buf[256];
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--socket=", 9) == 0) fd = atoi(argv[i] + 9);
  }
  if (write(fd, screen, sizeof screen - 1) < 0) return 1;
  for (;;) {
    ssize_t n = read(fd == 1 ? 0 : fd, buf, sizeof buf);
    if (n <= 0 || write(fd, buf, (size_t)n) != n) return 0;
  }
}

/* The floor the door's start-up and answers are measured against: a door in a few lines of C
 * that does the least a door can do. Started as the door is (its arguments, its line: standard
 * I/O or the socket named by --socket=N), it sends a first screen like the door's, answers each
 * read of the caller's keys in one write, and ends when the caller hangs up. The answer is the
 * bytes read (an echo), or, when the environment names a file of answer sizes in
 * NULL_DOOR_ANSWERS (one decimal number a line), that many bytes for the n-th read, in turn:
 * an answer as long as the door's own to the same key. bench/versus_null.py builds it with the
 * system's C compiler and links it as C programs usually are: dynamically, against libc only. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kMaxAnswers = 4096, kMaxAnswer = 65536 };

static size_t sizes[kMaxAnswers];
static char answer[kMaxAnswer];

/* The sizes listed in the file `path`; how many, 0 when there are none. */
static size_t read_sizes(const char* path) {
  FILE* f = fopen(path, "r");
  size_t n = 0;
  unsigned long v;
  if (!f) return 0;
  while (n < kMaxAnswers && fscanf(f, "%lu", &v) == 1) sizes[n++] = v < kMaxAnswer ? v : kMaxAnswer;
  fclose(f);
  return n;
}

int main(int argc, char** argv) {
  static const char screen[] =
      "\r\n\r\nWelcome!  Before we begin, please pick a display mode:\r\n\r\n"
      "  [1] ANSI colour\r\n  [2] plain text\r\n\r\nYour choice: ";
  int fd = 1;
  char buf[256];
  const char* path = getenv("NULL_DOOR_ANSWERS");
  size_t answers = path ? read_sizes(path) : 0, next = 0;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--socket=", 9) == 0) fd = atoi(argv[i] + 9);
  }
  for (size_t i = 0; i < kMaxAnswer; ++i) answer[i] = (i % 80 == 79) ? '\n' : (char)('A' + i % 26);
  if (write(fd, screen, sizeof screen - 1) < 0) return 1;
  for (;;) {
    ssize_t n = read(fd == 1 ? 0 : fd, buf, sizeof buf);
    if (n <= 0) return 0;
    if (answers == 0) {
      if (write(fd, buf, (size_t)n) != n) return 0;
    } else {
      size_t size = sizes[next++ % answers];
      if (write(fd, answer, size) != (ssize_t)size) return 0;
    }
  }
}

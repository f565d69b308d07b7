// The console on POSIX: standard input and output, and SIGINT for Ctrl+C.
// Ctrl+C is installed to restart what it interrupts, so a write blocked on a
// full pipe or a slow terminal carries on and no byte of the output is lost
// (the C library drops a buffer whose write fails). Standard input is read
// through a buffer of our own instead, whose wait for more input watches a
// pipe that every Ctrl+C writes to, so only that wait ends early. Standard
// output that is no terminal goes through a stream of our own, which sees
// a write that fails.
#include <fcntl.h>
#include <stdio_ext.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/interrupt_ending.h"
#include "platform/platform.h"

namespace qm4::platform {

namespace {

bool (*gInterruptHandler)() = nullptr;
void (*gBeforeEnd)() = nullptr;
std::atomic<void (*)()> gMidiSilencer{nullptr};
std::atomic<bool> gEndingDone{false};
std::atomic<unsigned> gInterrupts{0};
// The signal the process ends by, once one came that ends it.
std::atomic<int> gEndingSignal{0};
// The signals that end the process after the ending: Ctrl+C when its
// handler does not take it, and always the request to terminate and the
// hang-up of the terminal.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
// The terminal's modes as the process found them, given back when a signal
// ends it (the line editor may have it reading key by key then).
termios gTerminalModes{};
bool gTerminalSaved = false;
// Wakes the thread that ends the process on an unhandled Ctrl+C.
int gEndPipe[2] = {-1, -1};
// Gets a byte at every Ctrl+C, so a wait for input sees it whichever thread
// the signal was delivered to.
int gWakePipe[2] = {-1, -1};

// What standard input has delivered and nobody has read yet. Only the
// thread that runs the interpreter reads it.
//
// Input is shared with the programs this process starts and with whoever
// reads it after us, so no byte may vanish in our buffer: from a file, the
// bytes read ahead are given back by moving the file's offset back before a
// program starts and at the end; from a pipe, which cannot take bytes back,
// input is read one byte at a time, as shells read it. A terminal delivers
// what was typed and is read in full.
enum class Reading { Unknown, Buffered, Seekable, ByteWise };
struct Input {
  char bytes[4096];
  size_t at = 0, end = 0;
  bool ended = false;  // the end of input was seen, and not forgotten since
  Reading reading = Reading::Unknown;
  size_t waiting = 0;  // bytes a pipe holds beyond those read
};
Input gInput;

void giveBackAtEnd() { giveBackInput(); }

// How standard input is read, decided at its first read.
size_t readSize() {
  if (gInput.reading == Reading::Unknown) {
    if (isatty(STDIN_FILENO)) {
      gInput.reading = Reading::Buffered;
    } else if (lseek(STDIN_FILENO, 0, SEEK_CUR) >= 0) {
      gInput.reading = Reading::Seekable;
      std::atexit(giveBackAtEnd);
    } else {
      gInput.reading = Reading::ByteWise;
    }
  }
  return gInput.reading == Reading::ByteWise ? 1 : sizeof gInput.bytes;
}

enum class Fill { Got, Interrupted, End };

// The first failed write on standard output: its error, and who is told.
std::atomic<int> gOutputError{0};
void (*gOnOutputFailure)() = nullptr;

// Writes the buffer of standard output whole, through interruptions and
// short writes. After a write fails nothing more is written: the bytes are
// taken as written, so the C library keeps no buffer it would retry.
ssize_t writeOutput(void*, const char* data, size_t size) {
  size_t done = 0;
  while (done < size && gOutputError.load(std::memory_order_relaxed) == 0) {
    ssize_t n = write(STDOUT_FILENO, data + done, size - done);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // An output left non-blocking by whoever shares it: wait until it drains.
      pollfd out{STDOUT_FILENO, POLLOUT, 0};
      poll(&out, 1, -1);
      continue;
    }
    int expected = 0;
    if (gOutputError.compare_exchange_strong(expected, n < 0 ? errno : EIO) && gOnOutputFailure)
      gOnOutputFailure();
  }
  return ssize_t(size);
}

// Opens /dev/null on `fd` when nothing is open there.
void occupy(int fd, int flags) {
  if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
  int opened = open("/dev/null", flags);
  if (opened >= 0 && opened != fd) {
    dup2(opened, fd);
    close(opened);
  }
}

void drainWakePipe() {
  char bytes[64];
  while (read(gWakePipe[0], bytes, sizeof bytes) > 0) {
  }
}

// Refills the empty buffer, waiting for input until it comes, the input
// ends, or a Ctrl+C arrives beyond the `seen` first ones.
Fill fillInput(unsigned seen) {
  for (;;) {
    // Bytes a pipe was seen to hold are read without waiting for them, as a
    // read of the whole buffer would have taken them: a Ctrl+C ends only a
    // wait.
    if (gInput.waiting > 0 && readSize() == 1) {
      ssize_t got = read(STDIN_FILENO, gInput.bytes, 1);
      if (got == 1) {
        --gInput.waiting;
        gInput.at = 0;
        gInput.end = 1;
        return Fill::Got;
      }
      gInput.waiting = 0;
      continue;
    }
    if (gInterrupts.load(std::memory_order_relaxed) != seen) return Fill::Interrupted;
    pollfd wait[2] = {{STDIN_FILENO, POLLIN, 0}, {gWakePipe[0], POLLIN, 0}};
    int ready = poll(wait, gWakePipe[0] >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready > 0 && wait[1].revents) drainWakePipe();
    // A failed poll falls through to the read, which says what is wrong.
    if (ready > 0 && !wait[0].revents) continue;
    ssize_t got = read(STDIN_FILENO, gInput.bytes, readSize());
    if (got > 0 && readSize() == 1) {
      int held = 0;
      if (ioctl(STDIN_FILENO, FIONREAD, &held) == 0 && held > 0) gInput.waiting = size_t(held);
    }
    if (got > 0) {
      gInput.at = 0;
      gInput.end = size_t(got);
      return Fill::Got;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // The end of input, or an input that cannot be read, which ends it too.
    gInput.ended = true;
    return Fill::End;
  }
}

// What must happen before the end: the caller's work, then the MIDI device
// is silenced. It runs on a thread of its own and gets a limited time.
void runEnding() {
  if (gBeforeEnd) gBeforeEnd();
  if (void (*silence)() = gMidiSilencer.load()) silence();
  gEndingDone.store(true);
}

// Ends the process as an unhandled Ctrl+C does, after the ending above and
// after writing out what the program printed so far: standard output may
// hold text in its buffer (a file or a pipe is written in blocks). The
// signal handler cannot flush it safely, so it wakes this thread, which
// never runs the handler itself. The buffer's lock is taken with a time
// limit: a writer stuck on a full pipe must not keep the process alive. The
// lock stays held, so nothing is printed between the flush and the end.
void endOnInterrupt() {
  char byte;
  while (read(gEndPipe[0], &byte, 1) < 0 && errno == EINTR) {
  }
  try {
    std::thread(runEnding).detach();
    for (int waited = 0; waited < kInterruptEndingMs && !gEndingDone.load(); ++waited) usleep(1000);
  } catch (const std::system_error&) {
    // No thread to be had: the process ends without the ending.
  }
  for (int tries = 0; tries < 1000; ++tries) {
    if (ftrylockfile(stdout) == 0) {
      fflush_unlocked(stdout);
      break;
    }
    usleep(1000);
  }
  // Only a process in the terminal's foreground touches it; one in the
  // background would be stopped for trying.
  if (gTerminalSaved && tcgetpgrp(STDIN_FILENO) == getpgrp()) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    tcsetattr(STDIN_FILENO, TCSANOW, &gTerminalModes);
  }
  const int ending = gEndingSignal.load() ? gEndingSignal.load() : SIGINT;
  signal(ending, SIG_DFL);
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, ending);
  pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
  raise(ending);
}

// Wakes the thread above to end the process by `signalNumber`; the thread
// that got the signal waits there for the end. A second signal while the
// ending runs waits as well.
void endBy(int signalNumber) {
  int expected = 0;
  if (!gEndingSignal.compare_exchange_strong(expected, signalNumber)) {
    for (;;) pause();
  }
  if (gEndPipe[1] >= 0) {
    char byte = 1;
    if (write(gEndPipe[1], &byte, 1) == 1) {
      for (;;) pause();
    }
  }
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

void onEndingSignal(int signalNumber) { endBy(signalNumber); }

void onInterrupt(int signalNumber) {
  const int saved = errno;
  gInterrupts.fetch_add(1, std::memory_order_relaxed);
  if (gWakePipe[1] >= 0) {
    char byte = 1;
    // A full pipe already holds a wake-up.
    ssize_t written = write(gWakePipe[1], &byte, 1);
    (void)written;
  }
  if (gInterruptHandler && gInterruptHandler()) {
    errno = saved;
    return;
  }
  // Not handled: end as an unhandled Ctrl+C ends a process, through the
  // thread above; this thread waits for that end and goes no further.
  endBy(signalNumber);
}

}  // namespace

bool inputIsTerminal() { return isatty(STDIN_FILENO) != 0; }
bool outputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

ReadResult readLine(char* buffer, int size) {
  const unsigned seen = interruptCount();
  int length = 0;
  while (length < size - 1) {
    if (gInput.at == gInput.end) {
      if (gInput.ended) break;
      Fill got = fillInput(seen);
      if (got == Fill::End) break;
      if (got == Fill::Interrupted) {
        // The part of a line read so far is dropped with it.
        buffer[0] = 0;
        return ReadResult::Interrupted;
      }
    }
    char ch = gInput.bytes[gInput.at++];
    buffer[length++] = ch;
    if (ch == '\n') break;
  }
  buffer[length] = 0;
  return length > 0 ? ReadResult::Line : ReadResult::End;
}

int readChar() {
  if (gInput.at == gInput.end) {
    if (gInput.ended || fillInput(interruptCount()) != Fill::Got) return EOF;
  }
  return static_cast<unsigned char>(gInput.bytes[gInput.at++]);
}

void unreadChar(int ch) {
  if (ch == EOF) return;
  if (gInput.at == 0) {
    if (gInput.end == sizeof gInput.bytes) return;
    std::memmove(gInput.bytes + 1, gInput.bytes, gInput.end);
    ++gInput.end;
    gInput.at = 1;
  }
  gInput.bytes[--gInput.at] = char(ch);
}

void clearInputEnd() { gInput.ended = false; }

void giveBackInput() {
  if (gInput.reading != Reading::Seekable || gInput.at == gInput.end) return;
  if (lseek(STDIN_FILENO, -off_t(gInput.end - gInput.at), SEEK_CUR) >= 0) gInput.at = gInput.end = 0;
}

void prepareStandardStreams(void (*onOutputFailure)()) {
  // In order, so each opening takes the lowest free descriptor, its own. A
  // closed output is opened for reading only: every write to it fails.
  occupy(STDIN_FILENO, O_RDONLY);
  occupy(STDOUT_FILENO, O_RDONLY);
  occupy(STDERR_FILENO, O_WRONLY);
  gOnOutputFailure = onOutputFailure;
  if (isatty(STDOUT_FILENO)) return;
  cookie_io_functions_t functions{};
  functions.write = writeOutput;
  FILE* out = fopencookie(nullptr, "w", functions);
  if (!out) return;
  // Buffered as the C library buffers a file or a pipe, unless the stream
  // was set otherwise before we came (stdbuf -oL or -o0, say): a reader that
  // waits for each line must still get it at once.
  struct stat info {};
  size_t size = fstat(STDOUT_FILENO, &info) == 0 && info.st_blksize > 0 ? size_t(info.st_blksize) : BUFSIZ;
  int mode = __flbf(stdout) ? _IOLBF : __fbufsize(stdout) == 1 ? _IONBF : _IOFBF;
  setvbuf(out, nullptr, mode, size);
  std::fflush(stdout);
  stdout = out;
}

int outputError() { return gOutputError.load(); }

void setMidiSilencer(void (*silence)()) { gMidiSilencer.store(silence); }

void installInterruptHandler(bool (*handler)(), void (*beforeEnd)()) {
  gInterruptHandler = handler;
  gBeforeEnd = beforeEnd;
  if (!gTerminalSaved) gTerminalSaved = tcgetattr(STDIN_FILENO, &gTerminalModes) == 0;
  if (gWakePipe[0] < 0 && pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    gWakePipe[0] = gWakePipe[1] = -1;
  }
  if (gEndPipe[0] < 0 && pipe2(gEndPipe, O_CLOEXEC) == 0) {
    // The thread starts with the ending signals blocked, so no handler
    // ever runs on it.
    sigset_t interrupt, previous;
    sigemptyset(&interrupt);
    for (int ending : kEndingSignals) sigaddset(&interrupt, ending);
    pthread_sigmask(SIG_BLOCK, &interrupt, &previous);
    std::thread(endOnInterrupt).detach();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  // SIGTERM and SIGHUP end the process as an unhandled Ctrl+C does, unless
  // whoever started it ignores them.
  action.sa_handler = onEndingSignal;
  for (int ending : {SIGTERM, SIGHUP}) {
    struct sigaction before {};
    if (sigaction(ending, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(ending, &action, nullptr);
  }
}

unsigned interruptCount() { return gInterrupts.load(std::memory_order_relaxed); }

}  // namespace qm4::platform

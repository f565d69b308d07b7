// The host layer: console, line editing at a terminal, interrupts,
// processes, sleeping, watching a file for saves, memory reservation, the
// environment and files. Everything the rest of the system asks of the host
// goes through here (and through the device interfaces beside it); nothing
// here knows the interpreter, it only calls back.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qm4::platform {

// ---- Console ---------------------------------------------------------------

// Makes sure descriptors 0, 1 and 2 are open before anything else is, so no
// pipe or file takes one of them: a closed standard input reads as at its
// end, a closed standard output fails each write. Standard output that is
// no terminal is then watched for a failed write: `onOutputFailure` runs once,
// on the writing thread (which may hold the output's lock), and everything
// written later is dropped.
void prepareStandardStreams(void (*onOutputFailure)());

// The error number of the first failed write on standard output, or 0.
int outputError();

// True when standard input or output is a terminal.
bool inputIsTerminal();
bool outputIsTerminal();

enum class ReadResult { Line, Interrupted, End };

// Reads one line of standard input into `buffer` as fgets does (the newline
// kept, at most size - 1 bytes). Interrupted when Ctrl+C arrived while it
// waited; the stream is then ready to be read again.
ReadResult readLine(char* buffer, int size);

// The next character of standard input, or EOF; the same stream that
// readLine reads, so a program's input and the prompt's lines follow each
// other. `unreadChar` gives one back; `clearInputEnd` forgets an end of
// input, so a later read waits again.
int readChar();
void unreadChar(int ch);
void clearInputEnd();
// Hands what was read ahead of standard input back to it, where it can take
// it back (a file), so a program started next reads on from the first byte
// not yet used; called before every program starts and at the end.
void giveBackInput();

// Installs `handler` for Ctrl+C (SIGINT). The handler runs in signal context
// and may only store to atomics; when it returns false the process ends as
// an unhandled Ctrl+C would, with standard output flushed, after
// `beforeEnd` (when given) and the reset of the open MIDI output have run on
// a thread of their own, for half a second at most, while the interrupted
// thread is held. A wait for console input (readLine, readChar) ends; every
// other call it lands in carries on, so no output is lost. SIGTERM and
// SIGHUP end the process the same way, whatever `handler` would say; a
// terminal on standard input gets back the modes it had at the install.
void installInterruptHandler(bool (*handler)(), void (*beforeEnd)() = nullptr);

// How many Ctrl+C have arrived since the process started.
unsigned interruptCount();

// ---- Processes ---------------------------------------------------------------

// Runs a command line through the system shell and waits for it; returns
// its exit status.
int runCommand(const char* command);

// Starts a command line through the system shell without waiting for it.
void startCommand(const char* command);

// The number of this process.
int processId();

// ---- Time ----------------------------------------------------------------------

// Sleeps `milliseconds`; 0 gives up the rest of the time slice. A sleep
// ends early once `stop` (when given) is set.
void sleepMilliseconds(int milliseconds, const std::atomic<int>* stop = nullptr);

// The program's clock: what a program's sleeps wait on (aWait, the window's
// pauses, the music player's steps) and what its clock reads (`time;`, the
// delays of the GIF recordings). Real time by default; with
// QM4_CLOCK=virtual, a clock that every sleep advances at once, so a run
// records what a real-time run records in the time its work takes. Another
// host (a browser page) installs a clock of its own.
class ProgramClock {
 public:
  virtual ~ProgramClock() = default;
  // Milliseconds since a fixed moment; never goes back.
  virtual int64_t milliseconds() = 0;
  // Sleeps `milliseconds` (0 gives up the rest of the time slice), ending
  // early once `stopped(context)` is true; a real clock looks every few ms.
  virtual void sleep(int64_t milliseconds, bool (*stopped)(const void*), const void* context) = 0;
  // True when a sleep takes no real time; nobody can press keys then.
  virtual bool isVirtual() const = 0;
};

// The clock QM4_CLOCK names ("real", the default, or "virtual"), chosen on
// the first call; another value gets one line on standard error and the real
// clock. After setProgramClock, that one (nullptr: back to QM4_CLOCK's).
ProgramClock& programClock();
void setProgramClock(ProgramClock* clock);
// The host's own clock, which programClock() gives when none is installed
// (each host defines it: on POSIX the one QM4_CLOCK names).
ProgramClock& hostClock();

// The program's sleeps on programClock(): sleepMilliseconds's `stop`, and
// sleepWhile's state that must keep `whileValue`.
void programSleep(int milliseconds, const std::atomic<int>* stop = nullptr);
void programSleepWhile(int64_t milliseconds, const std::atomic<uint8_t>& state, uint8_t whileValue);

// Takes `lock` if it can be had within `milliseconds`; false when not. It
// tries in steps of a millisecond, so a thread that holds the lock forever
// (one held by the Ctrl+C handler) costs the caller no more than the wait.
bool lockWithin(std::mutex& lock, int milliseconds);

// ---- Memory --------------------------------------------------------------------

// Reserves address space that is not yet usable; nullptr when it cannot.
void* reserveAddressSpace(uint64_t bytes);
// Makes `bytes` bytes at `at` (inside a reservation) readable and writable.
bool commitMemory(void* at, uint64_t bytes);
void releaseAddressSpace(void* at, uint64_t bytes);

// ---- Environment and files -------------------------------------------------------

// The current directory, or "" when it cannot be read.
std::string currentDirectory();

// True when something exists at `path`.
bool fileExists(const std::string& path);

// True, after one line on standard output saying so, when the host has no
// files to give at `path`: in the browser a page has only its own program's
// file, so any other is refused there. Never true on the other hosts.
bool fileRefused(const char* path);

// How writeFileFresh makes its file.
struct FreshFile {
  unsigned mode = 0666;     // the new file's mode, less the umask
  bool keepLink = false;    // a symbolic link at the path stays one; the file it names is replaced
  bool durable = false;     // the bytes reach the disk before the file takes the path's place
};

// Every file QM4 writes is made here: a temporary of a unique name beside
// the path is created exclusively (never through a link), filled, closed and
// renamed over the path, so a reader sees the old file or the whole new one,
// and a link at the path is replaced, not written through. `fill` writes the
// content into `file`, or by the name `temporary` (a program writing it);
// false from it, or any failure, removes the temporary and leaves the path
// as it was. `error` (when given) then says why.
bool writeFileFresh(const std::string& path,
                    const std::function<bool(std::FILE* file, const std::string& temporary)>& fill,
                    std::string* error, const FreshFile& how = {});
bool writeFileFresh(const std::string& path, std::string_view bytes, std::string* error,
                    const FreshFile& how = {});

// Creates a file that must not exist yet (a link there counts as a file) and
// opens it for writing; nullptr when it cannot, with `exists` telling whether
// the name was taken.
FILE* createNewFile(const std::string& path, bool* exists);

// Watches a file for saves, through its folder, so that a save that writes
// a new file and renames it over the old one is seen as well. A folder that
// is removed (or moved away) is waited for until one of its name is there
// again; a current folder removed and made again is entered again, so a
// relative path names the new file.
class FileWatch {
 public:
  explicit FileWatch(const std::string& path);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;
  bool watching() const { return fd_ >= 0; }

  enum class Event {
    Saved,        // the file was written, created or renamed into place
    FolderGone,   // the folder went away; the next wait waits for it to return
    Unwatchable,  // the folder cannot be watched
  };
  // Blocks until the file is written, created or renamed into place (a
  // folder that came back holding the file counts as that), then until
  // nothing more happened to it for `quietMs`, at most `longestMs` after
  // the first change.
  Event waitForSave(int quietMs, int longestMs);

 private:
  bool drain();
  bool rewatch();
  int fd_ = -1;
  int wd_ = -1;  // the folder's watch, -1 while the folder is gone
  uint64_t folderIdentity_ = 0;  // which folder the watch is on
  std::string name_, folder_, path_, cwd_;
};

// A file opened to be read to its end. A folder does not open; a FIFO or a
// pipe is waited on in steps, so Ctrl+C ends a wait for a writer or for
// bytes (the file then opens not at all, or ends there).
class InputFile {
 public:
  explicit InputFile(const char* path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  bool opened() const { return fd_ >= 0; }
  // Reads up to `size` bytes, fewer only at the end, on a read error
  // (`failed` then set) or on Ctrl+C.
  size_t read(char* buffer, size_t size, bool* failed);

 private:
  bool ready();
  int fd_ = -1;
  bool waits_ = false;  // no regular file: each read waits in steps
  unsigned interrupts_ = 0;
};

// True when `path` names a directory.
bool isDirectory(const char* path);

// The names in directory `path` ("" is the current one), "." and ".."
// left out, each directory's name followed by "/"; sorted. Empty when it
// cannot be read.
std::vector<std::string> directoryEntries(const std::string& path);

// True when standard input and standard output are both terminals.
bool consoleIsTerminal();

// $HOME, or "" when it is not set.
std::string homeDirectory();

// What one read of the line editor gave.
enum class LineRead {
  Line,         // a line, without its line feed
  Interrupted,  // Ctrl+C: the line typed so far is dropped
  End,          // Ctrl+D on an empty line, or the end of input
};

// One candidate of a completion: the text that replaces the word before the
// cursor, and whether a blank follows it when it is the only candidate.
struct Completion {
  std::string text;
  bool blankAfter = true;
};
// Gives the candidates for the text `before` the cursor, setting
// `wordStart` to where in it the word they replace begins.
using Completer = std::function<std::vector<Completion>(const std::string& before, size_t& wordStart)>;

// Line editing at a terminal: editing keys, a history recalled with the
// arrow keys and tab completion through `completer`. The history lives in
// `historyPath` (none when empty) as plain text, one entry per line, created
// with mode 0600, at most `historyLimit` entries; each remembered line is
// appended at once, so a crash loses nothing.
class LineEditor {
 public:
  LineEditor(const std::string& historyPath, size_t historyLimit, Completer completer);
  ~LineEditor();
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  // Shows `prompt` and reads one line.
  LineRead read(const std::string& prompt, std::string& line);
  // Adds a line to the history unless it is empty or repeats the last entry.
  void remember(const std::string& line);

  struct State;

 private:
  std::unique_ptr<State> s_;
};
// The signal that ended a command whose status runCommand returned, or 0
// when it ended by itself.
int endingSignal(int status);

// The short name of a signal ("SIGFPE"), or nullptr for one without a name here.
const char* signalName(int signalNumber);

// True when an executable `name` lies in a directory of the search path.
bool findProgram(const char* name);

// Starts the program `argv[0]` with the arguments `argv` directly, with no
// shell between (a name without "/" looked up on the search path), Ctrl+C
// and the other signals at their defaults and none blocked; its process
// number, or -1 with one line on standard error when it cannot be started.
int startProgram(const std::vector<std::string>& argv);

// Waits for a program startProgram started and returns its wait status
// (endingSignal reads it). Ctrl+C reaches the program, not the waiting
// process, as with a command run through the shell.
int waitProgram(int process);

// startProgram then waitProgram; -1 when it could not be started.
int runProgram(const std::vector<std::string>& argv);

// An exclusive lock on a folder, shared with every other process that takes
// it through here, held until destroyed. Taking it waits for the holder;
// Ctrl+C ends the wait and held() is false then (a folder that cannot be
// locked counts as held).
class FolderLock {
 public:
  explicit FolderLock(const char* path);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// A new folder "PREFIX" followed by six characters, readable and writable
// by its owner only; its path, or "" when it cannot be made.
std::string makeTemporaryFolder(const std::string& prefix);

// Removes the files directly inside `path`, then the folder itself.
void removeTemporaryFolder(const std::string& path);

// Moves `from` onto `to` in one step: a file or link at `to` is replaced,
// never written through. False when it cannot.
bool renameFile(const std::string& from, const std::string& to);

// Removes the file `path`, when there is one; a link is removed, not its target.
void removeFile(const std::string& path);

// The bytes of the regular file `path` (a link is not followed), at most
// `limit` of them; false when it is no regular file or cannot be read.
bool readRegularFile(const char* path, size_t limit, std::string& bytes);

// True when `path` names a readable file.
bool isFile(const char* path);

// The directory of the running executable, without a trailing "/"; empty
// when the host does not say.
std::string executableDirectory();

// Runs `body(argument)` on a new thread whose stack has `bytes` reserved
// (committed as it is used) and waits for it. False when no such thread
// can be had; nothing ran then.
bool runWithStack(void (*body)(void*), void* argument, size_t bytes);

// Reads and sets variables of the process's environment, which commands
// started later inherit. environment() gives nullptr for an unset one.
const char* environment(const char* name);
void setEnvironment(const char* name, const char* value);

}  // namespace qm4::platform

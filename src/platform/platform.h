// The host layer: console interrupts, the system command interpreter,
// sleeping, watching a file for saves, line editing at a terminal, files and
// the environment. Nothing here knows the interpreter; it only calls back.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace qm4::platform {

// Installs `handler` for Ctrl+C (SIGINT). The handler runs in signal context
// and may only store to atomics; when it returns false the process ends as
// an unhandled Ctrl+C would. Reads blocked on the console are interrupted.
void installInterruptHandler(bool (*handler)());

// How many Ctrl+C have arrived since the process started.
unsigned interruptCount();

// Runs a command line through the system shell and waits for it; returns
// its exit status.
int runCommand(const char* command);

// Starts a command line through the system shell without waiting for it.
void startCommand(const char* command);

// Watches a file for saves, through its folder, so that a save that writes
// a new file and renames it over the old one is seen as well.
class FileWatch {
 public:
  explicit FileWatch(const std::string& path);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;
  bool watching() const { return fd_ >= 0; }
  // Blocks until the file is written, created or renamed into place, then
  // until nothing more happened to it for `quietMs`, at most `longestMs`
  // after the first change. False when the folder cannot be watched.
  bool waitForSave(int quietMs, int longestMs);

 private:
  bool drain();
  int fd_ = -1;
  std::string name_;
};

// True when `path` names a directory.
bool isDirectory(const char* path);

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

// Line editing at a terminal: editing keys, a history recalled with the
// arrow keys and tab completion of `words`. The history lives in
// `historyPath` (none when empty) as plain text, one entry per line, created
// with mode 0600, at most `historyLimit` entries; each remembered line is
// appended at once, so a crash loses nothing.
class LineEditor {
 public:
  LineEditor(const std::string& historyPath, size_t historyLimit, std::vector<std::string> words);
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

// The command shell: start-up, the prompt loop and its commands, Ctrl+C.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compiler.h"
#include "platform/platform.h"

namespace qm4 {

// The state of a session, by owner: the runtime the built-ins work on, the
// program the compilations fill and the executor runs, the machine that runs
// it with its settings, the compilations' shared tables, and the shell's own
// flag. The process has one; a test makes a fresh one, or two side by side.
struct Context {
  Runtime rt;
  exec::Program program;
  exec::Machine machine{rt, program};
  compiler::Session session{machine};
  // Set once the prompt loop runs: Ctrl+C then stops the program, not the process.
  int interactive = 0;
};

}  // namespace qm4

namespace qm4::shell {

// The process entry: batch mode with a file argument, else the prompt loop.
int main(int argc, char** argv);

// qm4 --watch FILE: runs the file in batch mode and again after each save,
// until Ctrl+C. `console` is where the Ctrl+C handler finds the run's state.
int watch(const char* path, std::atomic<Context*>& console);

// Start-up steps that prepare a context: random seed, runtime record, token
// table and the constant prelude. Does not install the Ctrl+C handler.
void prepare(Context& c, int argc, char** argv);

// Carries out one input line (already without its newline) as the prompt
// loop does. Returns false for "exit". With `allowProcesses` false the
// commands that start other programs or touch files do nothing.
bool handleLine(Context& c, char* line, bool allowProcesses = true);

// True unless the line is one of the shell's commands: source text.
bool isSourceText(const char* line);

// The number of blocks a text leaves open: "{" less "}" outside literals
// and comments.
int openBlocks(std::string_view text);

// Blocks typed over several lines: a piece of source text that leaves a
// block open is kept, and the pieces after it are added until the blocks
// close (or an empty piece comes); the pieces are then compiled as one text
// named "stdin". Every other piece goes to handleLine.
class BlockContinuation {
 public:
  // With `allowProcesses` false, commands are handled as handleLine does
  // with it false.
  explicit BlockContinuation(bool allowProcesses = true) : allowProcesses_(allowProcesses) {}
  // Carries out or keeps one piece; false for "exit".
  bool feed(Context& c, std::string& piece);
  bool continuing() const { return continuing_; }
  // Drops a block being continued (Ctrl+C).
  void abandon();

 private:
  std::string pending_;
  bool continuing_ = false;
  bool allowProcesses_;
};

// One typed line, cut into the pieces of at most 9,999 characters that the
// line buffer holds, each given to `blocks`. False for "exit".
bool feedTypedLine(Context& c, BlockContinuation& blocks, std::string typed);

// What Tab completes at the prompt for the text `before` the cursor: a path
// after run, !run and new; else statement words, built-in names, the
// session's variables and, at the start of the line, the shell's commands.
// `start` is set to where the word they replace begins.
std::vector<platform::Completion> completionsFor(const Context& c, const std::string& before,
                                                 size_t& start);

// The prompt loop at a terminal: line editing, history, completion and
// blocks continued over several lines. Returns at "exit" or Ctrl+D.
void runTerminal(Context& c);

// The options of the command line, looked at before start-up: --help and
// --version print and give 0, another argument starting with "--" gives 2
// after a message; -1 when the shell goes on (no option).
int handleOptions(int argc, char** argv);
void printUsage();

// The version the shell tells.
const char* versionText();

// One line of the usage text: a name and what it does.
struct HelpLine {
  const char* name;
  const char* text;
};
// The shell commands and the environment variables, as the usage lists them.
std::vector<HelpLine> commandHelp();
std::vector<HelpLine> environmentHelp();

// The help of the prompt at a terminal: with an empty `name` one screen of
// the statement forms, the built-ins by group, the shell commands and the
// environment; else the reference and example of one built-in, device
// statement or command, from the language reference and the table of
// built-ins.
void printHelp(const std::string& name);

// qm4 --html FILE [-o PATH]: writes the web page that runs FILE; the status
// as handleOptions gives it (1 when FILE does not compile, nothing written).
int exportHtml(int argc, char** argv);

}  // namespace qm4::shell

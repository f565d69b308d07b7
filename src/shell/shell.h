// The command shell: start-up, the prompt loop and its commands, Ctrl+C,
// and the two whole-file readers.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "runtime/runtime.h"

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

// The prompt loop at a terminal: line editing, history, completion and
// blocks continued over several lines. Returns at "exit" or Ctrl+D.
void runTerminal(Context& c);

// The options of the command line, looked at before start-up: --help and
// --version print and give 0, another argument starting with "--" gives 2
// after a message; -1 when the shell goes on (no option).
int handleOptions(int argc, char** argv);
void printUsage();

// Reads a whole file for the interpreter (at most 999,999 bytes) into a
// block from malloc; nullptr after "fopen error : <path>".
char* readFile(const char* path);

// Reads a whole file through the memory interface for the native build;
// see the flag bits in loader.cpp.
char* aloadFileStr(RuntimeContext* rc, const char* path, int32_t maxLength, int32_t padding,
                   int32_t* length, int32_t flags);

}  // namespace qm4::shell

// Locations of messages: every compile message goes through compileMessage,
// which prints it on standard output and, for a text of several lines, tells
// it again as "FILE:LINE: message" on standard error, the form editors and
// terminals jump to. Run errors are told the same way after the run, through
// the table of instruction slots to source lines made while compiling.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "compiler/compiler.h"

namespace qm4::compiler {

namespace {

// The location line holds the message up to its first line break, so it
// stays one line when the message quotes source text across lines.
void tellLocation(const Compiler& c, int line, const char* message) {
  if (c.source.name.empty()) return;
  std::string shown(message);
  shown.resize(shown.find_first_of("\r\n") == std::string::npos ? shown.size()
                                                              : shown.find_first_of("\r\n"));
  std::fflush(stdout);
  if (line > 0) std::fprintf(stderr, "%s:%d: %s\n", c.source.name.c_str(), line, shown.c_str());
  else std::fprintf(stderr, "%s: %s\n", c.source.name.c_str(), shown.c_str());
}

}  // namespace

bool hasSeveralLines(const char* text) {
  for (const char* p = text; p && *p; ++p) {
    if (*p == '\n' && p[1] != 0) return true;
  }
  return false;
}

void compileMessage(Compiler& c, const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(size_t(length > 0 ? length : 0), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  if (c.diag.explain) {
    explainError(c, text);
    return;
  }
  std::printf("%s\n", text.c_str());
  tellLocation(c, c.source.line, text.c_str());
}

void noteStatementLines(Compiler& c, int fromWord, int toWord, int line) {
  auto& lines = c.program.slotLine;
  for (int slot = fromWord / kWordsPerSlot; slot * kWordsPerSlot < toWord; ++slot) {
    if (slot >= 0 && slot < int(lines.size())) lines[size_t(slot)] = line;
  }
}

int lineOfWord(const Compiler& c, int32_t word) {
  if (word < 0 || word >= c.compile.writePosition) return 0;
  return c.program.slotLine[size_t(word / kWordsPerSlot)];
}

void tellRunError(const Compiler& c) {
  if (!c.rt.faulted) return;
  std::string message = "run error : " + c.rt.faultText;
  if (c.diag.explain) {
    // The only line of it: with its place when the text has a name.
    int line = lineOfWord(c, c.session.machine.faultWord);
    if (!c.diag.name.empty() && line > 0) std::printf("%s:%d: ", c.diag.name.c_str(), line);
    std::printf("%s\n", message.c_str());
    std::fflush(stdout);
    return;
  }
  tellLocation(c, lineOfWord(c, c.session.machine.faultWord), message.c_str());
}

}  // namespace qm4::compiler

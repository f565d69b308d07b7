// The console in the browser: standard input is what the page's prompt
// sends (its lines and, for a program's aInput, their bytes), standard
// output and standard error go to the page's console panel through the
// C library's streams, and the page's Stop button or Ctrl+C on a canvas is
// Ctrl+C. There is no terminal, so the shell reads lines as from a pipe.
#include <emscripten.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/interrupt_ending.h"
#include "platform/platform.h"
#include "platform/web/web.h"

// Copies the next line the page has (its line feed included, at most size - 1
// bytes) into buffer with a terminating zero; -1 when there is none yet.
EM_JS(int, qm4_js_take_line, (char* buffer, int size), { return QM4.takeLine(buffer, size); });
// The next byte of input, or -1 when there is none yet.
EM_JS(int, qm4_js_take_byte, (), { return QM4.takeByte(); });
// The page hears that the interpreter waits for a line (1, the shell's
// prompt), for a byte (2, a program's input) or runs (0).
EM_JS(void, qm4_js_waiting, (int waiting), { QM4.waiting(waiting); });

namespace qm4::platform {

namespace {

bool (*gInterruptHandler)() = nullptr;
void (*gBeforeEnd)() = nullptr;
void (*gMidiSilencer)() = nullptr;
std::atomic<unsigned> gInterrupts{0};
std::vector<int> gUnread;

}  // namespace

bool inputIsTerminal() { return false; }
bool outputIsTerminal() { return false; }
bool consoleIsTerminal() { return false; }
std::string homeDirectory() { return {}; }

ReadResult readLine(char* buffer, int size) {
  std::fflush(stdout);
  const unsigned seen = gInterrupts.load();
  qm4_js_waiting(1);
  for (;;) {
    if (qm4_js_take_line(buffer, size) >= 0) break;
    if (gInterrupts.load() != seen) {
      qm4_js_waiting(0);
      return ReadResult::Interrupted;
    }
    web::sleepFor(web::kPollMs);
  }
  qm4_js_waiting(0);
  return ReadResult::Line;
}

int readChar() {
  if (!gUnread.empty()) {
    int ch = gUnread.back();
    gUnread.pop_back();
    return ch;
  }
  std::fflush(stdout);
  const unsigned seen = gInterrupts.load();
  qm4_js_waiting(2);
  int ch;
  while ((ch = qm4_js_take_byte()) < 0 && gInterrupts.load() == seen) web::sleepFor(web::kPollMs);
  qm4_js_waiting(0);
  return ch < 0 ? EOF : ch;
}

void unreadChar(int ch) {
  if (ch != EOF) gUnread.push_back(ch);
}

void clearInputEnd() {}
void giveBackInput() {}

void setMidiSilencer(void (*silence)()) { gMidiSilencer = silence; }

void installInterruptHandler(bool (*handler)(), void (*beforeEnd)()) {
  gInterruptHandler = handler;
  gBeforeEnd = beforeEnd;
}

unsigned interruptCount() { return gInterrupts.load(); }

// The page's console takes every line: nothing to occupy, nothing fails.
void prepareStandardStreams(void (*)()) {}
int outputError() { return 0; }

// Line editing is the page's own (its prompt keeps the history).
struct LineEditor::State {};
LineEditor::LineEditor(const std::string&, size_t, Completer) {}
LineEditor::~LineEditor() = default;
LineRead LineEditor::read(const std::string&, std::string&) { return LineRead::End; }
void LineEditor::remember(const std::string&) {}

}  // namespace qm4::platform

using namespace qm4::platform;

// The page's Stop button and Ctrl+C on a canvas. Returns 1 when the shell
// stopped the running program and goes on; 0 when, as an unhandled Ctrl+C
// ends a process, the page's program ends (its music silenced first).
extern "C" EMSCRIPTEN_KEEPALIVE int qm4_web_interrupt() {
  gInterrupts.fetch_add(1);
  if (gInterruptHandler && gInterruptHandler()) return 1;
  if (gBeforeEnd) gBeforeEnd();
  if (gMidiSilencer) gMidiSilencer();
  return 0;
}

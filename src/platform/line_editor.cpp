// Line editing at a terminal through libedit: the prompt, editing keys, a
// history kept in a plain text file of our own, and tab completion of a word
// list. Only used when standard input and output are terminals; piped input
// never comes here.
#include <fcntl.h>
#include <histedit.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace qm4::platform {

struct LineEditor::State {
  EditLine* el = nullptr;
  History* history = nullptr;
  HistEvent event{};
  std::string prompt;
  std::string historyPath;
  size_t historyLimit = 0;
  std::vector<std::string> entries;  // what the history file holds, oldest first
  Completer completer;
  unsigned interruptsBefore = 0;     // Ctrl+C count when the read began
};

namespace {

const char* promptOf(EditLine* el) {
  void* data = nullptr;
  el_get(el, EL_CLIENTDATA, &data);
  return static_cast<LineEditor::State*>(data)->prompt.c_str();
}

// Tab: completes the word before the cursor to the longest prefix shared by
// the candidates; when that adds nothing and several remain, lists them.
unsigned char complete(EditLine* el, int) {
  void* data = nullptr;
  el_get(el, EL_CLIENTDATA, &data);
  auto* s = static_cast<LineEditor::State*>(data);
  const LineInfo* info = el_line(el);
  std::string before(info->buffer, info->cursor);
  size_t start = before.size();
  std::vector<Completion> found;
  if (s->completer) found = s->completer(before, start);
  if (start > before.size()) start = before.size();
  std::string word = before.substr(start);
  // Sorted, each text once (the first given wins), those that fit the word.
  std::stable_sort(found.begin(), found.end(),
                   [](const Completion& a, const Completion& b) { return a.text < b.text; });
  auto same = [](const Completion& a, const Completion& b) { return a.text == b.text; };
  found.erase(std::unique(found.begin(), found.end(), same), found.end());
  std::erase_if(found, [&](const Completion& w) { return w.text.rfind(word, 0) != 0; });
  if (found.empty()) return CC_ERROR;
  std::string shared = found[0].text;
  for (const Completion& w : found) {
    size_t n = 0;
    while (n < shared.size() && n < w.text.size() && shared[n] == w.text[n]) ++n;
    shared.resize(n);
  }
  if (shared.size() > word.size()) {
    std::string rest = shared.substr(word.size());
    if (found.size() == 1 && found[0].blankAfter) rest += ' ';
    el_insertstr(el, rest.c_str());
    return CC_REFRESH;
  }
  if (found.size() == 1) return CC_REFRESH;
  std::fputc('\n', stdout);
  for (const Completion& w : found) std::printf("%s  ", w.text.c_str());
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return CC_REDISPLAY;
}

// Reads one byte for the editor. A Ctrl+C that arrives while the editor is
// busy (drawing the prompt, completing) would interrupt no read and be lost;
// so the count of them is checked with the signal blocked, and the wait
// lets it in only while it waits.
int readKey(EditLine* el, wchar_t* key) {
  void* data = nullptr;
  el_get(el, EL_CLIENTDATA, &data);
  auto* s = static_cast<LineEditor::State*>(data);
  sigset_t interrupt, previous, open;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, &previous);
  open = previous;
  sigdelset(&open, SIGINT);
  int result = -1;
  for (;;) {
    if (interruptCount() != s->interruptsBefore) {
      errno = EINTR;
      break;
    }
    fd_set in;
    FD_ZERO(&in);
    FD_SET(STDIN_FILENO, &in);
    int ready = pselect(STDIN_FILENO + 1, &in, nullptr, nullptr, nullptr, &open);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    unsigned char byte;
    ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    result = n == 0 ? 0 : 1;
    *key = wchar_t(byte);
    break;
  }
  int saved = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = saved;
  return result;
}

// Reads the history file: one entry per line.
std::vector<std::string> readHistory(const std::string& path) {
  std::vector<std::string> entries;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) entries.push_back(line);
  }
  return entries;
}

// Writes the whole history anew as a fresh file, so a crash leaves either
// the old file or the new one; a history that is a link stays one.
void rewriteHistory(const std::string& path, const std::vector<std::string>& entries) {
  std::string text;
  for (const std::string& e : entries) text += e + '\n';
  writeFileFresh(path, text, nullptr, {.mode = 0600, .keepLink = true, .durable = true});
}

void appendHistory(const std::string& path, const std::string& entry) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text = entry + '\n';
  ssize_t written = write(fd, text.data(), text.size());
  (void)written;
  close(fd);
}

}  // namespace

bool consoleIsTerminal() { return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO); }

std::string homeDirectory() {
  const char* home = std::getenv("HOME");
  return home ? home : "";
}

LineEditor::LineEditor(const std::string& historyPath, size_t historyLimit, Completer completer)
    : s_(std::make_unique<State>()) {
  s_->historyPath = historyPath;
  s_->historyLimit = historyLimit;
  s_->completer = std::move(completer);

  s_->history = history_init();
  history(s_->history, &s_->event, H_SETSIZE, int(historyLimit));
  history(s_->history, &s_->event, H_SETUNIQUE, 1);
  if (!historyPath.empty()) {
    s_->entries = readHistory(historyPath);
    if (s_->entries.size() > historyLimit) {
      s_->entries.erase(s_->entries.begin(),
                        s_->entries.end() - std::ptrdiff_t(historyLimit));
      rewriteHistory(historyPath, s_->entries);
    }
    for (const std::string& e : s_->entries) history(s_->history, &s_->event, H_ENTER, e.c_str());
  }

  s_->el = el_init("qm4", stdin, stdout, stderr);
  el_set(s_->el, EL_CLIENTDATA, s_.get());
  el_set(s_->el, EL_EDITOR, "emacs");
  el_set(s_->el, EL_PROMPT, promptOf);
  el_set(s_->el, EL_HIST, history, s_->history);
  el_set(s_->el, EL_GETCFN, readKey);
  el_set(s_->el, EL_ADDFN, "qm4-complete", "complete a keyword or built-in name", complete);
  el_set(s_->el, EL_BIND, "^I", "qm4-complete", nullptr);
  // The Delete key (ESC [ 3 ~) deletes the character under the cursor.
  el_set(s_->el, EL_BIND, "\033[3~", "ed-delete-next-char", nullptr);
}

LineEditor::~LineEditor() {
  if (s_->el) el_end(s_->el);
  if (s_->history) history_end(s_->history);
}

LineRead LineEditor::read(const std::string& prompt, std::string& line) {
  // The terminal goes into the editor's mode before the prompt shows, so a
  // key typed as soon as it appears (Ctrl+D above all) is read by the editor
  // and not taken by the terminal's own line handling.
  el_set(s_->el, EL_PREP_TERM, 1);
  // The editor redraws its prompt on one line, so the line feeds that open
  // a prompt are written before it.
  size_t feeds = prompt.find_first_not_of('\n');
  if (feeds == std::string::npos) feeds = prompt.size();
  std::fwrite(prompt.data(), 1, feeds, stdout);
  std::fflush(stdout);
  s_->prompt = prompt.substr(feeds);
  s_->interruptsBefore = interruptCount();
  int count = 0;
  errno = 0;
  const char* text = el_gets(s_->el, &count);
  if (!text) {
    // A Ctrl+C ends a read wherever it came: also inside a history search,
    // whose read gives up without telling why.
    if ((count < 0 && errno == EINTR) || interruptCount() != s_->interruptsBefore) {
      // The signal may have come before the editor's own read, at a moment
      // when it could not take it. Either way the line typed so far is dropped.
      el_reset(s_->el);
      std::fputc('\n', stdout);
      std::fflush(stdout);
      return LineRead::Interrupted;
    }
    return LineRead::End;
  }
  line.assign(text, size_t(count));
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return LineRead::Line;
}

void LineEditor::remember(const std::string& line) {
  if (line.empty() || line.find('\n') != std::string::npos) return;
  if (!s_->entries.empty() && s_->entries.back() == line) return;
  history(s_->history, &s_->event, H_ENTER, line.c_str());
  s_->entries.push_back(line);
  if (s_->historyPath.empty()) return;
  if (s_->entries.size() > s_->historyLimit) {
    s_->entries.erase(s_->entries.begin());
    rewriteHistory(s_->historyPath, s_->entries);
  } else {
    appendHistory(s_->historyPath, line);
  }
}

}  // namespace qm4::platform

// The help of the prompt at a terminal. Its text is not written here: the
// built-ins, device statements and shell commands, with what they do and an
// example, are read from the language reference (doc/LANGUAGE.md, embedded at
// build time), the numbers of values from the table of built-ins, and the
// commands and variables from the usage's tables.
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "shell/shell.h"

namespace qm4::shell {

extern const unsigned char kLanguageReference[];

namespace {

constexpr size_t kScreenWidth = 79;

// One row of a table of the reference.
struct Entry {
  std::string section;             // "Console", "Device statements", "Shell commands"
  std::vector<std::string> forms;  // the forms of the first cell, as written
  std::vector<std::string> names;  // the name each form begins with
  std::vector<std::string> cells;  // the other cells, without markup
};

// A table cell without its markup: no backticks, "\|" as "|".
std::string plain(const std::string& cell) {
  std::string out;
  for (size_t k = 0; k < cell.size(); ++k) {
    if (cell[k] == '`') continue;
    if (cell[k] == '\\' && k + 1 < cell.size() && cell[k + 1] == '|') continue;
    out += cell[k];
  }
  size_t first = out.find_first_not_of(' '), last = out.find_last_not_of(' ');
  return first == std::string::npos ? "" : out.substr(first, last - first + 1);
}

// The cells of a table row "| a | b |", where "\|" is no border.
std::vector<std::string> cellsOf(const std::string& row) {
  std::vector<std::string> cells;
  std::string cell;
  for (size_t k = 1; k < row.size(); ++k) {
    if (row[k] == '|' && row[k - 1] != '\\') {
      cells.push_back(cell);
      cell.clear();
    } else {
      cell += row[k];
    }
  }
  return cells;
}

// The word a form begins with: "aRnd" of "aRnd(n)", "run" of "run path".
std::string nameOf(const std::string& form) {
  size_t end = form.find_first_of(" ([;");
  return form.substr(0, end);
}

// The rows of the tables under "## Built-ins" (by their "###" groups),
// "## Device statements" and "## Shell commands".
const std::vector<Entry>& entries() {
  static const std::vector<Entry> all = [] {
    std::vector<Entry> out;
    std::string text = reinterpret_cast<const char*>(kLanguageReference), chapter, section;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      at = end + 1;
      if (line.rfind("## ", 0) == 0)
        chapter = section = line.substr(3);
      else if (line.rfind("### ", 0) == 0)
        section = line.substr(4);
      bool wanted =
          chapter == "Built-ins" || chapter == "Device statements" || chapter == "Shell commands";
      if (!wanted || line.rfind("| `", 0) != 0) continue;
      std::vector<std::string> cells = cellsOf(line);
      if (cells.empty()) continue;
      Entry e;
      e.section = section;
      const std::string& first = cells[0];
      for (size_t open = first.find('`'); open != std::string::npos;) {
        size_t close = first.find('`', open + 1);
        if (close == std::string::npos) break;
        std::string form = plain(first.substr(open + 1, close - open - 1));
        e.forms.push_back(form);
        e.names.push_back(nameOf(form));
        open = first.find('`', close + 1);
      }
      for (size_t k = 1; k < cells.size(); ++k) e.cells.push_back(plain(cells[k]));
      if (!e.forms.empty()) out.push_back(std::move(e));
    }
    return out;
  }();
  return all;
}

// The numbers of values of each built-in of the table.
std::map<std::string, std::set<int>> builtinCounts() {
  std::map<std::string, std::set<int>> counts;
  for (const compiler::BuiltinCall& b : compiler::builtinCalls())
    counts[b.name].insert(b.arguments);
  return counts;
}

// Prints `words` after `title`, wrapped to the screen with a hanging indent.
void printWrapped(const std::string& title, const std::vector<std::string>& words,
                  const char* gap = " ", size_t indent = 2) {
  std::string line = title;
  bool first = title.empty() || title.back() == ' ';
  for (const std::string& w : words) {
    if (!first && line.size() + 1 + w.size() > kScreenWidth) {
      // A separator other than a blank ends the line as well.
      if (std::string(gap) != " ") line += std::string(gap).substr(0, std::string(gap).find(' '));
      std::printf("%s\n", line.c_str());
      line = std::string(indent, ' ');
      first = true;
    }
    if (!first) line += gap;
    line += w;
    first = false;
  }
  std::printf("%s\n", line.c_str());
}

std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

std::string valuesText(const std::set<int>& counts) {
  int low = *counts.begin(), high = *counts.rbegin();
  std::string n =
      low == high ? std::to_string(low) : std::to_string(low) + " to " + std::to_string(high);
  return "takes " + n + (high == 1 ? " value" : " values");
}

void printOverview() {
  std::printf(
      "Statements: x = e;  print e;  prints s;  if (c) {...} else {...}  while (c) {...}\n"
      "  for (i = 0; i < n; i++) {...}  [n]{...}  [i = 0 :< n]{...}  name:  goto name;\n"
      "  break;  continue;  int a[n] = {...};  time;  // comment   (help NAME for one)\n");
  // The built-ins by the groups of the reference; any the reference misses
  // are listed as well, under "Other built-ins".
  std::map<std::string, std::set<int>> counts = builtinCounts();
  std::set<std::string> listed;
  std::vector<std::string> order;
  std::map<std::string, std::vector<std::string>> groups;
  for (const Entry& e : entries()) {
    if (e.section == "Device statements" || e.section == "Shell commands") continue;
    if (!groups.count(e.section)) order.push_back(e.section);
    groups[e.section].push_back(e.names[0]);
    for (const std::string& n : e.names) listed.insert(n);
  }
  for (const auto& [name, n] : counts) {
    if (!listed.count(name)) {
      if (!groups.count("Other built-ins")) order.push_back("Other built-ins");
      groups["Other built-ins"].push_back(name);
      // A twin of a listed name needs no line of its own.
      listed.insert(name);
    }
  }
  for (const std::string& g : order) printWrapped(g + ": ", groups[g]);
  std::vector<std::string> devices;
  for (const Entry& e : entries()) {
    if (e.section == "Device statements") devices.push_back(e.names[0]);
  }
  printWrapped("Device statements: ", devices);
  std::vector<std::string> commands;
  for (const HelpLine& h : commandHelp()) {
    if (std::string(h.name) != "anything else") commands.push_back(h.name);
  }
  printWrapped("Shell commands: ", commands, ", ");
  std::vector<std::string> variables;
  for (const HelpLine& h : environmentHelp()) {
    std::string name = h.name;
    variables.push_back(name.substr(0, name.find('=')));
  }
  printWrapped("Environment: ", variables);
  std::printf(
      "help NAME tells one built-in or command; doc/LANGUAGE.md tells the whole language.\n");
}

// The entry with a form named `name`: an exact match first, else one that
// differs only in case.
const Entry* find(const std::string& name) {
  auto lower = [](std::string s) {
    for (char& ch : s) ch = char(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    return s;
  };
  for (int exact = 1; exact >= 0; --exact) {
    for (const Entry& e : entries()) {
      for (const std::string& n : e.names) {
        if (exact ? n == name : lower(n) == lower(name)) return &e;
      }
    }
  }
  return nullptr;
}

void printEntry(const Entry& e) {
  std::string forms;
  for (const std::string& f : e.forms) forms += (forms.empty() ? "" : "   ") + f;
  std::printf("%s\n", forms.c_str());
  std::map<std::string, std::set<int>> counts = builtinCounts();
  std::string about = e.section;
  if (auto c = counts.find(e.names[0]); c != counts.end()) about += "; " + valuesText(c->second);
  std::printf("  (%s)\n", about.c_str());
  if (!e.cells.empty()) printWrapped("  ", wordsOf(e.cells[0]));
  if (e.cells.size() >= 2 && !e.cells[1].empty() && e.cells[1] != "—")
    printWrapped("  example: ", wordsOf(e.cells[1]), " ", 11);
  if (e.cells.size() >= 3 && !e.cells[2].empty() && e.cells[2] != "—")
    std::printf("  prints:  %s\n", e.cells[2].c_str());
}

}  // namespace

void printHelp(const std::string& name) {
  if (name.empty()) {
    printOverview();
  } else if (const Entry* e = find(name)) {
    printEntry(*e);
  } else if (builtinCounts().count(name)) {
    std::printf("%s: a built-in that %s; doc/LANGUAGE.md does not describe it\n", name.c_str(),
                valuesText(builtinCounts()[name]).c_str());
  } else {
    bool keyword = false;
    for (const std::string& w : compiler::statementKeywords()) keyword = keyword || w == name;
    if (keyword)
      std::printf("%s begins a statement; doc/LANGUAGE.md describes the statement forms\n",
                  name.c_str());
    else
      std::printf("%s is no built-in or command (help lists them)\n", name.c_str());
  }
  std::fflush(stdout);
}

}  // namespace qm4::shell

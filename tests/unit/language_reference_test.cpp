// The language reference, doc/LANGUAGE.md, against the interpreter: its list
// of built-ins must be the one made from the table of built-ins, its tables
// must describe every built-in with the argument counts the table allows,
// and every example must print what the reference says it prints.
//
// Setting QM4_WRITE_REFERENCE=1 writes the list made from the table into the
// reference instead of failing on it.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "window/window.h"

namespace qm4 {
namespace {

const std::string kReference = QM4_SOURCE_DIR "/doc/LANGUAGE.md";
const std::string kListBegin = "<!-- begin built-in list -->\n";
const std::string kListEnd = "<!-- end built-in list -->";

std::string readReference() {
  std::ifstream in(kReference);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs of blanks become one space, and the ends are trimmed.
std::string squeezed(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (std::isspace(static_cast<unsigned char>(ch))) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += ch;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// A fresh interpreter whose windows never reach a display or wait.
struct Headless : test::Interpreter {
  Headless() {
    window::Options o;
    o.headless = true;
    o.sleep = [](int32_t) {};
    window::configure(c->rt, o);
  }
};

// The list of names and argument counts, made from the table.
std::string builtinList() {
  std::map<std::string, std::vector<int>> counts;
  for (const compiler::BuiltinCall& b : compiler::builtinCalls()) counts[b.name].push_back(b.arguments);
  std::vector<std::string> names;
  for (auto& [name, n] : counts) names.push_back(name);
  auto folded = [](std::string s) {
    for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  };
  std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    return folded(a) != folded(b) ? folded(a) < folded(b) : a > b;
  });
  std::string out, line;
  for (size_t k = 0; k < names.size(); ++k) {
    std::vector<int>& n = counts[names[k]];
    std::sort(n.begin(), n.end());
    std::string item = "`" + names[k] + "` " + std::to_string(n.front());
    if (n.size() > 1) item += " to " + std::to_string(n.back());
    item += k + 1 < names.size() ? "," : "";
    if (!line.empty() && line.size() + 1 + item.size() > 80) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + item;
  }
  return out + line + "\n";
}

// One row of a built-in table: its signatures, the example and what it prints.
struct Row {
  std::vector<std::string> signatures;
  std::string example;
  std::string prints;  // "—" when the example needs a device
};

// The cells of a table row, split at the bars that are not escaped.
std::vector<std::string> cells(const std::string& line) {
  std::vector<std::string> out;
  std::string cell;
  for (size_t k = 1; k < line.size(); ++k) {
    if (line[k] == '|' && line[k - 1] != '\\') {
      out.push_back(cell);
      cell.clear();
    } else if (!(line[k] == '\\' && k + 1 < line.size() && line[k + 1] == '|')) {
      cell += line[k];
    }
  }
  return out;
}

// The texts between backquotes in a cell.
std::vector<std::string> backquoted(const std::string& cell) {
  std::vector<std::string> out;
  for (size_t at = cell.find('`'); at != std::string::npos; at = cell.find('`', at)) {
    size_t end = cell.find('`', at + 1);
    if (end == std::string::npos) break;
    out.push_back(cell.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return out;
}

// The rows of the tables under "## Built-ins" with four cells.
std::vector<Row> builtinRows(const std::string& text) {
  std::vector<Row> rows;
  size_t from = text.find("\n## Built-ins");
  size_t to = text.find("\n## ", from + 1);
  std::istringstream in(text.substr(from, to - from));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> c = cells(line);
    if (c.size() != 4) continue;
    std::vector<std::string> example = backquoted(c[2]), prints = backquoted(c[3]);
    rows.push_back({backquoted(c[0]), example.empty() ? "" : example[0],
                    prints.empty() ? squeezed(c[3]) : prints[0]});
  }
  return rows;
}

// The argument counts a signature allows: "f(a, b[, c[, d]])" allows 2 to
// 4, "pr v" 1, "prlf" 0.
std::pair<std::string, std::pair<int, int>> parseSignature(const std::string& s) {
  size_t end = s.find_first_of(" (");
  std::string name = s.substr(0, end);
  if (end == std::string::npos) return {name, {0, 0}};
  if (s[end] == ' ') return {name, {1, 1}};
  std::string inside = s.substr(end + 1, s.rfind(')') - end - 1);
  int required = 0, optional = 0, depth = 0;
  bool any = false;
  for (char ch : inside) {
    if (ch == '[') ++depth, ++optional;
    else if (ch == ']') --depth;
    else if (ch == ',' && depth == 0) ++required;
    else if (ch != ' ' && depth == 0) any = true;
  }
  if (any) ++required;
  return {name, {required, required + optional}};
}

TEST(LanguageReference, BuiltinListIsTheTable) {
  std::string text = readReference();
  size_t begin = text.find(kListBegin), end = text.find(kListEnd);
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  begin += kListBegin.size();
  std::string made = builtinList();
  if (std::getenv("QM4_WRITE_REFERENCE")) {
    std::ofstream(kReference) << text.substr(0, begin) << made << text.substr(end);
    return;
  }
  EXPECT_EQ(squeezed(text.substr(begin, end - begin)), squeezed(made))
      << "the list made from the table:\n" << made;
}

TEST(LanguageReference, TablesDescribeEveryBuiltinWithItsArguments) {
  std::set<std::pair<std::string, int>> table, described;
  for (const compiler::BuiltinCall& b : compiler::builtinCalls()) table.insert({b.name, b.arguments});
  for (const Row& row : builtinRows(readReference())) {
    for (const std::string& s : row.signatures) {
      auto [name, range] = parseSignature(s);
      for (int n = range.first; n <= range.second; ++n) described.insert({name, n});
    }
  }
  for (const auto& [name, n] : table) {
    EXPECT_TRUE(described.count({name, n})) << name << " with " << n << " arguments is not described";
  }
  for (const auto& [name, n] : described) {
    EXPECT_TRUE(table.count({name, n})) << name << " with " << n << " arguments is no built-in";
  }
}

TEST(LanguageReference, TableExamplesPrintWhatTheySay) {
  std::vector<Row> rows = builtinRows(readReference());
  ASSERT_GT(rows.size(), 40u);
  for (const Row& row : rows) {
    ASSERT_FALSE(row.example.empty()) << row.signatures[0] << " has no example";
    Headless in;
    if (row.prints == "—") {
      EXPECT_EQ(in.compile(row.example).rfind("failed", 0), std::string::npos) << row.example;
      continue;
    }
    EXPECT_EQ(squeezed(in.run(row.example)), row.prints) << row.example;
    EXPECT_EQ(in.lastResult, 0) << row.example;
  }
}

TEST(LanguageReference, ExamplesPrintTheirOutputBlocks) {
  std::istringstream in(readReference());
  std::string line;
  int examples = 0;
  // Reads the lines of a fenced block up to its closing fence.
  auto block = [&] {
    std::string text;
    while (std::getline(in, line) && line != "```") text += line + "\n";
    return text;
  };
  while (std::getline(in, line)) {
    if (line == "```qm4-device") {
      std::string code = block();
      Headless interpreter;
      EXPECT_EQ(interpreter.compile(code).rfind("failed", 0), std::string::npos) << code;
    } else if (line == "```qm4") {
      std::string code = block();
      ASSERT_TRUE(std::getline(in, line));
      ASSERT_EQ(line, "```output") << "no output block after:\n" << code;
      std::string expected = block();
      Headless interpreter;
      EXPECT_EQ(interpreter.run(code), expected) << code;
      ++examples;
    }
  }
  EXPECT_GT(examples, 10);
}

}  // namespace
}  // namespace qm4

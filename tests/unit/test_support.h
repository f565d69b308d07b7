// Helpers shared by the unit tests: a fresh interpreter state, standard
// output captured around a call, and the internal code written out as text.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "compiler/compiler.h"
#include "exec/exec.h"
#include "shell/shell.h"

namespace qm4::test {

// What a temporary file holds; the file is closed.
inline std::string readAndClose(FILE* file) {
  std::string out;
  std::rewind(file);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
  std::fclose(file);
  return out;
}

// Runs `body` with standard output sent to a temporary file; returns what it wrote.
inline std::string captureStdout(const std::function<void()>& body) {
  std::fflush(stdout);
  FILE* file = std::tmpfile();
  int saved = dup(STDOUT_FILENO);
  dup2(fileno(file), STDOUT_FILENO);
  // Standard output comes back even when the body throws.
  struct Restore {
    int saved;
    ~Restore() {
      std::fflush(stdout);
      dup2(saved, STDOUT_FILENO);
      close(saved);
    }
  };
  {
    Restore restore{saved};
    body();
  }
  return readAndClose(file);
}

// Standard error written by `body`.
inline std::string captureStderr(const std::function<void()>& body) {
  std::fflush(stderr);
  FILE* file = std::tmpfile();
  int saved = dup(STDERR_FILENO);
  dup2(fileno(file), STDERR_FILENO);
  body();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  return readAndClose(file);
}

// A state prepared as at start-up (tokens seeded, prelude run).
struct Interpreter {
  std::unique_ptr<Context> c = std::make_unique<Context>();
  Interpreter() {
    c->rt.onCapacityExhausted = [](const char* m) { throw CapacityExhausted{m}; };
    captureStdout([&] { shell::prepare(*c, 0, nullptr); });
  }
  // Compiles and runs (or lists) a text; returns what it printed.
  std::string run(const std::string& text) {
    std::string copy = text;
    return captureStdout(
        [&] { lastResult = compiler::compileAndRun(c->session, copy.data(), false); });
  }
  // Compiles a text without running it and writes the code out: one line per
  // instruction, operands by token text, jump targets as @position.
  std::string compile(const std::string& text) {
    std::string out =
        captureStdout([&] { lastResult = compiler::compileText(c->session, text.c_str()); });
    if (lastResult != 0) return "failed: " + out;
    return code();
  }
  std::string code() const {
    std::string out;
    const int32_t* ic = c->program.ic.data();
    for (int pc = 0;; pc += 5) {
      int32_t op = ic[pc];
      if (!out.empty()) out += "; ";
      out += exec::opcodeName(op);
      for (int k = 1; k <= 4; ++k) {
        int32_t v = ic[pc + k];
        bool jumpTarget = k == 2 && op >= exec::OpJmp && op <= exec::OpIncJmpLesThn;
        bool plainNumber = op == exec::OpArrayInit && k >= 2;
        if (jumpTarget) out += " @" + std::to_string(v);
        else if (v == 0) out += " -";
        else if (plainNumber || v < 0 || v >= kTokenTableSize) out += " #" + std::to_string(v);
        else out += " " + c->program.tokenText[v];
      }
      if (op == exec::OpEnd) break;
    }
    return out;
  }
  // A compiler over the session, for the steps of a compilation one at a time.
  compiler::Compiler& compiler() {
    if (!compiler_) compiler_ = std::make_unique<compiler::Compiler>(c->session);
    return *compiler_;
  }
  int32_t value(const std::string& name) {
    return c->program.var[compiler::internToken(c->session, name)];
  }
  int lastResult = -1;

 private:
  std::unique_ptr<compiler::Compiler> compiler_;
};

// A source and what running it in a fresh state prints.
struct RunCase {
  const char* source;
  const char* output;
};
inline void expectRuns(std::initializer_list<RunCase> cases) {
  for (const RunCase& k : cases) {
    Interpreter in;
    EXPECT_EQ(in.run(k.source), k.output) << k.source;
  }
}

}  // namespace qm4::test

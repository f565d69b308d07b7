// The state a session is made of: two sessions side by side share nothing,
// and a compiled program is a value that runs wherever a machine is made
// over it.
#include <gtest/gtest.h>

#include <memory>

#include "test_support.h"

namespace qm4::test {
namespace {

TEST(Session, TwoSessionsSideBySideShareNothing) {
  Interpreter a, b;
  EXPECT_EQ(a.run("x = 1; s = \"one\"; n = 0;"), "");
  EXPECT_EQ(b.run("x = 2; y = 5;"), "");
  // The same name is a slot of each session's own program.
  EXPECT_EQ(a.value("x"), 1);
  EXPECT_EQ(b.value("x"), 2);
  EXPECT_EQ(a.c->session.tokenIndex.count("y"), 0u);
  EXPECT_EQ(b.c->session.tokenIndex.count("s"), 0u);

  // Compiled in turn, each keeps its own code: compiling in b leaves a's
  // program as it was, so running it again gives what it gave.
  ASSERT_EQ(a.compile("n += x; pr n;").rfind("failed", 0), std::string::npos);
  std::string listed = a.code();
  EXPECT_EQ(b.run("for (i = 0; i < 3; i++) { pr y; }"), "5 5 5 ");
  EXPECT_EQ(a.code(), listed);
  EXPECT_EQ(captureStdout([&] { exec::run(a.c->machine, 0); }), "1 ");
  EXPECT_EQ(captureStdout([&] { exec::run(a.c->machine, 0); }), "2 ");

  // Each runtime has its own print limit, texts and faults.
  b.c->rt.printLimit = 2;
  EXPECT_EQ(b.run("[5]{ pr y; }"), "5 5 \n!PRLIMIT!(2)\n");
  EXPECT_EQ(a.run("[5]{ pr x; }"), "1 1 1 1 1 ");
  EXPECT_EQ(b.run("z = y / 0;"), "run error : division by zero\n");
  EXPECT_TRUE(b.c->rt.faulted);
  EXPECT_FALSE(a.c->rt.faulted);
  EXPECT_EQ(a.run("prints s;"), "one\n");
  EXPECT_EQ(a.c->machine.printLimitEnds, 0);
  EXPECT_EQ(b.c->machine.printLimitEnds, 1);
}

TEST(Session, AProgramIsAValueThatRunsOnAMachineMadeOverIt) {
  Interpreter in;
  ASSERT_EQ(in.compile("t = t + 10; print t;").rfind("failed", 0), std::string::npos);
  // A copy of the compiled program, run on the same runtime by a machine of
  // its own, runs its own variable table.
  auto copy = std::make_unique<exec::Program>(in.c->program);
  exec::Machine other(in.c->rt, *copy);
  // The session compiles on; the copy keeps its code and its slots.
  EXPECT_EQ(in.run("t = 1; print t;"), "1\n");
  EXPECT_EQ(captureStdout([&] { exec::run(other, 0); }), "10\n");
  EXPECT_EQ(captureStdout([&] { exec::run(other, 0); }), "20\n");
  EXPECT_EQ(in.value("t"), 1);
}

}  // namespace
}  // namespace qm4::test

// The compiler's output: each statement form, expression rule, declaration
// and block form compiled to its exact instructions, temporaries and labels.
#include <gtest/gtest.h>

#include "test_support.h"

namespace qm4::test {
namespace {

// The code text lists instructions separated by semicolons, each with its opcode name and four
// operands, "-" marking an unused one. A jump shows its label and then "@" with the target's
// position. Positions advance by 5 for each slot, so "@20" is the fifth slot. A source that does
// not compile gives "failed: " and the message instead.
struct CodeCase {
  const char* source;
  const char* code;
};

// Compiles each source in a fresh state and compares the code.
template <size_t N>
void expectCode(const CodeCase (&cases)[N]) {
  for (const CodeCase& k : cases) {
    // A fresh state for each case makes temporaries and labels count from _t0 and _l0 again, which
    // the expected texts rely on.
    Interpreter in;
    EXPECT_EQ(in.compile(k.source), k.code) << k.source;
  }
}

// Loops test their condition twice: the inverted test at the top skips to the exit label _l2, and
// the plain one at the bottom jumps back to the body at _l0, with _l1 as the target of continue.
// An increment directly before a less-than test of the same variable fuses into IncJmpLesThn, but
// the "i += 1" form stays an Add. A range such as 0:<3 wraps its whole statement in a loop over
// _tc0. Arguments that do not fit in the first four operands go on in Ext slots.
TEST(Compiler, StatementFormsCompileToTheirInstructions) {
  const CodeCase cases[] = {
      {"a = b;",
       "Cpy a b - -; End - - - -"},
      {"a = a + 1;",
       "Inc a - - -; End - - - -"},
      {"a = a + 1; if (a < 10) goto L; L:",
       "IncJmpLesThn L @5 a 10; End - - - -"},
      {"a = b + c;",
       "Add a b c -; End - - - -"},
      {"a = b >> 2;",
       "Shr a b 2 -; End - - - -"},
      {"a = b + c * d;",
       "Mul _t0 c d -; Add _t1 b _t0 -; Cpy a _t1 - -; End - - - -"},
      {"print a - b - c;",
       "Sub _t0 a b -; Sub _t1 _t0 c -; Print _t1 - - -; End - - - -"},
      {"a = b = c;",
       "Cpy b c - -; Cpy a b - -; End - - - -"},
      {"x = y++;",
       "Cpy _t0 y - -; Inc y - - -; Cpy x _t0 - -; End - - - -"},
      {"x = ++y;",
       "Inc y - - -; Cpy x y - -; End - - - -"},
      {"x = -y;",
       "Neg _t0 y - -; Cpy x _t0 - -; End - - - -"},
      {"a[i] = v;",
       "ArrayStore a i v -; End - - - -"},
      {"v = a[i+1];",
       "Add _t0 i 1 -; ArrayLoad a _t0 _t1 -; Cpy v _t1 - -; End - - - -"},
      {"a[i] += 1;",
       "ArrayLoad a i _t0 -; Add _t0 _t0 1 -; End - - - -"},
      {"x = a && b;",
       "Cpy _t0 0 - -; CmpJmpEqu _l0 @20 a 0; CmpJmpEqu _l0 @20 b 0; Cpy _t0 1 - -; Cpy x _t0 - -; End - - - -"},
      {"x = a || b;",
       "Cpy _t0 1 - -; CmpJmpNotEqu _l0 @20 a 0; CmpJmpNotEqu _l0 @20 b 0; Cpy _t0 0 - -; Cpy x _t0 - -; End - - - -"},
      {"if (a < b) goto L; L:",
       "CmpJmpLesThn L @5 a b; End - - - -"},
      {"if (a) goto L; L:",
       "CmpJmpNotEqu L @5 a 0; End - - - -"},
      {"if (a + 1 == b) goto L; L:",
       "Add _t0 a 1 -; CmpSetEqu _t1 _t0 b -; CmpJmpNotEqu L @15 _t1 0; End - - - -"},
      {"if (a < b) { print 1; } else { print 2; }",
       "CmpJmpGrtEqu _l0 @15 a b; Print 1 - - -; Jmp _l1 @20 - -; Print 2 - - -; End - - - -"},
      {"for (i = 0; i < 10; i++) { print i; }",
       "Cpy i 0 - -; CmpJmpGrtEqu _l2 @20 i 10; Print i - - -; IncJmpLesThn _l0 @10 i 10; End - - - -"},
      {"for (i = 0; i < 10; i += 1) { print i; }",
       "Cpy i 0 - -; CmpJmpGrtEqu _l2 @25 i 10; Print i - - -; Add i i 1 -; CmpJmpLesThn _l0 @10 i 10; End - - - -"},
      {"for (;;) { break; }",
       "Jmp _l2 @10 - -; Jmp _l0 @10 - -; End - - - -"},
      {"while (i < 3) { i++; continue; }",
       "CmpJmpGrtEqu _l2 @25 i 3; Cpy _t0 i - -; Inc i - - -; Jmp _l1 @20 - -; CmpJmpLesThn _l0 @5 i 3; End - - - -"},
      {"[3]{ print _tc0; }",
       "Cpy _tc0 0 - -; CmpJmpGrtEqu _l2 @25 _tc0 3; Print _tc0 - - -; Inc _tc0 - - -; CmpJmpLesThn _l0 @10 _tc0 3; End - - - -"},
      {"[i= 1:<=5]{ print i; }",
       "Cpy i 1 - -; CmpJmpGrtThn _l2 @25 i 5; Print i - - -; Inc i - - -; CmpJmpLesEqu _l0 @10 i 5; End - - - -"},
      {"print 0:<3;",
       "Cpy _tc0 0 - -; CmpJmpGrtEqu _l2 @25 _tc0 3; Print _tc0 - - -; Inc _tc0 - - -; CmpJmpLesThn _l0 @10 _tc0 3; End - - - -"},
      {"int n[10], m = 5, *p, q;",
       "ArrayNew n 10 - -; Cpy m 5 - -; End - - - -"},
      {"int k[3] = {1, -2, 3};",
       "ArrayNew k 3 - -; ArrayInit k #64 #3 -; End - - - -"},
      {"static int z = 4;",
       "Cpy z 4 - -; End - - - -"},
      {"window 100, 200;",
       "Window 100 200 - -; End - - - -"},
      {"PICTURE \"a.bmp\";",
       "Picture - \"a.bmp\" 0 0; End - - - -"},
      {"PICTURE \"a.bmp\", 3, 4;",
       "Picture - \"a.bmp\" 3 4; End - - - -"},
      {"WINPOS \"x\", 1, 2;",
       "WinPos - \"x\" 1 2; End - - - -"},
      {"pcg0 1, 2, 3;",
       "Pcg0 1 2 3 -; End - - - -"},
      {"aSetPix(w, 1, 2, 3);",
       "SetPix _t0 w 1 2; Ext 3 - - -; End - - - -"},
      {"aEchBox(w, 1, 2, 3, 4, 5, 6, 7);",
       "EchBox _t0 w 1 2; Ext 3 4 5 6; Ext 7 - - -; End - - - -"},
      {"printf(\"%d\", 1);",
       "Printf3 _t0 \"%d\" 1 -; End - - - -"},
      {"aPrintTime();",
       "Time _t0 - - -; End - - - -"},
      {"END;",
       "EndStmt _t0 - - -; End - - - -"},
      {"CLS;",
       "Cls _t0 - - -; End - - - -"},
      {"prsp; prlf;",
       "Prsp _t0 - - -; Prlf _t0 - - -; End - - - -"},
  };
  expectCode(cases);
}

TEST(Compiler, NamesThatAreNoStatementAreExpressions) {
  // "break;" outside a loop and "print" without a value are plain names.
  const CodeCase cases[] = {
      {"break;", "End - - - -"},
      {"print ;", "End - - - -"},
      {"exit", "End - - - -"},
      {";;", "End - - - -"},
      {"", "End - - - -"},
  };
  expectCode(cases);
}

// A syntax error shows ten tokens from the point of failure. Shorter input is padded with empty
// tokens, which is where the trailing spaces come from, and a semicolon is added at the end of the
// text, so "a b;" shows two. In nesting errors each open block counts ten in bd, and an open loop
// also counts ten in lbd.
TEST(Compiler, FailuresPrintOneMessage) {
  const CodeCase cases[] = {
      {"printf();", "failed: syntax error : printf ( ) ; ;     \n"},
      {"a b;", "failed: syntax error : a b ; ;      \n"},
      {"int a[] = {1};", "failed: syntax error : a [ ] = { 1 } ; ; \n"},
      {"int a[2] = {1, 2", "failed: syntax error : int a [ 2 ] = { 1 , 2\n"},
      {"}", "failed: syntax error : } ;        \n"},
      {"if (a) {", "failed: block nesting error (bd=10, lbd=0)\n"},
      {"while (a) { if (b) {", "failed: block nesting error (bd=20, lbd=10)\n"},
      {"if (x == 0:<3) { }", "failed: block nesting error (bd=10, lbd=10)\n"},
      {"print (0):<3;", "failed: syntax error : print ( 0 ) :< 3 ; ;  \n"},
      {"goto nowhere;", "failed: label not defined : nowhere\n"},
      {"if (a) { } else { } else { }", "failed: label not defined : _l1\n"},
  };
  expectCode(cases);
}

// A jump whose target is another jump gets the final position while still naming its own label:
// the three jumps at 0, 5 and 10 all lead to the print at 15. A cycle has no final position, so
// its jumps must come out pointing at their own labels instead of keeping the compiler following
// them.
TEST(Compiler, LabelsThreadThroughJumpChainsAndCyclesStillCompile) {
  Interpreter in;
  EXPECT_EQ(in.compile("goto a; a: goto b; b: goto c; c: print 1;"),
            "Jmp a @15 - -; Jmp b @15 - -; Jmp c @15 - -; Print 1 - - -; End - - - -");
  EXPECT_EQ(in.compile("a: goto a;"), "Jmp a @0 - -; End - - - -");
  EXPECT_EQ(in.compile("a: goto b; b: goto a; print 1;"),
            "Jmp b @5 - -; Jmp a @0 - -; Print 1 - - -; End - - - -");
}

TEST(Compiler, ListingModeEmitsLabelMarkers) {
  Interpreter in;
  in.c->machine.casm = 1;
  EXPECT_EQ(in.compile("goto x; x: print 1;"), "Jmp x @5 - -; Label x - - -; Print 1 - - -; End - - - -");
}

// At depth 9, nine sums wait on the left and the innermost addition needs a tenth temporary for
// its result. Depth 10 asks for an eleventh, which fails.
TEST(Compiler, TenTemporariesAtOnce) {
  // Each open parenthesis holds the sum on its left in a temporary.
  auto nested = [](int depth) {
    std::string text = "x = ", close;
    for (int k = 0; k < depth; ++k) {
      text += "(a" + std::to_string(k) + " + b) + (";
      close += ")";
    }
    return text + "c" + close + ";";
  };
  Interpreter in;
  EXPECT_EQ(in.compile(nested(9)).substr(0, 3), "Add");
  // Running out of temporaries prints its own line first, and the syntax error follows it.
  EXPECT_EQ(in.compile(nested(10)).substr(0, 31), "failed: tmpAlloc: error\nsyntax ");
}

TEST(Compiler, DeepNestingFailsInsteadOfExhaustingTheStack) {
  Interpreter in;
  std::string parens(200, '('), minus, close(200, ')');
  // The space keeps the signs apart as single minus tokens, since two adjacent ones could be read
  // as a decrement.
  for (int k = 0; k < 200000; ++k) minus += "- ";
  // Parentheses alone add no instructions, so 200 levels still give a single copy.
  EXPECT_EQ(in.compile("x = " + parens + "1" + close + ";"), "Cpy x 1 - -; End - - - -");
  EXPECT_EQ(in.compile("x = " + std::string(100000, '(') + "1;").substr(0, 22), "failed: syntax error :");
  // One message only.
  std::string out = in.compile("x = " + minus + "1;");
  EXPECT_EQ(out.substr(0, 22), "failed: syntax error :");
  // Each pending minus could also ask for a temporary. The depth limit must stop the parse without
  // the temporaries message being printed as well.
  EXPECT_EQ(out.find("tmpAlloc"), std::string::npos);
}

// The hundredth open block is the first one refused. The message reports bd=990 because 99 blocks
// of ten are open at that moment.
TEST(Compiler, BlockNestingLimit) {
  std::string open99, open100;
  for (int k = 0; k < 99; ++k) open99 += "if (a) {";
  for (int k = 0; k < 99; ++k) open99 += "}";
  for (int k = 0; k < 100; ++k) open100 += "if (a) {";
  Interpreter in;
  EXPECT_EQ(in.compile(open99).substr(0, 6), "CmpJmp");
  EXPECT_EQ(in.compile(open100), "failed: block nesting error (bd=990, lbd=0)\n");
}

TEST(Compiler, InstructionLimitEndsTheProcess) {
  Interpreter in;
  // 1,998 increments and OpEnd fill 1,999 slots: the most one text can hold.
  std::string fits, tooMany;
  // Each of these statements compiles to one Inc slot, so the number of statements is the number
  // of slots before the final End.
  for (int k = 0; k < 1998; ++k) fits += "a = a + 1;";
  EXPECT_EQ(in.compile(fits).substr(0, 5), "Inc a");
  tooMany = fits + "a = a + 1;";
  // Under the test support, reaching the limit arrives as an exception, which lets the test
  // observe it and go on.
  EXPECT_THROW(in.compile(tooMany), CapacityExhausted);
}

TEST(Compiler, CaptureIndexComesFromTheNumberSlot) {
  // Assigning to the literal 2 moves the capture index the templates use;
  // an index outside the capture record makes the pattern not match.
  Interpreter in;
  // The assignment itself runs without output. Its effect stays in the interpreter's state, so the
  // next run must use the same object to see the pattern fail.
  EXPECT_EQ(in.run("2 = 100;"), "");
  EXPECT_EQ(in.run("print 5;"), "syntax error : print 5 ; ;      \n");
  EXPECT_EQ(in.lastResult, 1);
}

}  // namespace
}  // namespace qm4::test

namespace qm4::test {
namespace {

// Every call and word of the table of built-ins, under its name and its twin
// and with each argument count it takes, compiles to its opcode with a
// temporary for the result, the arguments in order from o2 on, and as many
// OpExt slots as the opcode has.
TEST(Compiler, EveryBuiltinOfTheTableCompilesToItsOpcode) {
  using exec::Form, exec::CALL, exec::WORD, exec::STMT1, exec::STMT2;
  struct Line {
    int32_t opcode;
    const char* name;
    const char* twin;
    Form form;
    int fewest, most;
  };
  const Line lines[] = {
#define QM4_BUILTIN(opcode, number, name, twin, form, fewest, most, how, native, result, \
                    function, parameters)                                       \
  {exec::Op##opcode, name, twin, form, fewest, most},
#include "runtime/builtins.def"
#undef QM4_BUILTIN
  };
  for (const Line& l : lines) {
    if (l.form != CALL && l.form != WORD) continue;
    for (const char* name : {l.name, l.twin}) {
      if (!*name) continue;
      for (int n = l.fewest; n <= l.most; ++n) {
        // The call with arguments a0, a1, ..., and the code it must give.
        std::string call = name;
        std::vector<std::string> operands = {"_t0"};
        for (int k = 0; k < n; ++k) {
          call += (k ? ", a" : l.form == CALL ? "(a" : " a") + std::to_string(k);
          operands.push_back("a" + std::to_string(k));
        }
        if (l.form == CALL) call += n ? ")" : "()";
        const int slots = exec::opcodeSlots(l.opcode);
        operands.resize(size_t(4 * slots), "-");
        std::string code = exec::opcodeName(l.opcode);
        for (size_t k = 0; k < operands.size(); ++k) {
          if (k > 0 && k % 4 == 0) code += "; Ext";
          code += " " + operands[k];
        }
        Interpreter in;
        EXPECT_EQ(in.compile(call + ";"), code + "; End - - - -") << call;
      }
    }
  }
}

// A built-in of QM4's own has no token code until a program writes its
// name; from that line on it is a built-in like the others.
TEST(Compiler, OwnBuiltinsTakeACodeOnlyWhenWritten) {
  const std::vector<std::string> own = {"AWin_isShown", "aMouseX", "aMouseY", "aMouseBtn",
                                        "aMouseClick"};
  Interpreter in;
  // Every call template is tried at the operands of this line.
  EXPECT_EQ(in.run("x = y + 1; print aMaxInt(x, 2) - z; pr 1; prlf;"), "2\n1 \n");
  for (const std::string& name : own) EXPECT_EQ(in.c->session.tokenIndex.count(name), 0u) << name;
  // One fresh code for the name (and one for v), and the call compiles.
  int before = in.c->session.tokenCount;
  EXPECT_EQ(in.compile("v = aMouseBtn(x);"), "MouseBtn _t0 x - -; Cpy v _t0 - -; End - - - -");
  EXPECT_EQ(in.c->session.tokenCount, before + 2);
  for (size_t k = 0; k < own.size(); ++k) {
    EXPECT_EQ(in.c->session.tokenIndex.count(own[k]), own[k] == "aMouseBtn" ? 1u : 0u) << own[k];
  }
}

}  // namespace
}  // namespace qm4::test

// The fusions of the threaded form: where each one applies and where it must
// not, and that every fused handler leaves the output and every slot as the
// separate instructions do.
#include <gtest/gtest.h>

#include <set>

#include "exec/threaded.h"
#include "test_support.h"

namespace qm4::test {
namespace {

// The handler names the translation chooses for a compiled text, one per slot.
std::string handlers(Interpreter& in) {
  std::string out;
  for (int h : exec::threadedHandlers(in.c->machine))
    out += (out.empty() ? "" : "; ") + exec::handlerName(h);
  return out;
}

TEST(Fusion, WhereEachApplies) {
  struct Case {
    const char* text;
    const char* handlers;
  } cases[] = {
      // An operation into a temporary and the copy of the temporary.
      {"r = (a + b);", "Add+Cpy; Cpy; End"},
      {"r = a[i];", "ArrayLoad+Cpy; Cpy; End"},
      // A copy of another slot is no copy of the result.
      {"t = a + b; y = c;", "Add; Cpy; End"},
      // A jump lands on the copy, or on the second of a pair.
      {"t = a + b; L: y = t; if (y < 3) goto L;", "Add; Cpy; CmpJmpLesThn back literal; End"},
      {"x = x >> 1; L: n = n + 1; if (x < 3) goto L;", "Shr; Inc+CmpJmpLesThn back literal; CmpJmpLesThn back literal; End"},
      {"x = x >> 1; n = n + 1; if (x < 3) goto E; E:", "Shr+Inc; Inc+CmpJmpLesThn literal; CmpJmpLesThn literal; End"},
      // The pairs along a straight path leave the fewest dispatches.
      {"for (i = 0; i < n; i++) { s += i ^ (s >> 3); }",
       "Cpy; CmpJmpGrtEqu literal; Shr+Xor@2 then Add+IncJmpLesThn back literal; Xor; Add+IncJmpLesThn back literal; "
       "IncJmpLesThn back literal; End"},
      // Two handlers as one, unless a path enters the second.
      {"L: if (x == 1) goto E; x = x >> 1; n = n + 1; goto L; E:",
       "CmpJmpEqu literal; Shr+Inc then Jmp to CmpJmpEqu back literal; Inc; Jmp to CmpJmpEqu back literal; End"},
      {"L: if (x == 1) goto E; x = x >> 1; n = n + 1; M: goto L; E: if (n == 99) goto M;",
       "CmpJmpEqu literal; Shr+Inc; Inc; Jmp to CmpJmpEqu back literal; CmpJmpEqu back literal; End"},
      // Three handlers as one: a loop's exit, then the sequence that ends
      // the loop; unless a label marks the second or the third.
      {"while (j >= 0) { w = a[j]; if (w <= v) break; a[j + 1] = w; j -= 1; }",
       "CmpJmpLesThn literal; ArrayLoad+Cpy+CmpJmpLesEqu@1 literal then Add+ArrayStore@1 then Sub+CmpJmpGrtEqu@1 back "
       "literal; Cpy; CmpJmpLesEqu literal; Add+ArrayStore@1 then Sub+CmpJmpGrtEqu@1 back literal; ArrayStore; "
       "Sub+CmpJmpGrtEqu@1 back literal; CmpJmpGrtEqu back literal; End"},
      {"while (j >= 0) { w = a[j]; if (w <= v) break; M: a[j + 1] = w; j -= 1; } if (j == 9) goto M;",
       "CmpJmpLesThn literal; ArrayLoad+Cpy+CmpJmpLesEqu@1 literal; Cpy; CmpJmpLesEqu literal; Add+ArrayStore@1 then "
       "Sub+CmpJmpGrtEqu@1 back literal; ArrayStore; Sub+CmpJmpGrtEqu@1 back literal; CmpJmpGrtEqu back literal; "
       "CmpJmpEqu back literal; End"},
      {"while (j >= 0) { w = a[j]; if (w <= v) break; a[j + 1] = w; M: j -= 1; } if (j == 9) goto M;",
       "CmpJmpLesThn literal; ArrayLoad+Cpy+CmpJmpLesEqu@1 literal; Cpy; CmpJmpLesEqu literal; Add+ArrayStore@1; "
       "ArrayStore; Sub+CmpJmpGrtEqu@1 back literal; CmpJmpGrtEqu back literal; CmpJmpEqu back literal; End"},
      {"while (k < 16) { s = s * 3 + (i ^ j ^ k); k = k + 1; }",
       "CmpJmpGrtEqu literal; Mul+Xor then Xor+Add+Cpy@2 then Inc+CmpJmpLesThn@1 back literal; Xor; Xor+Add+Cpy@2 then "
       "Inc+CmpJmpLesThn@1 back literal; Add+Cpy; Cpy; Inc+CmpJmpLesThn@1 back literal; CmpJmpLesThn back literal; End"},
      // Four sequences as one: a sequence, then a loop's exit; a sequence,
      // then the sequence that ends the loop; as two where a label marks
      // the second.
      {"while (it < m) { x = a * a >> 3; y = b * b >> 3; if (x + y > 99) break; b = (a * b >> 2) + c; "
       "a = x - y + c; it = it + 1; }",
       "CmpJmpGrtEqu literal; Mul+Shr+Cpy@1 then Mul+Shr+Cpy@1 then Add+CmpSetGrtThn+CmpJmpNotEqu@1 literal then "
       "Mul+Shr@1 then Add+Cpy then Sub+Add+Cpy@1 then Inc+CmpJmpLesThn@1 back literal; Shr+Cpy; "
       "Cpy; Mul+Shr+Cpy@1; Shr+Cpy; Cpy; Add+CmpSetGrtThn+CmpJmpNotEqu@1 literal; CmpSetGrtThn+CmpJmpNotEqu@1 literal; "
       "CmpJmpNotEqu literal; Mul+Shr@1 then Add+Cpy then Sub+Add+Cpy@1 then Inc+CmpJmpLesThn@1 back literal; Shr; "
       "Add+Cpy; Cpy; Sub+Add+Cpy@1 then Inc+CmpJmpLesThn@1 back literal; Add+Cpy; Cpy; Inc+CmpJmpLesThn@1 back "
       "literal; CmpJmpLesThn back literal; End"},
      {"while (it < m) { x = a * a >> 3; y = b * b >> 3; if (x + y > 99) break; M: b = (a * b >> 2) + c; "
       "a = x - y + c; it = it + 1; } if (it == 9) goto M;",
       "CmpJmpGrtEqu literal; Mul+Shr+Cpy@1 then Mul+Shr+Cpy@1 then Add+CmpSetGrtThn+CmpJmpNotEqu@1 literal; Shr+Cpy; "
       "Cpy; Mul+Shr+Cpy@1; Shr+Cpy; Cpy; Add+CmpSetGrtThn+CmpJmpNotEqu@1 literal; CmpSetGrtThn+CmpJmpNotEqu@1 literal; "
       "CmpJmpNotEqu literal; Mul+Shr@1 then Add+Cpy then Sub+Add+Cpy@1 then Inc+CmpJmpLesThn@1 back literal; Shr; "
       "Add+Cpy; Cpy; Sub+Add+Cpy@1 then Inc+CmpJmpLesThn@1 back literal; Add+Cpy; Cpy; Inc+CmpJmpLesThn@1 back "
       "literal; CmpJmpLesThn back literal; CmpJmpEqu back literal; End"},
      // The loop of the Ctrl+C test: fused handlers only.
      {"L: x = x >> 1; y = y ^ x; n = n + 1; if (x < 3) goto L;",
       "Shr+Xor@2; Xor; Inc+CmpJmpLesThn back literal; CmpJmpLesThn back literal; End"},
      // The second step of a pair reads the first one's result, or its copy,
      // or neither.
      {"L: j = j - 1; if (j >= 0) goto L;", "Sub+CmpJmpGrtEqu@1 back literal; CmpJmpGrtEqu back literal; End"},
      {"L: j = k - 1; if (i >= 0) goto L;", "Sub+CmpJmpGrtEqu back literal; CmpJmpGrtEqu back literal; End"},
      {"w = a[j]; if (v <= w) goto E; E:", "ArrayLoad+Cpy+CmpJmpLesEqu@2; Cpy; CmpJmpLesEqu; End"},
      {"y = b[i]; x = a[y];", "ArrayLoad+Cpy+ArrayLoad+Cpy@1; Cpy; ArrayLoad+Cpy; Cpy; End"},
      // A comparison into a temporary and the jump on it, alone and after
      // the element read or the sum it compares.
      {"if (a * b < c) { n = 1; }", "Mul; CmpSetLesThn+CmpJmpEqu@1 literal; CmpJmpEqu literal; Cpy; End"},
      {"if (arr[i] == c) { n = 1; }", "ArrayLoad+CmpSetEqu+CmpJmpEqu@1 literal; CmpSetEqu+CmpJmpEqu@1 literal; CmpJmpEqu literal; Cpy; End"},
      {"while (n < 9) { if (n + b > 5) break; n++; }",
       "CmpJmpGrtEqu literal; Add+CmpSetGrtThn+CmpJmpNotEqu@1 literal; CmpSetGrtThn+CmpJmpNotEqu@1 literal; "
       "CmpJmpNotEqu literal; Cpy; Inc+CmpJmpLesThn@1 back literal; CmpJmpLesThn back literal; End"},
      // A bound that a literal or that the code writes.
      {"for (k = 0; k < 5; k++) { n += k; }",
       "Cpy; CmpJmpGrtEqu literal; Add+IncJmpLesThn back literal; IncJmpLesThn back literal; End"},
      {"m = 5; for (k = 0; k < m; k++) { n += k; }", "Cpy; Cpy; CmpJmpGrtEqu; Add+IncJmpLesThn back; IncJmpLesThn back; End"},
      // A jump onto a conditional jump, forward and backward.
      {"goto L; x = 1; L: if (x == 1) goto E; E:", "Jmp to CmpJmpEqu literal; Cpy; CmpJmpEqu literal; End"},
      {"L: if (x == 1) goto E; x = x >> 1; goto L; E:", "CmpJmpEqu literal; Shr; Jmp to CmpJmpEqu back literal; End"},
  };
  for (const Case& c : cases) {
    Interpreter in;
    std::string code = in.compile(c.text);
    EXPECT_EQ(handlers(in), c.handlers) << code;
  }
}

// Fused and plain translation of the same text on two fresh interpreters:
// the same output and the same value in every slot.
std::set<int> expectSameAsPlain(const std::string& text) {
  Interpreter fused, plain;
  // A fault that loops ends at the budget instead of hanging the test.
  fused.c->machine.instructionBudget = plain.c->machine.instructionBudget = 100000;
  std::string prelude = "a = 7; b = -3; c = 5; int arr[4]; arr[1] = 9; arr[2] = 5; i = 1; j = 2; n = 0; ";
  std::string source = prelude + text + " print n;";
  EXPECT_EQ(fused.compile(source).substr(0, 7), plain.compile(source).substr(0, 7)) << text;
  std::vector<int> chosen = exec::threadedHandlers(fused.c->machine);
  std::string out = captureStdout([&] { exec::runThreaded(fused.c->machine, 0, true); });
  EXPECT_EQ(out.find("run error"), std::string::npos) << text << out;
  EXPECT_EQ(out, captureStdout([&] { exec::runThreaded(plain.c->machine, 0, false); })) << text;
  EXPECT_TRUE(fused.c->program.var == plain.c->program.var) << text;
  return {chosen.begin(), chosen.end()};
}

// Runs the same hand-written code fused and plain: the same output and every
// slot the same. A loop may end at the budget; straight code ends without a
// fault.
void expectRunsAsPlain(Interpreter& fused, Interpreter& plain, bool loops) {
  std::string out = captureStdout([&] { exec::runThreaded(fused.c->machine, 0, true); });
  if (!loops) {
    EXPECT_EQ(out, "") << fused.code();
  }
  EXPECT_EQ(out, captureStdout([&] { exec::runThreaded(plain.c->machine, 0, false); }))
      << fused.code();
  EXPECT_TRUE(fused.c->program.var == plain.c->program.var) << fused.code();
}

// Every pair that has chained forms, written as code: once with its second
// step reading other slots (the plain pair), once for each slot that holds
// the first step's result (the chained form), each forward and, for a pair
// ending in a jump, backward. Each must take the expected handler and leave
// the output and every slot as the plain translation does. Returns the
// handlers seen.
std::set<int> expectChainsRunAsTheirInstructions() {
  using namespace exec;
  struct Chain {
    int32_t first;
    bool firstCopy;
    int32_t second;
    bool secondCopy;
    int value;
    int pair, pairBack, chained, chainedBack;
  };
  const Chain chains[] = {
#define X(f, fc, s, sc, n) \
  {Op##f, sizeof(#fc) > 1, Op##s, sizeof(#sc) > 1, n, k##f##fc##_##s##sc, -1, k##f##fc##_##s##sc##_##n, -1},
      QM4_CHAINS(X)
#undef X
#define X(f, fc, s, n)                                                                                \
  {Op##f, sizeof(#fc) > 1, Op##s, false, n, k##f##fc##_##s, k##f##fc##_##s##Back, k##f##fc##_##s##_##n, \
   k##f##fc##_##s##_##n##Back},
      QM4_JUMP_CHAINS(X)
#undef X
  };
  std::set<int> seen;
  for (const Chain& ch : chains) {
    bool jump = ch.second >= OpJmp && ch.second <= OpIncJmpLesThn;
    // The slot the second step reads the result from: none, the result, its copy.
    for (int from : {0, 1, 2}) {
      if (from == 2 && !ch.firstCopy) continue;
      for (bool back : {false, true}) {
       for (bool boundWritten : {false, true}) {
        if (back && !jump) continue;
        if (boundWritten && !jump) continue;
        Interpreter fused, plain;
        std::vector<int32_t> words;
        for (Interpreter* in : {&fused, &plain}) {
          // Small values, so that every result is a valid index of arr.
          in->run("a = 1; b = 2; c = 5; int arr[4]; arr[0] = 1; arr[1] = 2; arr[2] = 3; i = 1; t = 0; v = 0; u = 0; w = 0;");
          in->c->machine.instructionBudget = 1000;
          auto slot = [&](const char* name) { return int32_t(in->c->session.tokenIndex.at(name)); };
          int32_t a = slot("a"), b = slot("b"), c = slot("c"), arr = slot("arr"), i = slot("i");
          int32_t t = slot("t"), v = slot("v"), u = slot("u"), w = slot("w");
          words.clear();
          auto put = [&](std::vector<int32_t> insn) {
            insn.resize(kWordsPerSlot);
            words.insert(words.end(), insn.begin(), insn.end());
          };
          if (ch.first == OpInc) put({OpInc, t});
          else if (ch.first == OpArrayLoad) put({OpArrayLoad, arr, i, t});
          else put({ch.first, t, b, a});
          if (ch.firstCopy) put({OpCpy, v, t});
          int32_t r = from == 0 ? i : from == 1 ? t : v;
          int32_t x = ch.value == 1 ? r : b, y = ch.value == 2 ? r : b;
          int32_t end = int32_t((words.size() / kWordsPerSlot + 1 + ch.secondCopy) * kWordsPerSlot);
          if (jump) put({ch.second, 0, back ? 0 : end, x, y});
          else if (ch.second == OpInc) put({OpInc, x});
          else if (ch.second == OpArrayLoad) put({OpArrayLoad, arr, x, u});
          else if (ch.second == OpArrayStore) put({OpArrayStore, arr, x, y});
          else put({ch.second, u, x, y, c});
          if (ch.secondCopy) put({OpCpy, w, u});
          // A jump's operand 4 that the code also writes is no literal bound.
          if (boundWritten) put({OpCpy, y, y});
          put({OpEnd});
          std::copy(words.begin(), words.end(), in->c->program.ic.begin());
        }
        int expected = from == 0 ? (back ? ch.pairBack : ch.pair) : (back ? ch.chainedBack : ch.chained);
        if (jump && !boundWritten && literalTwin(expected)) expected = literalTwin(expected);
        std::vector<int> chosen = threadedHandlers(fused.c->machine);
        EXPECT_EQ(handlerName(chosen[0]), handlerName(expected)) << fused.code();
        seen.insert(chosen[0]);
        expectRunsAsPlain(fused, plain, back);
       }
      }
    }
  }
  return seen;
}

// Every comparison followed by a jump on its result, alone and after each
// step of the chained tests, written as code with the compared values below,
// equal to and above each other, the jump's other operand 0 and 1, forward
// and backward; a jump that reads another slot takes no test handler. Each
// must take the expected handler and leave the output and every slot as the
// plain translation does. Returns the handlers seen.
std::set<int> expectTestsRunAsTheirInstructions() {
  using namespace exec;
  struct Test {
    int32_t first;  // -1: the comparison alone
    bool firstCopy;
    int32_t set, jump;
    int value;
    int handler, handlerBack;
  };
  const Test tests[] = {
#define X(s, j) {-1, false, Op##s, Op##j, 1, k##s##_##j##_1, k##s##_##j##_1Back},
      QM4_TESTS(X)
#undef X
#define X(f, fc, s, j, n) \
  {Op##f, sizeof(#fc) > 1, Op##s, Op##j, n, k##f##fc##_##s##_##j##_##n, k##f##fc##_##s##_##j##_##n##Back},
      QM4_TEST_CHAINS(X)
#undef X
  };
  std::set<int> seen;
  for (const Test& te : tests) {
    for (int left : {1, 2, 3}) {
      for (int other : {0, 1}) {
        for (bool readsResult : {true, false}) {
          for (bool back : {false, true}) {
           for (bool boundWritten : {false, true}) {
            Interpreter fused, plain;
            for (Interpreter* in : {&fused, &plain}) {
              in->run("a = 1; b = 2; int arr[4]; arr[0] = 1; arr[1] = 2; arr[2] = 3; i = 1; t = 0; u = 0; z = 0;");
              in->c->machine.instructionBudget = 1000;
              auto slot = [&](const char* name) {
                return int32_t(in->c->session.tokenIndex.at(name));
              };
              int32_t a = slot("a"), b = slot("b"), arr = slot("arr"), i = slot("i"), t = slot("t");
              int32_t u = slot("u"), z = slot("z");
              in->c->program.var[a] = left;
              in->c->program.var[z] = other;
              std::vector<int32_t> words;
              auto put = [&](std::vector<int32_t> insn) {
                insn.resize(kWordsPerSlot);
                words.insert(words.end(), insn.begin(), insn.end());
              };
              // The value the comparison reads: the first step's result, or a.
              int32_t r = a;
              if (te.first == OpArrayLoad) put({OpArrayLoad, arr, i, t}), r = t;
              else if (te.first >= 0) put({te.first, t, a, i}), r = t;
              int32_t x = te.value == 1 ? r : b, y = te.value == 2 ? r : b;
              put({te.set, u, x, y});
              int32_t end = int32_t((words.size() / kWordsPerSlot + 1) * kWordsPerSlot);
              put({te.jump, 0, back ? 0 : end, readsResult ? u : z, z});
              if (boundWritten) put({OpCpy, z, z});
              put({OpEnd});
              std::copy(words.begin(), words.end(), in->c->program.ic.begin());
            }
            std::vector<int> chosen = threadedHandlers(fused.c->machine);
            int expected = back ? te.handlerBack : te.handler;
            if (!boundWritten) expected = literalTwin(expected);
            if (readsResult) {
              EXPECT_EQ(handlerName(chosen[0]), handlerName(expected)) << fused.code();
            } else {
              EXPECT_NE(handlerName(chosen[0]), handlerName(expected)) << fused.code();
            }
            seen.insert(chosen.begin(), chosen.end());
            expectRunsAsPlain(fused, plain, back);
           }
          }
        }
      }
    }
  }
  return seen;
}

TEST(Fusion, EveryFusedHandlerRunsAsItsInstructions) {
  const char* texts[] = {
      // Copy fusion of every value operation.
      "r = (a == b); r = (a != b); r = (a < b); r = (a >= b); r = (a <= b); r = (a > b);",
      "r = (a + b); r = (a - b); r = (a * b); r = (a / b); r = (a % b); r = (a & b); r = (a ^ b);",
      "r = (a >> 1); r = -a; r = arr[i]; r = aRnd(10); r = aMul64Shr(a, b, 3);",
      // Every jump backward.
      "L: n++; if (n > 3) goto E; goto L; E:",
      "L: n++; x = n * 1; if (n == 1) goto L;",
      "L: n++; x = n * 1; if (n != 5) goto L;",
      "L: n++; x = n * 1; if (n < 5) goto L;",
      "L: n++; x = n * 1; if (5 >= n) goto L;",
      "L: n++; x = n * 1; if (n <= 5) goto L;",
      "L: n++; x = n * 1; if (5 > n) goto L;",
      "for (k = 0; k < 4; k++) { n = n * 3; }",
      // The pairs.
      "x = a >> 1; y = b ^ x; r = a * b; r = r ^ c; z = a ^ c; w = z + b + 0;",
      "arr[j + 1] = a; x = a * b; y = x >> 2 >> 0; y = a * b >> 3; x = (a - b) + c + 0;",
      "x = x >> 1; n++; z = a * 3 + 1; x = aMul64Shr(a + b, c, 2); x = arr[i + 1];",
      "x = arr[i]; x = x == c; y = arr[i]; z = arr[j]; n += arr[j]; x = a + b > 16;",
      // The pairs ending in a jump, forward and backward.
      "n++; if (n < 5) goto E; E: L: n++; if (n < 5) goto L;",
      "k = 0; M: k = k + 1; if (k < 3) goto M; [k= 0:<3]{ n += 2; }",
      "for (k = 0; k < 30; k += 7) { n++; } k = 0; k += 7; if (k < 30) goto E; E:",
      "k = 9; L: k -= 1; if (k >= 0) goto L; k -= 1; if (k >= 0) goto E; E:",
      "k = 5; L: w = arr[k - 3]; if (w <= 5) goto E; k -= 1; goto L; E: w = arr[j]; if (w <= 0) goto L;",
      "for (k = 0; k < 3; k++) { arr[k] = k; } for (k = 0; k < 3; k++) { arr[k] = k; }",
      "x = a + b > 16; if (x) goto E; E: L: n++; x = n > 2; if (x) goto F; goto L; F:",
      "if (arr[i] == c) { n++; } for (k = 0; k < 3; k++) { if (arr[k] == c) { n++; } }",
      "if (a & 1) goto E; n = 1; E: for (k = 0; k < 3; k++) { if (k & 1) { n++; } } L: n++; if (n & 3) goto L;",
      "w = (a ^ b) + c; w = (a - b) + c; x = x >> 1; n = n + 1; for (k = 0; k < 3; k++) { n += k; }",
      "n += 1; k = k + 1; if (k < 5) goto E; E: w = arr[j]; if (w <= c) goto F; n = 1; F:",
      "arr[0] = 1; k = k + 1; if (k < 5) goto E; E: while (n < 9) { n++; if (n + 1 > 5) break; }",
      "L: if (n == 3) goto E; n++; goto L; E: n = 0; M: if (n != 0) goto F; n++; goto M; F:",
      "L: if (n < b) goto E; n -= 1; goto L; E: n = 0; M: if (n <= b) goto F; n -= 1; goto M; F:",
      "L: if (n > 2) goto E; n++; goto L; E: n = 0; M: if (n >= 2) goto F; n++; goto M; F:",
      "goto F; F: if (k <= c) goto E3; E3: goto H; H: k = k + 1; if (k < 0) goto E2; E2:",
      "for (k = 0; k < 3; k++) { n = (n ^ k); } x = (n ^ 1); k = k + 1; if (k < 5) goto E; E:",
      // Bounds that the code writes, so no literal bound: each jump and pair.
      "m = 5; L: n++; x = n * 1; if (n < m) goto L; M: n++; x = n * 1; if (n <= m) goto M;",
      "m = 3; for (k = 0; k < m; k++) { n = n * 3; } for (k = 0; k < m; k += 2) { n++; }",
      "m = 3; for (k = 0; k < m; k++) { arr[k] = k; } k = 0; arr[0] = 1; k = k + 1; if (k < m) goto E; E:",
      "m = 3; for (k = 0; k < m; k++) { n = (n ^ k); } k = 0; n = (n ^ 1); k = k + 1; if (k < m) goto F; F:",
      "m = 9; L: n++; if (m > n) goto L; n = 0; M: n++; if (n == m) goto G; goto M; G:",
      // Jumps onto every conditional jump, with a written bound.
      "m = 1; k = 0; goto A; A: if (k == m) goto E; E: goto B; B: if (k != m) goto E2; E2:",
      "m = 0; goto C; C: if (k < m) goto E; E: goto D; D: if (k >= m) goto E2; E2: goto F; F: if (k <= m) goto E3; E3:",
      "m = 5; goto G; G: if (k > m) goto E; E: goto H; H: k = k + 1; if (k < m) goto E;",
      "m = 4; L: n++; if (n == m) goto E; goto L; E: M: n++; if (n > m) goto F; goto M; F: P: n++; if (n != m) goto Q; goto P; Q:",
      "L: n++; if (n < 3) goto F; goto L; F: k = 0; m = 3; G: if (k >= m) goto X; k++; goto G; X: goto Y; Y: k = k + 1; if (k < m) goto Y;",
      "m = 4; for (k = 0; k < m; k++) { n += k; } for (k = 0; k < m; k++) { arr[k] = k; }",
      "m = 3; n = 0; L: n += 1; k = k + 1; if (k < m) goto E; E: if (n < 3) goto L;",
      "m = 3; L: if (n == m) goto E; n++; goto L; E: n = 0; m = 0; M: if (n != m) goto F; n++; goto M; F:",
      "m = 2; L: if (n > m) goto E; n++; goto L; E: m = 0; goto H; H: k = k + 1; if (k < m) goto G; G:",
      "k = 9; L: k -= 1; x = k * 1; if (k > 3) goto L; n = 5; M: if (n < 2) goto E; n -= 1; goto M; E:",
      "goto F; F: if (k <= 1) goto E; E: k = 9; M: if (k <= 3) goto G; k -= 1; goto M; G:",
      // Jumps onto every conditional jump.
      "k = 0; goto A; A: if (k == 1) goto E; E: goto B; B: if (k != 0) goto E2; E2:",
      "goto C; C: if (k < 0) goto E; E: goto D; D: if (k >= 9) goto E2; E2: goto F; F: if (k <= -1) goto E3; E3:",
      "goto G; G: if (k > 5) goto E; E: goto H; H: k = k + 1; if (k < 0) goto E;",
      "L: n++; if (n == 4) goto E; goto L; E: M: n++; if (n > 8) goto F; goto M; F:",
      "L: n++; if (n < 2) goto F; if (n != 6) goto L2; goto F; L2: goto L; F:",
      // Two handlers as one: the loops of the benchmark programs.
      "for (k = 0; k < 9; k++) { n += k ^ (n >> 3); }",
      "for (k = 0; k < 3; k++) { m = 0; while (m < 4) { n = n * 3 + (k ^ m ^ a); m = m + 1; } }",
      "m = 4; for (k = 2; k < m; k += 1) { arr[k] = 0; } for (k = 0; k < m; k++) { n += arr[k]; }",
      "k = 2; while (k >= 0) { w = arr[k]; if (w <= 0) break; arr[k + 1] = w; k -= 1; }",
      "m = 6; k = 0; while (k < m) { x = a * a >> 3; y = b * b >> 3; if (x + y > 99) break; b = (a * b >> 2) + c; "
      "a = x - y + c; k = k + 1; }",
      "for (k = 0; k < 5; k++) { r = aRnd(9); n = aMul64Shr(n + r, 1103, 3) ^ k; }",
      "x = 27; L: if (x == 1) goto E; if (x & 1) goto O; x = x >> 1; n = n + 1; goto L; O: x = x * 3 + 1; n = n + 1; "
      "goto L; E:",
      "m = 3; for (k = 0; k < m; k++) { if (arr[k] == c) { arr[k + 1] = a; } else { u = arr[k + 1]; l = arr[k]; "
      "if (u > l) { arr[k + 1] = u; } else { arr[k + 1] = l; } } }",

      // The same with the other kind of bound, a literal or one the code writes.
      "m = 9; for (k = 0; k < m; k++) { n += k ^ (n >> 3); }",
      "q = 4; for (k = 0; k < 3; k++) { m = 0; while (m < q) { n = n * 3 + (k ^ m ^ a); m = m + 1; } }",
      "for (k = 2; k < 4; k += 1) { arr[k] = 0; } for (k = 0; k < 4; k++) { n += arr[k]; }",
      "z = 0; k = 2; while (k >= z) { w = arr[k]; if (w <= 0) break; arr[k + 1] = w; k -= 1; }",
      "k = 2; while (k >= 0) { w = arr[k]; if (w <= b) break; arr[k + 1] = w; k -= 1; }",
      "z = 0; k = 2; while (k >= z) { w = arr[k]; if (w <= b) break; arr[k + 1] = w; k -= 1; }",
      "k = 0; while (k < 6) { x = a * a >> 3; y = b * b >> 3; if (x + y > 99) break; b = (a * b >> 2) + c; "
      "a = x - y + c; k = k + 1; }",
      // The same sequences alone, or kept apart by a label.
      "k = 0; while (k < 6) { x = a * a >> 3; y = b * b >> 3; if (x + y > 99) break; M: b = (a * b >> 2) + c; "
      "a = x - y + c; k = k + 1; } if (k == 9) goto M;",
      "x = a * a >> 3; y = b * b >> 3; b = (a * b >> 2) + c;",
      "m = 5; for (k = 0; k < m; k++) { r = aRnd(9); n = aMul64Shr(n + r, 1103, 3) ^ k; }",
      "o = 1; x = 27; L: if (x == o) goto E; if (x & 1) goto O; x = x >> 1; n = n + 1; goto L; O: x = x * 3 + 1; "
      "n = n + 1; goto L; E:",
      "for (k = 0; k < 3; k++) { if (arr[k] == c) { arr[k + 1] = a; } else { u = arr[k + 1]; l = arr[k]; "
      "if (u > l) { arr[k + 1] = u; } else { arr[k + 1] = l; } } }",
  };
  std::set<int> seen;
  {
    // Conditions computed into a temporary that a loop tests at its end,
    // written as code: n counts to 5, then m counts to 5.
    Interpreter fused, plain;
    for (Interpreter* in : {&fused, &plain}) {
      in->run("n = 0; m = 0; c = 5;");
      in->c->machine.instructionBudget = 100000;
      auto slot = [&](const char* name) { return int32_t(in->c->session.tokenIndex.at(name)); };
      int32_t n = slot("n"), m = slot("m"), c = slot("c"), t0 = 34, t1 = 35, zero = 30;
      using namespace exec;
      const int32_t words[] = {OpInc, n, 0, 0, 0,  OpCmpSetGrtThn, t0, c, n, 0,  OpCmpJmpNotEqu, 0, 0, t0, zero,
                               OpInc, m, 0, 0, 0,  OpCmpSetEqu, t1, m, c, 0,     OpCmpJmpEqu, 0, 15, t1, zero,
                               OpEnd, 0, 0, 0, 0};
      std::copy(std::begin(words), std::end(words), in->c->program.ic.begin());
    }
    std::vector<int> chosen = exec::threadedHandlers(fused.c->machine);
    seen.insert(chosen.begin(), chosen.end());
    EXPECT_EQ(captureStdout([&] { exec::runThreaded(fused.c->machine, 0, true); }), "");
    captureStdout([&] { exec::runThreaded(plain.c->machine, 0, false); });
    EXPECT_EQ(fused.c->program.var[fused.c->session.tokenIndex.at("m")], 5);
    EXPECT_TRUE(fused.c->program.var == plain.c->program.var);
  }
  for (const char* t : texts) {
    std::set<int> s = expectSameAsPlain(t);
    seen.insert(s.begin(), s.end());
  }
  std::set<int> chained = expectChainsRunAsTheirInstructions();
  seen.insert(chained.begin(), chained.end());
  std::set<int> tested = expectTestsRunAsTheirInstructions();
  seen.insert(tested.begin(), tested.end());
  // Every handler beyond the opcodes' own has a case above.
  std::string missing;
  for (int h = exec::kBadJumpHandler + 1; h < exec::kHandlerCount; ++h)
    if (!seen.count(h)) missing += exec::handlerName(h) + "; ";
  EXPECT_EQ(missing, "");
}

TEST(Fusion, ALoopOfOneHandlerEndsAsThePlainLoop) {
  // Loops whose every round is one handler, which runs the next round
  // without a dispatch: a fault in a later round, the instruction budget
  // used up, Rnd's state carried from round to round. Each ends with the
  // plain translation's output, fault record and slots.
  struct Case {
    const char* text;
    int64_t budget;
    const char* output;
  } cases[] = {
      {"for (k = 0; k < 9; k += 1) { arr[k] = k; }", 0, "run error : index 4 is outside the array\n"},
      {"for (n = 0; n < 2147483647; n++) { y += n ^ (y >> 3); }", 1000,
       "run error : the instruction budget is used up\n"},
      {"for (k = 0; k < 300; k++) { r = aRnd(9); n = aMul64Shr(n + r, 1103, 3) ^ k; } print n;", 0, nullptr},
  };
  for (const Case& c : cases) {
    Interpreter fused, plain;
    for (Interpreter* in : {&fused, &plain}) {
      in->run("int arr[4]; y = 1; n = 0;");
      in->c->machine.instructionBudget = c.budget;
      in->compile(c.text);
    }
    std::string out = captureStdout([&] { exec::runThreaded(fused.c->machine, 0, true); });
    if (c.output) {
      EXPECT_EQ(out, c.output) << c.text;
    }
    EXPECT_EQ(out, captureStdout([&] { exec::runThreaded(plain.c->machine, 0, false); })) << c.text;
    EXPECT_EQ(fused.c->machine.faultWord, plain.c->machine.faultWord) << c.text;
    EXPECT_TRUE(fused.c->program.var == plain.c->program.var) << c.text;
  }
}

TEST(Fusion, NoCompareAndJumpWhereAJumpLandsOnTheJump) {
  // The comparison's jump is also the target of a later (never taken)
  // jump, so the comparison runs alone and the jump keeps its record.
  using namespace exec;
  Interpreter in;
  in.run("a = 1; b = 2; u = 0; z = 0;");
  auto slot = [&](const char* name) { return int32_t(in.c->session.tokenIndex.at(name)); };
  int32_t a = slot("a"), b = slot("b"), u = slot("u"), z = slot("z");
  const int32_t words[] = {OpCmpSetLesThn, u, a, b, 0,  OpCmpJmpNotEqu, 0, 15, u, z,
                           OpCmpJmpNotEqu, 0, 5, a, a,  OpEnd, 0, 0, 0, 0};
  std::copy(std::begin(words), std::end(words), in.c->program.ic.begin());
  EXPECT_EQ(handlers(in), "CmpSetLesThn; CmpJmpNotEqu literal; CmpJmpNotEqu back literal; End");
}

TEST(Fusion, TemporariesKeepTheirValues) {
  // A fused handler stores the temporary as well as the copy.
  Interpreter in;
  in.run("y = 2 * 21 + 0; z = (y - 2);");
  EXPECT_EQ(in.run("print _t0;"), "40\n");
}

}  // namespace
}  // namespace qm4::test

// The listing of the internal code as register-machine statements.
#include <gtest/gtest.h>

#include "test_support.h"

namespace qm4::test {
namespace {

// With casm set, run returns the listing instead of the program's output. Each call needs a fresh
// interpreter, because the expected texts count registers and labels from their first numbers.
std::string listing(const std::string& source) {
  Interpreter in;
  in.c->machine.casm = 1;
  return in.run(source);
}

// A variable gets its register at first use, sources before the target: in "a = b" b is R00 and a
// is R01. Scratch registers are used again, as R01 is for both 7 and 8 in the second case. P
// registers are numbered apart from R ones, so P02 and R02 can stand in one listing. The for loop
// tests once before the body with the condition reversed, then again after the step. An
// instruction that has no statement ends the listing with "err: op=" and no End().
TEST(Listing, PrintsEachInstructionWithRegistersInOrder) {
  struct Case {
    const char* source;
    const char* listing;
  } cases[] = {
      {"a = 5; b = a + 2; print b;",
       "LdImm32(R00, 5);\nAddLngImm32(R01, R00, 2);\nApiPrintReg32(R01);\nEnd();\n"},
      {"a = 5; print 7; print 8;",
       "LdImm32(R00, 5);\nLdImm32(R01, 7);\nApiPrintReg32(R01);\nLdImm32(R01, 8);\nApiPrintReg32(R01);\nEnd();\n"},
      {"goto x; print 1; x: print 2;",
       "Jmp(2);\nLdImm32(R00, 1);\nApiPrintReg32(R00);\nLabel(2);\nLdImm32(R00, 2);\nApiPrintReg32(R00);\nEnd();\n"},
      {"a = b; c = a * b; d = a < 3; e = a == b;",
       "Cpy32(R01, R00);\nMulLng32(R02, R01, R00);\nCmpSetLesThnImm32(R03, R01, 3);\nCpy32(R04, R03);\n"
       "CmpSetEqu32(R03, R01, R00);\nCpy32(R05, R03);\nEnd();\n"},
      {"x = 1; y: x = x + 1; if (x < 10) goto y; if (x != z) goto y;",
       "LdImm32(R00, 1);\nLabel(2);\nAddShtImm32(R00, 1);\nCmpJmpLesThnImm32(R00, 10, 2);\n"
       "CmpJmpNotEqu32(R00, R01, 2);\nEnd();\n"},
      {"for (i = 0; i < n; i++) { pr i; }",
       "LdImm32(R00, 0);\nCmpJmpGrtEqu32(R00, R01, 2);\nLabel(3);\nApiPrIntReg32(R00);\nLabel(4);\n"
       "AddShtImm32(R00, 1);\nCmpJmpLesThn32(R00, R01, 3);\nLabel(2);\nEnd();\n"},
      {"x = -y; z = -5;",
       "Cpy32(R01, R00);\nMulShtImm32(R01, -1);\nCpy32(R02, R01);\nLdImm32(R01, 5);\n"
       "MulShtImm32(R01, -1);\nCpy32(R03, R01);\nEnd();\n"},
      {"w = aOpenWin(320, 200, \"t\"); aSetPix(w, 1, 2, 255);",
       "LdPtrImm(P02, \"t\");\nLdImm32(R00, 200);\nLdImm32(R01, 320);\nApiOpenWinReg32(P03, R01, R00, P02);\n"
       "CpyPtr(P04, P03);\nLdImm32(R00, 255);\nLdImm32(R01, 2);\nLdImm32(R02, 1);\n"
       "ApiSetPix32(P04, R02, R01, R00);\nEnd();\n"},
      {"pr 5; prs \"hi\"; prs s;",
       "LdImm32(R00, 5);\nApiPrIntReg32(R00);\nLdPtrImm(P02, \"hi\");\nApiPrStrReg(P02);\n"
       "ApiPrStrReg(P03);\nEnd();\n"},
      {"a = 1; b = aRnd(6);", "LdImm32(R00, 1);\nerr: op=56\n"},
      {"print 1; END;", "LdImm32(R00, 1);\nApiPrintReg32(R00);\nerr: op=93\n"},
      {"time;", "err: op=26\n"},
      {"", "End();\n"},
      // The built-ins of QM4's own list from the table of built-ins: the
      // result's register, then each argument's, taken from the last one.
      {"b = aMouseClick(w, 2) + aMouseX(w); c = AWin_isShown(7);",
       "LdImm32(R00, 2);\nApiMouseClick32(R01, P02, R00);\nApiMouseX32(R02, P02);\n"
       "AddLng32(R03, R01, R02);\nCpy32(R04, R03);\nLdPtrImm(P03, 7);\nApiWinIsShown32(R01, P03);\n"
       "Cpy32(R05, R01);\nEnd();\n"},
      {"aMouseY(w); aMouseBtn(w); aRnd(2);",
       "ApiMouseY32(R00, P02);\nApiMouseBtn32(R00, P02);\nerr: op=56\n"},
  };
  for (const auto& k : cases) EXPECT_EQ(listing(k.source), k.listing) << k.source;
}

// Where a string is used as a number, the listing loads its arena reference with LdImm32, not its
// text with LdPtrImm. The reference is read back from the literal's slot, so the test does not
// depend on where the arena put it.
TEST(Listing, ALiteralStringInAValuePositionPrintsItsReference) {
  Interpreter in;
  in.c->machine.casm = 1;
  std::string out = in.run("x = \"abc\" + 1;");
  int32_t ref = in.value("\"abc\"");
  EXPECT_EQ(out, "LdImm32(R00, " + std::to_string(ref) + ");\nAddLngImm32(R01, R00, 1);\nEnd();\n");
}

TEST(Listing, RunsNothingAndEndsWhenRegistersRunOut) {
  Interpreter in;
  in.run("x = 7;");
  in.c->machine.casm = 1;
  // This is only listed, so x must still be 7 when it is printed below.
  in.run("x = 9;");
  in.c->machine.casm = 0;
  EXPECT_EQ(in.run("print x;"), "7\n");

  std::string many;
  // w takes R00 and v0 takes R01, so v254 gets the last register, number 255, printed as Rff. v255
  // would need a 257th, and the listing stops there.
  for (int k = 0; k < 257; ++k) many += "v" + std::to_string(k) + " = w;";
  in.c->machine.casm = 1;
  std::string out = in.run(many);
  EXPECT_NE(out.find("Cpy32(Rff, R00);\n"), std::string::npos);
  const std::string message = "listing: more than 256 registers are needed\n";
  // Without this check the subtraction below would wrap around for a short output.
  ASSERT_GT(out.size(), message.size());
  EXPECT_EQ(out.substr(out.size() - message.size()), message);
}

}  // namespace
}  // namespace qm4::test

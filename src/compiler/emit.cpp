// Code emission, temporaries and labels, and the resolution of jumps into
// word positions once a text is compiled.
#include <cstdio>

#include "compiler/compiler.h"

namespace qm4::compiler {

using namespace exec;

void emit(Compiler& c, int32_t opcode, int32_t o1, int32_t o2, int32_t o3, int32_t o4) {
  int& w = c.compile.writePosition;
  int32_t* at = c.program.ic.data() + w;
  at[0] = opcode;
  at[1] = o1;
  at[2] = o2;
  at[3] = o3;
  at[4] = o4;
  w += kWordsPerSlot;
  if (w > kIcWriteLimit) capacityExhausted(c.rt, "ic buffer full");
}

int32_t tmpAlloc(Compiler& c) {
  for (int k = 0; k < kTemporaries; ++k) {
    if (!c.compile.tempInUse[k]) {
      c.compile.tempInUse[k] = true;
      return tok::Temp0 + k;
    }
  }
  compileMessage(c, "tmpAlloc: error");
  return -1;
}

void tmpFree(Compiler& c, int32_t code) {
  if (code >= tok::Temp0 && code <= tok::Temp9) c.compile.tempInUse[code - tok::Temp0] = false;
}

int32_t newLabel(Compiler& c) {
  char text[24];
  std::snprintf(text, sizeof text, "_l%d", c.compile.labelCounter++);
  return internToken(c.session, text);
}

void defineLabel(Compiler& c, int32_t label) {
  c.program.var[label] = c.compile.writePosition;
  c.compile.labelDefined[label] = true;
  if (c.session.machine.casm != 0) emit(c, OpLabel, label);
}

bool resolveJumps(Compiler& c) {
  int32_t* ic = c.program.ic.data();
  const int instructions = c.compile.writePosition / kWordsPerSlot;
  for (int pc = 0; pc < c.compile.writePosition && ic[pc] != OpEnd; pc += kWordsPerSlot) {
    if (ic[pc] < OpJmp || ic[pc] > OpIncJmpLesThn) continue;
    int32_t label = ic[pc + 1];
    if (label <= 0 || label >= kTokenTableSize || !c.compile.labelDefined[label]) {
      c.source.line = lineOfWord(c, pc);
      const bool named = label > 0 && label < kTokenTableSize;
      compileMessage(c, "label not defined : %s", named ? c.program.tokenText[label].c_str() : "");
      return false;
    }
    int32_t target = c.program.var[label];
    // Short-cut chains of unconditional jumps; a cycle of them stops after as
    // many steps as there are instructions and keeps the last target.
    for (int steps = 0; steps < instructions && ic[target] == OpJmp; ++steps) {
      int32_t next = ic[target + 1];
      if (next <= 0 || next >= kTokenTableSize || !c.compile.labelDefined[next]) break;
      target = c.program.var[next];
    }
    ic[pc + 2] = target;
  }
  return true;
}

}  // namespace qm4::compiler

#!/usr/bin/env python3
"""Mutation testing: how many small plausible faults the test suite catches.

Each mutant below is one edit (file, exact text, replacement) of the kind a
move or a hurried change introduces: a flipped comparison, an off-by-one, a
dropped condition. The tree is copied once into a scratch directory with a
plain build of its own; for every mutant the edit is applied there, the build
is brought up to date, the suite runs (ctest, stopping at the first failure,
with a time limit) and the file is put back. A mutant is caught when the
build's tests fail or run out of time.

Mutants that cannot change what the program does are listed with the reason
("equivalent") and left out of the share.

  tools/mutate.py [--scratch DIR] [--jobs N] [--timeout S] [--only TEXT]...
                  [--random N] [--seed N] [--random-only]

Besides the fixed list, a random sample of mutants is drawn over the whole
of src/ (tools/mutate_random.py); its seed is printed, and --seed repeats it.

Exit status 0 when at least --goal percent (default 90) are caught.
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import time

import mutate_random

# (file, exact text, replacement, note). The text must occur in the file;
# "@N" after the file picks its N-th occurrence (1 by default). A note that
# starts with "equivalent:" marks a mutant that changes no behaviour.
MUTANTS = [
    # ---- shell
    ("src/shell/shell.cpp", 'startsWith(line, "run ") || startsWith(line, "RUN ")',
     'startsWith(line, "run") || startsWith(line, "RUN ")', "a line starting with run that is no command"),
    ("src/shell/shell.cpp", 'std::strcmp(line, "exit") == 0', 'startsWith(line, "exit")', "exit with a trailing space"),
    ("src/shell/shell.cpp", "(limit > 60000 || !(limit > 0))", "(limit >= 60000 || !(limit > 0))", "prlimit 60000"),
    ("src/shell/shell.cpp", "if (n > 0 && line[n - 1] == '\\n') line[n - 1] = 0;", "", "the newline stays on the line"),
    ("src/runtime/loader.cpp", "if (n >= maxLength && (flags & kLoadReportTooLarge))",
     "if (n > maxLength && (flags & kLoadReportTooLarge))", "a file of exactly the limit"),
    # ---- lexer
    ("src/compiler/lexer.cpp", "while (*q > 31 && *q != ch) ++q;", "while (char(*q) > 31 && *q != ch) ++q;",
     "raw bytes above 127 in a literal"),
    ("src/compiler/lexer.cpp", "return (ch >= 0x80 && ch <= 0x9f)", "return (ch > 0x80 && ch <= 0x9f)",
     "a lead byte 0x80"),
    ("src/compiler/lexer.cpp", "value = key.size() > 1 ? static_cast<int8_t>(key[1]) : 0;",
     "value = key.size() > 1 ? static_cast<uint8_t>(key[1]) : 0;", "a character literal above 127"),
    ("src/compiler/lexer.cpp", "next == 'n' ? '\\n' : next == 'r' ? '\\r' : next", "next == 'n' ? '\\n' : next",
     "the \\r escape"),
    ("src/compiler/lexer.cpp", "length > size_t(kMaxTokenLength)) {", "length >= size_t(kMaxTokenLength)) {",
     "the longest token"),
    # ---- matcher
    ("src/compiler/matcher.cpp", "if (depth == 0 && t == stop) break;", "if (t == stop) break;",
     "a run stops at its literal only outside brackets"),
    ("src/compiler/matcher.cpp", "if (t == tok::Comma && depth == 0) break;", "if (t == tok::Comma) break;",
     "a comma inside brackets"),
    ("src/compiler/matcher.cpp", "if ((code == tok::MarkRun && record[n] == i) || depth > 0) return fail();",
     "if (code == tok::MarkRun && record[n] == i) return fail();", "a run that meets ; inside a bracket"),
    ("src/compiler/matcher.cpp", "n >= kCaptureEntries - 1", "n >= kCaptureEntries",
     "equivalent: an index must also equal the number written in the template, and none is above 20"),
    # ---- emission and labels
    ("src/compiler/emit.cpp", "if (w > kIcWriteLimit)", "if (w >= kIcWriteLimit)",
     "equivalent: the write position is a multiple of 5, never 9999"),
    ("src/compiler/emit.cpp", "for (int k = 0; k < kTemporaries; ++k) {", "for (int k = 0; k < kTemporaries - 1; ++k) {",
     "the tenth temporary"),
    ("src/compiler/emit.cpp", "steps < instructions && ic[target] == OpJmp", "steps < 0 && ic[target] == OpJmp",
     "a jump chain left long"),
    # ---- statements
    ("src/compiler/statements.cpp", "t[r[2]] == t[r[3]] &&\n               t[r[2]] == t[r[4]]",
     "t[r[2]] == t[r[3]]", "a goto loop the fused increment-and-goto must not merge"),
    ("src/compiler/statements.cpp", "match(kIncrement) && t[r[2]] == t[r[3]]", "match(kIncrement)",
     "x = y + 1 is no increment of x"),
    ("src/compiler/statements.cpp", "return code >= tok::Plus && code <= tok::ShiftRight;",
     "return code >= tok::Plus && code < tok::ShiftRight;", "x = y >> z as one instruction"),
    ("src/compiler/statements.cpp", "if (end - start == 3 && t[start + 1] >= tok::Equal",
     "if (end - start >= 3 && t[start + 1] >= tok::Equal", "an if comparing against a sum"),
    ("src/compiler/statements.cpp", "t[start + 1] <= tok::Greater", "t[start + 1] < tok::Greater",
     "a > condition compiled as a value"),
    ("src/compiler/statements.cpp", "jumpWhenFalse ? OpCmpJmpEqu : OpCmpJmpNotEqu",
     "jumpWhenFalse ? OpCmpJmpNotEqu : OpCmpJmpEqu", "a condition that is a value"),
    ("src/compiler/statements.cpp", "match(kContinue) && loopOpen()", "match(kContinue)",
     "continue outside a loop"),
    # ---- expressions
    ("src/compiler/expressions.cpp", "code >= tok::AddAssign && code <= tok::ShrAssign && level > 14",
     "code >= tok::AddAssign && code < tok::ShrAssign && level > 14", "a shift assignment"),
    ("src/compiler/expressions.cpp", "case tok::ShiftRight: return 5;", "case tok::ShiftRight: return 4;",
     ">> binds less than +"),
    ("src/compiler/expressions.cpp", "case tok::Amp: return 8;", "case tok::Amp: return 9;", "& binds more than ^"),
    ("src/compiler/expressions.cpp", "(code == tok::AndAnd && level > 11)", "(code == tok::AndAnd && level > 12)",
     "&& binds more than ||"),
    ("src/compiler/expressions.cpp", "int32_t e = compileExpr(c, 2, tokens, p, end);",
     "int32_t e = compileExpr(c, 5, tokens, p, end);", "unary minus binds tighter than +"),
    ("src/compiler/expressions.cpp", "emit(c, OpCpy, t, left);\n      emit(c, OpInc, left);",
     "emit(c, OpInc, left);\n      emit(c, OpCpy, t, left);", "x++ yields the old value"),
    # ---- declarations and blocks
    ("src/compiler/declarations.cpp", "values.push_back(int32_t(0u - uint32_t(c.program.var[t[++i]])));",
     "values.push_back(c.program.var[t[++i]]);", "a negative initialiser value"),
    ("src/compiler/declarations.cpp", "next = close + 2;", "next = close + 1;", "what follows an initialiser"),
    ("src/compiler/blocks.cpp", "condEnd - cond == 3 && stepEnd - step == 2 && t[cond] == t[step] &&",
     "condEnd - cond == 3 && stepEnd - step == 2 &&", "loop fusion: the step changes another variable"),
    ("src/compiler/blocks.cpp", "t[cond + 1] == tok::Less && t[step + 1] == tok::PlusPlus",
     "t[step + 1] == tok::PlusPlus", "loop fusion: a <= condition"),
    ("src/compiler/blocks.cpp", "l.count.compare == tok::RangeLess ? OpCmpJmpGrtEqu : OpCmpJmpGrtThn",
     "l.count.compare == tok::RangeLess ? OpCmpJmpGrtThn : OpCmpJmpGrtEqu", "the entry test of a count loop"),
    ("src/compiler/blocks.cpp", "if (s.bd / 10 + 1 >= kBlockRecords) {", "if (s.bd / 10 + 1 > kBlockRecords) {",
     "the 100th block"),
    ("src/compiler/blocks.cpp", "t[j - 1] == tok::RParen || t[j + 1] == tok::LParen", "t[j - 1] == tok::RParen",
     "an inline range before a parenthesis"),
    ("src/compiler/blocks.cpp", "if (r[4] < r[5]) compileCondJump", "compileCondJump", "for with no condition"),
    # ---- executor
    ("src/exec/executor.cpp", "#define VAL_Div(I, X, Y) (Y(I) == -1 ? WRAP(0u - uint32_t(X(I))) : X(I) / Y(I))",
     "#define VAL_Div(I, X, Y) (X(I) / Y(I))", "the most negative value divided by -1"),
    ("src/exec/executor.cpp", "#define VAL_Mod(I, X, Y) (Y(I) == -1 ? 0 : X(I) % Y(I))", "#define VAL_Mod(I, X, Y) (X(I) % Y(I))",
     "the most negative value modulo -1"),
    ("src/exec/executor.cpp", "  if (Y(I) == 0) {", "  if (Y(I) == 0 && X(I) != 0) {", "zero divided by zero"),
    ("src/exec/executor.cpp", "((C_(I) = WRAP(uint32_t(X(I)) + 1u)), C_(I) < Y(I))", "((C_(I) = WRAP(uint32_t(X(I)) + 1u)), C_(I) <= Y(I))",
     "the fused loop's last pass"),
    ("src/exec/executor.cpp", "#define COND_CmpJmpLesEqu(I, X, Y) (X(I) <= Y(I))", "#define COND_CmpJmpLesEqu(I, X, Y) (X(I) < Y(I))",
     "a <= jump"),
    ("src/exec/executor.cpp", "#define VAL_Shr(I, X, Y) (X(I) >> (Y(I) & 31))",
     "#define VAL_Shr(I, X, Y) int32_t(uint32_t(X(I)) >> (Y(I) & 31))", "a negative value shifted right"),
    ("src/exec/executor.cpp", "k < ip->code[3] && k < length;", "k < ip->code[3];", "an initialiser longer than its array"),
    ("src/exec/threaded.cpp", "target / kWordsPerSlot <= last;", "target / kWordsPerSlot < last;",
     "a jump to the very end of the code"),
    ("src/exec/threaded.cpp", "second <= last && !entered[second] && handler[second] == q.second",
     "second <= last && handler[second] == q.second", "a sequence whose second half a jump enters"),
    ("src/exec/executor.cpp", "BODY(f2, a2, ip + QM4_FAMILY_LENGTH(f1, a1))", "BODY(f2, a2, ip + 1)",
     "a sequence's second half on the wrong record"),
    ("src/exec/threaded.cpp", "for (int depth = 1; depth <= depths.most; ++depth)",
     "for (int depth = 1; depth <= 1; ++depth)", "no sequences made of sequences"),
    ("src/exec/executor.cpp", "APPLY_INNER(BODY_##f2, ((I) + QM4_LENGTH_##f1 a1, QM4_UNPACK a2))",
     "APPLY_INNER(BODY_##f2, ((I) + 1, QM4_UNPACK a2))", "the inner second half of a sequence on the wrong record"),
    ("src/exec/executor.cpp", "BODY(f2, a2, self_ + QM4_FAMILY_LENGTH(f1, a1))", "BODY(f2, a2, self_ + 1)",
     "a looping sequence's second half on the wrong record"),
    ("src/exec/executor.cpp", "if (kLoops_ && ip == self_) goto again_", "if (kLoops_) goto again_",
     "a backward jump that lands elsewhere taken as the loop's own"),
    ("src/exec/executor.cpp", "      CHECK();                        \\\n      AGAIN();",
     "      AGAIN();                        \\\n      CHECK();", "a round run in place without the stop flag and budget"),
    ("src/exec/executor.cpp", "APPLY_INNER2(BODY_##f2, ((I) + QM4_LENGTH_##f1 a1, QM4_UNPACK a2))",
     "APPLY_INNER2(BODY_##f2, ((I) + 1, QM4_UNPACK a2))", "the outer second half of a sequence on the wrong record"),
    ("src/runtime/runtime.h", "return limit >= 0 && ++count > limit;", "return limit >= 0 && ++count >= limit;",
     "the print limit's count"),
    ("src/exec/executor.cpp", "index_ >= *reinterpret_cast<const uint32_t*>(arenaBase + ref_ - 4)",
     "index_ > *reinterpret_cast<const uint32_t*>(arenaBase + ref_ - 4)", "the element after the last"),
    ("src/runtime/runtime.h", "if (min > value) min = value;", "if (min < value) min = value;",
     "AUpdateMinMax's minimum"),
    ("src/runtime/qm4pure.h", "return (int32_t)(uint32_t)(uint64_t)(product >> (shift & 63));",
     "return (int32_t)(uint32_t)(uint64_t)(product >> (shift & 31));", "aMul64Shr by 32 or more"),
    # ---- built-ins
    ("src/runtime/qm4pure.h", "  if (r < low) r = low;\n  if (r > high) r = high;",
     "  if (r > high) r = high;\n  if (r < low) r = low;", "aSaturateInt with the bounds crossed"),
    ("src/runtime/qm4pure.h", "if (e[i] >= m) {", "if (e[i] > m) {", "the last of equal maxima"),
    ("src/runtime/qm4pure.h", "return wanted == 0 ? text + strlen(text) : strchr(text, wanted);",
     "return strchr(text, wanted ? wanted : 1);", "strchr for the terminator"),
    ("src/runtime/builtins.cpp", "return qm4::kColour16[index & 15];", "return qm4::kColour16[index & 7];",
     "AWin_col16 beyond 7"),
    ("src/runtime/qm4pure.h", "((uint32_t)g << 8)", "((uint32_t)g << 7)", "aRgb8's green"),
    ("src/runtime/builtins.cpp", "&& v < 2147483648.0)) return INT32_MIN;", "&& v < 2147483648.0)) return INT32_MAX;",
     "a fixed-point result beyond 32 bits"),
    ("src/runtime/builtins.cpp", "if (value <= -2147483648.0) return INT32_MIN;",
     "if (value < -2147483648.0) return INT32_MIN;", "equivalent: -2147483648 itself converts to the same value"),
    ("src/runtime/qm4pure.h", "return key == QM4_KEY_LEFT ? -1 : key == QM4_KEY_RIGHT ? 1 : 0;",
     "return key == QM4_KEY_LEFT ? -1 : key == 0x1026 ? 1 : 0;", "aMoveDx to the right"),
    # ---- listing
    ("src/exec/listing.cpp", "if (labels_[k] == token) return int(k) + 2;",
     "if (labels_[k] == token) return int(k) + 1;", "a label named a second time"),
    ("src/exec/listing.cpp", "return int(labels_.size()) + 1;", "return int(labels_.size()) + 2;",
     "a label's first number"),
    ("src/exec/listing.cpp", "if (marked(o2)) {", "if (false) {", "a copy of a reference"),
    ("src/exec/listing.cpp", 'EMIT("MulShtImm32(R%02x, -1);\\n", a);', 'EMIT("MulShtImm32(R%02x, 1);\\n", a);',
     "a negation"),
    ("src/exec/listing.cpp", "      return 10;\n", "      return 5;\n", "aSetPix's second slot"),
    # ---- drawing
    ("src/window/draw.cpp", "double d = (a + 0.5) * (b + 0.5) - 0.1;", "double d = (a + 0.5) * (b + 0.5);",
     "an oval's corner pixels"),
    ("src/window/draw.cpp", "if (!(flags & kFlagDirectColour) && colour >= 0) return w.palette[colour & 15];",
     "if (!(flags & kFlagDirectColour)) return w.palette[colour & 15];", "negative colours on cell windows"),
    ("src/window/draw.cpp", "if (x < 0 || colour < 0 || !w.pixels) return;", "if (x < 0 || !w.pixels) return;",
     "a negative colour on a pixel window"),
    ("src/window/draw.cpp", "case 2: p &= colour; break;", "case 2: p |= colour; break;", "the AND mode"),
    ("src/window/draw.cpp", "kHi = std::min<int64_t>(dMajor, limit - 1 - major0);",
     "kHi = std::min<int64_t>(dMajor - 1, limit - 1 - major0);", "a line's last pixel"),
    ("src/window/draw.cpp", "int64_t sx = x1 >= x0 ? 1 : -1", "int64_t sx = x1 > x0 ? 1 : -1",
     "equivalent: with x1 == x0 the x step is never taken"),
    ("src/window/draw.cpp", "clipSpan(y, height, w.height, &i0, &i1);\n  if (j0 >= j1) return;",
     "clipSpan(y, height, w.width, &i0, &i1);\n  if (j0 >= j1) return;", "a rectangle on a window higher than wide"),
    ("src/window/draw.cpp", "x >= w->width || y >= w->height) return -1;",
     "x > w->width || y >= w->height) return -1;", "aGetPix just right of the window"),
    ("src/window/draw.cpp", "int64_t index = k * width + j;", "int64_t index = j * height + k;",
     "aBitBlt's element order"),
    ("src/window/draw.cpp", "fillOvalPixels(*w, 2 * rx, 2 * ry, cx - rx, cy - ry,",
     "fillOvalPixels(*w, 2 * rx, 2 * ry, cx - rx, cy - rx,", "aFillOvalCent's vertical radius"),
    # ---- text, patterns, pictures
    ("src/window/text.cpp", "if (*background >= kPaletteColours) return false;",
     "if (*background > kPaletteColours) return false;", "a background index of 16"),
    ("src/window/text.cpp", "int code = static_cast<signed char>(text[n]);",
     "int code = static_cast<signed char>(text[n]) & 0x7f;", "a character above 127 in aGrPrintf"),
    ("src/window/text.cpp", "x >= w->gridColumns || y >= w->gridRows) return -1;",
     "x > w->gridColumns || y >= w->gridRows) return -1;", "aGetEch just right of the grid"),
    ("src/window/text.cpp", "for (int64_t xx = firstStep(x); xx < xEnd; xx += kCellPixels) {",
     "for (int64_t xx = firstStep(x) + kCellPixels; xx < xEnd; xx += kCellPixels) {", "aEchBox's first column"),
    ("src/window/text.cpp", "readU32(bytes + 14) != 40", "readU32(bytes + 14) < 40", "a BMP with a longer header"),
    ("src/window/text.cpp", "int64_t stride = (int64_t{width} * 3 + 3) / 4 * 4;",
     "int64_t stride = int64_t{width} * 3;", "BMP row padding"),
    # ---- pattern generator
    ("src/window/pcg.cpp", "while (*p >= 1 && *p <= 32) ++p;", "while (*p >= 2 && *p <= 32) ++p;",
     "pcg1 skipping the byte 1"),
    ("src/window/pcg.cpp", "int64_t y0 = std::max<int64_t>(top, 0)", "int64_t y0 = std::max<int64_t>(top, 1)",
     "pcg3's first row"),
    ("src/window/pcg.cpp", "position += patternValues;\n    }", "position += g.storeWidth;\n    }",
     "pcg2 rows wider than a cell"),
    ("src/window/pcg.cpp", "case 5: g.scaleX = v1; g.scaleY = v2; break;",
     "case 5: g.scaleX = v1; g.scaleY = v1; break;", "pcg0's vertical scale"),
    ("src/window/pcg.cpp", "for (int i = 0; i < 8; ++i) colours['0' + i] = kColour16[i];",
     "for (int i = 0; i < 7; ++i) colours['0' + i] = kColour16[i];", "the colour of the digit 7"),
    # ---- window record, keys, waiting
    ("src/window/window.cpp", "return width >= 1 && height >= 1", "return width >= 0 && height >= 1",
     "a window of width 0"),
    ("src/window/window.cpp", "if (next == read_.load(std::memory_order_acquire)) return;",
     "if (next == read_.load(std::memory_order_acquire) + 1) return;", "a full key queue"),
    ("src/window/window.cpp", "if (take) read_.store(", "if (!take) read_.store(", "aInkey peeking or taking"),
    ("src/window/window.cpp", "int32_t d = t < kWaitSliceMs ? t : kWaitSliceMs;",
     "int32_t d = t <= kWaitSliceMs ? kWaitSliceMs : t;", "aWait's slices"),
    # ---- music
    ("src/sound/mml.cpp", "int32_t ticks = n > 0 ? kTicksPerWhole / n : fallback;",
     "int32_t ticks = n >= 0 && n != 0 ? kTicksPerWhole / (n + 1) : fallback;", "a note length"),
    ("src/sound/mml.cpp", "ticks = wrapAdd(ticks, ticks / 2);", "ticks = wrapAdd(ticks, ticks / 4);", "a dotted length"),
    ("src/sound/mml.cpp", "case '>': t.octave = wrapAdd(t.octave, 1); break;",
     "case '>': t.octave = wrapAdd(t.octave, -1); break;", "an octave up"),
    ("src/sound/mml.cpp", "uint32_t(kLetterOffset[command - 'A']) + 12u", "uint32_t(kLetterOffset[command - 'A']) + 11u",
     "a note's number"),
    ("src/sound/mml.cpp", "e[w - 6] == kMessage && e[w - 5] == on &&", "e[w - 6] == kMessage &&",
     "equivalent: the note-off after it names the same note and velocity as the note-on"),
    ("src/sound/player.cpp", "if (int64_t(next) > int64_t(p.clock) + p.maxStep) next = p.clock + p.maxStep;", "",
     "the longest step of the clock"),
    ("src/sound/player.cpp", "} else if (kind == kTempo && value > 0) {", "} else if (kind == kTempo) {",
     "a tempo of 0"),
    ("src/sound/recording.cpp", "} while (v && n < 4);", "} while (v && n < 3);", "a four-byte delta"),
    # ---- translator
    ("src/translator/translate.cpp", "if (s[i] >= 'A' && s[i] <= 'Z') s[i] = char(s[i] - 'A' + 'a');",
     "if (s[i] > 'A' && s[i] <= 'Z') s[i] = char(s[i] - 'A' + 'a');", "an upper-case keyword with an A"),
    ("src/translator/translate.cpp", "return !(length > 1 && s[length - 1] == s[0]);",
     "return !(length > 0 && s[length - 1] == s[0]);", "a lone quote closed by the translator"),
    ("src/translator/translate.cpp", "x.make(x.list.codes[j] == ec::RangeLess ? \"for (%s= %s; %s< %s; %s++) { \"",
     "x.make(x.list.codes[j] != ec::RangeLess ? \"for (%s= %s; %s< %s; %s++) { \"", "a translated range's bound"),
    # ---- runtime
    ("src/runtime/format.cpp", "if (n == 0 && s.precision != 0) digits[n++] = '0';",
     "if (n == 0) digits[n++] = '0';", "the value 0 at precision 0"),
    ("src/runtime/format.cpp", "if (s.zero && !s.left && s.precision < 0) {", "if (s.zero && !s.left) {",
     "printf precision with the 0 flag"),
    ("src/runtime/format.cpp", "s.precision = v < 0 ? -1 : v;", "s.precision = v < 0 ? 0 : v;",
     "a negative precision through *"),
    ("src/runtime/format.cpp", "        s.left = true;\n        s.width = -int64_t(v);",
     "        s.width = -int64_t(v);", "a negative width through *"),
    ("src/runtime/format.cpp", 'prefix = negative ? "-" : s.plus ? "+" : s.space ? " " : "";',
     'prefix = negative ? "-" : s.space ? " " : s.plus ? "+" : "";', "the + flag over the space flag"),
    ("src/runtime/format.cpp", "if (s.precision >= 0 && int64_t(len) > s.precision)",
     "if (s.precision > 0 && int64_t(len) > s.precision)", "%.0s"),
    ("src/runtime/format.cpp", "if (shorts >= 2)", "if (shorts > 2)", "the hh modifier"),
    ("src/runtime/arena.cpp", "if (uint64_t{ref} + uint64_t{length} * 4 > top_) return -1;", "",
     "an array header near the top"),
    ("src/runtime/numbers.cpp", "base = hexPrefix ? 16 : p[0] == '0' ? 8 : 10;", "base = hexPrefix ? 16 : 10;",
     "an octal literal"),
    ("src/runtime/numbers.cpp", "if (magnitude > kCap) magnitude = kCap;", "",
     "a number past 64 bits"),
]

def run(cmd, cwd=None, timeout=None, quiet=True):
    out = subprocess.DEVNULL if quiet else None
    try:
        return subprocess.run(cmd, cwd=cwd, stdout=out, stderr=out, timeout=timeout).returncode
    except subprocess.TimeoutExpired:
        return "timeout"


def locate(text_of_file, text, nth):
    at = -1
    for _ in range(nth):
        at = text_of_file.find(text, at + 1)
        if at < 0:
            return -1
    return at


def main():
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--scratch", default=os.path.join(here, "build-mutate"))
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--timeout", type=int, default=300, help="seconds for one mutant's suite")
    ap.add_argument("--only", action="append", default=[],
                    help="run the mutants whose file or note contains this (may be repeated)")
    ap.add_argument("--goal", type=float, default=90.0)
    ap.add_argument("--check", action="store_true", help="only check that every mutant finds its text")
    mutate_random.add_arguments(ap)
    args = ap.parse_args()

    tree = os.path.join(args.scratch, "tree")
    build = os.path.join(args.scratch, "build")
    # The scratch tree: every file git knows of, as it is in the worktree now.
    files = subprocess.run(["git", "ls-files", "-co", "--exclude-standard"], cwd=here, check=True,
                           capture_output=True, text=True).stdout.split("\n")
    for f in files:
        if not f or not os.path.isfile(os.path.join(here, f)):
            continue
        target = os.path.join(tree, f)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        src = os.path.join(here, f)
        if not os.path.exists(target) or open(src, "rb").read() != open(target, "rb").read():
            shutil.copy(src, target)  # a fresh time, so the build sees the change
    # Files the worktree no longer has leave the copy too.
    kept = {os.path.normpath(f) for f in files if f}
    for root, _, names in os.walk(tree):
        for name in names:
            relative = os.path.relpath(os.path.join(root, name), tree)
            if relative not in kept:
                os.remove(os.path.join(root, name))

    mutants = [] if args.random_only else MUTANTS
    drawn, seed, places = mutate_random.sample(tree, args) if args.random > 0 else ([], None, 0)
    if drawn:
        print(f"random sample: {len(drawn)} of {places} places in src/, seed {seed} (--seed {seed} repeats it)")
    mutants = [m for m in mutants + drawn if not args.only or any(o in m[0] or o in m[3] for o in args.only)]
    # Every mutant must still find its text, or the list has gone stale.
    stale = []
    for path, text, _, note in mutants:
        name, _, nth = path.partition("@")
        file = os.path.join(tree, name)
        if not os.path.isfile(file) or locate(open(file).read(), text, int(nth or 1)) < 0:
            stale.append(f"{path}: {note}")
    if stale:
        print("mutants whose text is no longer in the source:\n  " + "\n  ".join(stale))
        return 2
    if args.check:
        print(f"{len(mutants)} mutants, each finds its text")
        return 0

    if run(["cmake", "-S", tree, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo"]) != 0:
        print("cmake failed")
        return 2
    build_cmd = ["cmake", "--build", build, "-j", str(args.jobs)]
    test_cmd = ["ctest", "--test-dir", build, "-j", str(args.jobs), "--stop-on-failure", "--timeout", "60"]
    if run(build_cmd, quiet=False) != 0 or run(test_cmd, timeout=args.timeout) != 0:
        print("the unmutated tree does not build or pass its tests")
        return 2

    caught, survivors, equivalent, broken = [], [], [], []
    for k, (path, text, replacement, note) in enumerate(mutants, 1):
        name, _, nth = path.partition("@")
        file = os.path.join(tree, name)
        with open(file) as f:
            original = f.read()
        at = locate(original, text, int(nth or 1))
        mutated = original[:at] + replacement + original[at + len(text):]
        started = time.time()
        with open(file, "w") as f:
            f.write(mutated)
        try:
            if run(build_cmd) != 0:
                verdict = "does not build"
                broken.append((path, note))
            else:
                result = run(test_cmd, timeout=args.timeout)
                if note.startswith("equivalent:"):
                    verdict = "equivalent, " + ("survived" if result == 0 else "caught")
                    equivalent.append((path, note))
                elif result == 0:
                    verdict = "SURVIVED"
                    survivors.append((path, note))
                else:
                    verdict = "caught" + (" (time limit)" if result == "timeout" else "")
                    caught.append((path, note))
        finally:
            with open(file, "w") as f:
                f.write(original)
        print(f"[{k}/{len(mutants)}] {verdict:24} {path}: {note} ({time.time() - started:.0f}s)", flush=True)

    run(build_cmd)  # leaves the scratch build unmutated
    counted = len(caught) + len(survivors)
    share = 100.0 * len(caught) / counted if counted else 100.0
    print(f"\ncaught {len(caught)} of {counted} behaviour-changing mutants ({share:.1f}%); "
          f"{len(equivalent)} equivalent, {len(broken)} that do not build")
    mutate_random.report(caught, survivors)
    for path, note in survivors:
        print(f"  survived: {path}: {note}")
    for path, note in broken:
        print(f"  does not build: {path}: {note}")
    return 0 if share >= args.goal else 1


if __name__ == "__main__":
    sys.exit(main())

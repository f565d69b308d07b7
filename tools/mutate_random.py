"""A random sample of mutants over the whole of src/, for tools/mutate.py.

The fixed list of mutate.py was written beside the tests, so its share says
as much about the list as about the tests. This module draws mutants of its
own: every place in src/ where one of the operators below applies is a
candidate, and a random generator picks some of them. Its starting number is
printed, so `--seed N` repeats a run exactly (on the same tree).

Operators, each applied to code only (not to comments, texts or #include):
  compare   < <= > >= == != turned into a neighbour (< into <=, == into !=)
  logic     && into || and back
  arith     + into -, - into +
  constant  an integer literal one more or one less
  condition an operand of a top-level && or || in an if/while condition dropped
  negate    an if/while condition negated
  delete    a statement line (an assignment or a call) deleted
  bool      true into false and back

A mutant found equivalent by hand (it cannot change what the program does)
is listed in EQUIVALENT with the reason, keyed by its file, the line's text
and the replacement, and is reported as equivalent when drawn again.
"""

import os
import random
import re
import time

SOURCE_SUFFIXES = (".cpp", ".h", ".c", ".def")
# Generated data, not logic.
SKIPPED_FILES = {"src/window/font_data.cpp"}
# The browser build's own sources: the plain build that mutate.py runs
# neither compiles nor tests them (make web-test does).
SKIPPED_FOLDER = "web"
# Macros the plain build leaves undefined (or 0): code under "#if NAME" or
# "#ifdef NAME" belongs to another build (browser, static, profile, switch
# dispatch, ThreadSanitizer) and is not drawn.
OTHER_BUILDS = {"__EMSCRIPTEN__", "QM4_STATIC", "QM4_PROFILE", "QM4_SWITCH_DISPATCH", "QM4_THREAD_SANITIZER",
                "__SANITIZE_THREAD__", "QM4_NO_FLOAT_FROM_CHARS"}
_ONLY_IN_OTHER = re.compile(r"#\s*(?:ifdef\s+(\w+)|if\s+defined\s*\(\s*(\w+)\s*\)|if\s+(\w+))\s*(?://.*)?$")


def _conditional(stack, s):
    """Follows one preprocessor line `s` on the stack of (built, known) flags
    of the open conditionals; True when `s` is one."""
    if re.match(r"#\s*if", s):
        m = _ONLY_IN_OTHER.match(s)
        name = m and (m.group(1) or m.group(2) or m.group(3))
        stack.append((not (name in OTHER_BUILDS), bool(name in OTHER_BUILDS)))
    elif re.match(r"#\s*elif", s) and stack:
        stack[-1] = (True, False)
    elif re.match(r"#\s*else", s) and stack:
        built, known = stack[-1]
        stack[-1] = (not built if known else True, known)
    elif re.match(r"#\s*endif", s) and stack:
        stack.pop()
    else:
        return False
    return True

# (file, the line's text stripped, the mutated line's text stripped) -> reason;
# where the line's text occurs more than once in the file, the text of the
# line before it, stripped, is a fourth part of the key.
EQUIVALENT = {
    ("src/compiler/explain.cpp", "if (code == tok::Semicolon) return -1;", "if (code == tok::Semicolon) return -2;"):
        "the caller tests only whether the count is negative",
    ("src/compiler/explain.cpp", "if (!d.text || at < 0) {", "if (at < 0) {"):
        "a place (at >= 0) is only ever found in a text, so the text is never null with one",
    ("src/compiler/matcher.cpp", "auto at = [&](int k) { return k >= 0 && k < inputSize ? tokens[k] : 0; };",
     "auto at = [&](int k) { return k >= 0 || k < inputSize ? tokens[k] : 0; };"):
        "the input ends in 0 codes that stop every scan, so no place past it is asked for (ASan agrees)",
    ("src/compiler/statements.cpp", "if (s.bd > openBefore && s.bd / 10 < kBlockRecords) {",
     "if (s.bd > openBefore && s.bd / 10 <= kBlockRecords) {"):
        "the block stack refuses a block before its depth reaches the number of records",
    ("src/exec/threaded.cpp",
     "if (target >= 0 && target % kWordsPerSlot == 0 && target / kWordsPerSlot <= last)",
     "if (target >= 0 && target % kWordsPerSlot == 0)"):
        "a target is a position in the code, inside the array; marks past the last record are never read",
    ("src/platform/console_posix.cpp", "if (gInterruptHandler && gInterruptHandler()) {",
     "if (gInterruptHandler()) {"):
        "the signal is caught only once a handler is installed, and every caller installs one",
    ("src/platform/desktop_x11.cpp",
     "for (size_t i = 0; i < queue.size() && i < kClientSearchLimit; ++i) {",
     "for (size_t i = 0; i < queue.size() && i <= kClientSearchLimit; ++i) {"):
        "the bound only stops a runaway search: no frame holds 1,000 windows above its client",
    ("src/platform/midi_output.cpp", "s.chosen = true;", "s.chosen = false;"):
        "its one caller asks once per process and keeps the answer",
    ("src/shell/shell.cpp", "if (!c) return false;", "if (!c) return true;"):
        "the context is missing only for the moment between two runs of --watch, too short to aim Ctrl+C at",
    ("src/translator/translator.h",
     "inline constexpr int32_t One = 5, Run = 6, OptionalRun = 7, Zero = 8;  // wildcards .! .% .&",
     "inline constexpr int32_t One = 5, Run = 6, OptionalRun = 7, Zero = 9;  // wildcards .! .% .&"):
        "the code of the token 0 is named for the table's sake and read nowhere",
    ("src/window/snapshot.cpp", "if (!pixels || width <= 0 || height <= 0) return false;",
     "if (!pixels || height <= 0) return false;"):
        "every window is at least 1 x 1, so a picture with pixels never has width 0",
    ("src/window/snapshot.cpp", "return false;", "return true;", "png_destroy_write_struct(&png, info ? &info : nullptr);"):
        "a write error libpng reports is seen again when the file is closed, which fails the same way",
    ("src/window/window.cpp", "w->pixels = nullptr;", ";"):
        "closeAll is followed at once by the end of the context; nothing reads the pixels in between",
    ("src/translator/plugin/subscripts.cpp",
     "tree_to_shwi(t) > -kLargestOffset && tree_to_shwi(t) < kLargestOffset;",
     "tree_to_shwi(t) > -kLargestOffset && tree_to_shwi(t) <= kLargestOffset;"):
        "widening one more constant changes only speed: a sum that would wrap lies outside every array",
    ("src/platform/native_window_x11.cpp",
     "if (!image || image->bits_per_pixel != 32 || image->bytes_per_line != outWidth_ * 4) {",
     "if (!image || image->bits_per_pixel != 32 || image->bytes_per_line == outWidth_ * 4) {"):
        "a refused shared-memory image falls back to the plain one, which shows the same picture",
    ("src/platform/native_window_x11.cpp",
     "if (!image || image->bits_per_pixel != 32 || image->bytes_per_line != outWidth_ * 4) {",
     "if (!image || image->bits_per_pixel != 32) {"):
        "with 32 bits per pixel and no padding asked for, a row is always width x 4 bytes",
    ("src/compiler/matcher.cpp", "if (wildcard && k + 1 < p.size() && p[k + 1] != 0) {",
     "if (wildcard && k + 1 <= p.size() && p[k + 1] != 0) {"):
        "a pattern ends in four 0 codes, so a code that is not 0 always has one after it",
    ("src/compiler/blocks.cpp", "result = -1;", "result = -0;"):
        "a block that cannot open has reported the nesting error, which fails the statement whatever the result",
    ("src/compiler/blocks.cpp", "result = -1;", "result = -2;"):
        "a block that cannot open has reported the nesting error, which fails the statement whatever the result",
    ("src/compiler/expressions.cpp", "if (most_ > most) most = most_;", "if (!(most_ > most)) most = most_;"):
        "the largest count is read only by a static_assert, which any smaller number also passes",
    ("src/exec/listing.cpp", "if (labels_.size() >= kMaxListedLabels) {", "if (labels_.size() > kMaxListedLabels) {"):
        "labels are distinct tokens, and the predefined tokens alone keep their count below the table's size",
    ("src/exec/threaded.cpp",
     "return read >= 0 && (read == resultSlot(out[k]) || (first.copy && read == out[k + 1].slot(1)));",
     "return read > 0 && (read == resultSlot(out[k]) || (first.copy && read == out[k + 1].slot(1)));"):
        "a pair whose chained form is refused takes the plain pair's handler, which computes the same",
    ("src/platform/console_posix.cpp",
     "if (gOutputError.compare_exchange_strong(expected, n < 0 ? errno : EIO) && gOnOutputFailure)",
     "if (gOutputError.compare_exchange_strong(expected, n < 0 ? errno : EIO))"):
        "the writer is installed only together with the failure handler, and its one caller gives one",
    ("src/platform/console_posix.cpp", "while (read(gWakePipe[0], bytes, sizeof bytes) > 0) {",
     "while (read(gWakePipe[0], bytes, sizeof bytes) >= 0) {"):
        "the wake-up pipe's writing end stays open for the whole process, so a read never returns 0",
    ("src/platform/input_file_posix.cpp", "while (fd_ >= 0 && done < size) {", "while (fd_ >= 0 && done <= size) {"):
        "with the buffer full, one more read asks for 0 bytes and gets 0, which ends the loop with the same count",
    ("src/exec/executor.cpp", "void run(Machine& m, int32_t startClock) { runThreaded(m, startClock, true); }",
     "void run(Machine& m, int32_t startClock) { runThreaded(m, startClock, false); }"):
        "the unfused handlers compute what the fused ones do: only the speed differs, which make bench measures",
    ("src/platform/midi_output.cpp", "if (status < 0x80 || status >= 0xF0) return {0, 0, 0, 0};", "if (status < 0x80 && status >= 0xF0) return {0, 0, 0, 0};"):
        "a status byte below 0x80 or from 0xF0 on gives a kind that no case of either sender takes",
    ("src/platform/midi_output.cpp", "if (status < 0x80 || status >= 0xF0) return {0, 0, 0, 0};", "if (status >= 0xF0) return {0, 0, 0, 0};"):
        "a status byte below 0x80 or from 0xF0 on gives a kind that no case of either sender takes",
    ("src/platform/midi_output.cpp", "if (status < 0x80 || status >= 0xF0) return {0, 0, 0, 0};", "if (status < 0x80) return {0, 0, 0, 0};"):
        "a status byte below 0x80 or from 0xF0 on gives a kind that no case of either sender takes",
    ("src/platform/midi_output.cpp", "if (status < 0x80 || status >= 0xF0) return {0, 0, 0, 0};", "if (status < 0x80 || status > 0xF0) return {0, 0, 0, 0};"):
        "a status byte below 0x80 or from 0xF0 on gives a kind that no case of either sender takes",
    ("src/runtime/numbers.cpp", "if (ch >= 'A' && ch <= 'Z') return ch - 'A' + 10;",
     "if (ch >= 'A' && ch < 'Z') return ch - 'A' + 10;"):
        "no reader uses a base above 16, so a letter past F is no digit whatever its value",
    ("src/runtime/numbers.cpp", "if (ch >= 'a' && ch <= 'z') return ch - 'a' + 10;",
     "if (ch >= 'a' && ch < 'z') return ch - 'a' + 10;"):
        "no reader uses a base above 16, so a letter past f is no digit whatever its value",
    ("src/platform/process_posix.cpp", "while (done < bytes.size()) {", "while (done <= bytes.size()) {"):
        "with the buffer full, one more read asks for 0 bytes and gets 0, which ends the loop with the same count",
    ("src/platform/midi_ports.cpp", "if (client < 0) {", "if (client < 1) {"):
        "the name search inside runs only while the client is negative, so a client 0 stays 0 either way",
    ("src/platform/native_window_x11.cpp",
     "if (image_ && image_->bits_per_pixel == 32 && image_->bytes_per_line == outWidth_ * 4) {",
     "if (image_ && image_->bits_per_pixel == 32) {"):
        "with 32 bits per pixel and no padding asked for, a row is always width x 4 bytes",
    ("src/runtime/arena.cpp", "uint64_t want = (end + kCommitStep - 1) / kCommitStep * kCommitStep;",
     "uint64_t want = (end + kCommitStep - 2) / kCommitStep * kCommitStep;"):
        "it falls one byte short only when the end asked for is one past a step: the last of the 64 bytes of "
        "slack above the top, which nothing reads (a text needs the first)",
    ("src/platform/native_window_x11.cpp", "if (wakeRead >= 0) close(wakeRead);", "if (wakeRead >= 1) close(wakeRead);"):
        "descriptor 0 is always standard input (opened on /dev/null when closed), so no pipe is ever given it",
    ("src/platform/native_window_x11.cpp",
     "if (!image || image->bits_per_pixel != 32 || image->bytes_per_line != outWidth_ * 4) {",
     "if (!image || image->bits_per_pixel != 32 && image->bytes_per_line != outWidth_ * 4) {"):
        "a row of 32 bits per pixel is always width x 4 bytes, and a row of any other depth never is",
    ("src/platform/native_window_x11.cpp", "bool retitle = false;", "bool retitle = true;"):
        "it is set from the title's flag, under the lock, before anything reads it",
    ("src/platform/midi.h",
     "bool writable = false;     // accepts writes and write subscriptions, and may be routed",
     "bool writable = true;     // accepts writes and write subscriptions, and may be routed"):
        "the one place that makes a port from the sequencer's list sets it",
    ("src/exec/threaded.cpp",
     "if (!matches(t.first, k) || second > last || entered[second] || !tests(t.set, t.jump, second)) continue;",
     "if (!matches(t.first, k) || entered[second] || !tests(t.set, t.jump, second)) continue;"):
        "tests() refuses a record past the last by itself, and the tables keep spare records past the code",
    ("src/platform/process_posix.cpp", "if (argv.empty()) return -1;", "if (argv.empty()) return -0;"):
        "every caller passes a command with its program's name, so the list is never empty",
    ("src/shell/shell.cpp", "if (status == 0 && c->rt.faulted) status = 1;", "if (c->rt.faulted) status = 1;"):
        "a text that does not compile runs nothing, and the fault flag is cleared before, so it is set only with 0",
    ("src/translator/build.cpp",
     "copy = aloadFileStr(rc, names.copy.c_str(), kFileCapacity, 0, &copyLength, 20);",
     "copy = aloadFileStr(rc, names.copy.c_str(), kFileCapacity, 1, &copyLength, 20);"):
        "one byte of padding more is allocated and freed by the default allocator, which frees by the block, "
        "and the copy is compared by its length alone",
    ("src/sound/sound.cpp", "if (!createPlayer(c, kPlayStatementCapacity, name)) return false;",
     "if (!createPlayer(c, kPlayStatementCapacity, name)) return true;"):
        "every caller drops the result; the run error the failure reported is what stops the program",
    ("src/translator/match.cpp", "if (c >= '0' && c <= '9') return c - '0';", "if (c >= '0' && c < '9') return c - '0';"):
        "the translator's own templates number their wildcards 2 to 4 only, so no 9 is read",
    ("src/translator/match.cpp",
     "if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && digitValue(text[2]) < 16) {",
     "if (text[0] == '0' || (text[1] == 'x' || text[1] == 'X') && digitValue(text[2]) < 16) {"):
        "the translator's own templates number their wildcards 2 to 4 only: none starts with 0 or has an x",
    ("src/translator/plugin/subscripts.cpp",
     "return INTEGRAL_TYPE_P(type) && !TYPE_UNSIGNED(type) && TYPE_PRECISION(type) == 32;",
     "return INTEGRAL_TYPE_P(type) && !TYPE_UNSIGNED(type) && TYPE_PRECISION(type) == 31;"):
        "no value has 31 bits, so no subscript is widened: the plugin changes only the speed of array loops",
    ("src/translator/plugin/subscripts.cpp",
     "return INTEGRAL_TYPE_P(type) && !TYPE_UNSIGNED(type) && TYPE_PRECISION(type) == 32;",
     "return INTEGRAL_TYPE_P(type) && !TYPE_UNSIGNED(type) && TYPE_PRECISION(type) == 33;"):
        "no value has 33 bits, so no subscript is widened: the plugin changes only the speed of array loops",
    ("src/compiler/explain.cpp", "int stop = d_.stop >= 0 ? d_.stop : d_.furthest >= 0 ? d_.furthest : st;",
     "int stop = d_.stop >= 0 ? d_.stop : d_.furthest > 0 ? d_.furthest : st;"):
        "a furthest place of 0 is raised to the statement's start on the next line, which is what the mutant takes",
    ("src/compiler/explain.cpp", "if (k < 0 || k >= size() || t_[k] <= 0 || t_[k] >= kTokenTableSize) return none;",
     "if (k < 0 || k >= size() || t_[k] < 0 || t_[k] >= kTokenTableSize) return none;"):
        "the token 0 has the empty text, the same as none, and no code is negative",
    ("src/compiler/explain.cpp", "if (k < 0 || k >= size() || t_[k] <= 0 || t_[k] >= kTokenTableSize) return none;",
     "if (k < 0 || k >= size() || t_[k] <= 0 || t_[k] > kTokenTableSize) return none;"):
        "no token code reaches the table's size",
    ("src/compiler/matcher.cpp", "if (n < 0 || n >= kCaptureEntries - 1 || n != writtenIndex(c, p[k + 1])) return false;",
     "if (n < 0 && n >= kCaptureEntries - 1 || n != writtenIndex(c, p[k + 1])) return false;"):
        "n must also equal the index written in the template, and none there is negative or above 20",
    ("src/translator/tokens.cpp", "if (index < 0 || index > list.count || code <= 0 || code >= t.count) return EditFault::TokenList;",
     "if (index < 0 || index > list.count || code <= 0) return EditFault::TokenList;"):
        "every caller inserts a code the table holds: a fixed token or one just interned",
    ("src/window/draw.cpp", "kHi = std::min<int64_t>(dMajor, limit - 1 - major0);",
     "kHi = std::min<int64_t>(dMajor, limit + 1 - major0);"):
        "the steps past the window's far edge are clipped by setPixRaw; only the speed differs",
    ("src/compiler/lexer.cpp", "if (!text) return false;",
     "if (!text) return true;"):
        "no caller passes a null text: compileAndRun stands in for a missing file before",
    ("src/platform/desktop_x11.cpp", "if (!XGetWindowAttributes(d_, child, &attributes) || tLastError) continue;",
     "if (!XGetWindowAttributes(d_, child, &attributes)) continue;"):
        "XGetWindowAttributes returns 0 whenever its request raised an error, so the error flag adds nothing",
    ("src/compiler/emit.cpp", "if (next <= 0 || next >= kTokenTableSize || !c.compile.labelDefined[next]) break;",
     "if (next <= 0 || !c.compile.labelDefined[next]) break;"):
        "a defined label stands at an instruction the compiler emitted, so a jump there has a label token as operand",
    ("src/compiler/expressions.cpp", "keepLeft = false;", ";", "right = 0;"):
        "only an assignment sets it, and an assignment takes the rest of the expression, so the loop ends "
        "before the flag is read again",
    ("src/exec/threaded.cpp",
     "if (known && kByOpcode.copy[opcode] && matches({opcode, true}, k)) offer(kByOpcode.copy[opcode], 2);",
     "if (known && kByOpcode.copy[opcode] && matches({opcode, true}, k)) offer(kByOpcode.copy[opcode], 3);"):
        "the count of records covered feeds only the cost that chooses among handlers, each of which runs its own "
        "records: only the speed differs",
    ("src/shell/shell.cpp", "c.rt.runtime = RuntimeContext{defaultMemory(), argc, argv};", ";"):
        "the runtime's constructor already gives it the default memory, and nothing the interpreter runs reads "
        "the command line from it",
    ("src/platform/file_watch_linux.cpp", "if (fd_ >= 0) close(fd_);", "if (fd_ >= 1) close(fd_);"):
        "descriptor 0 is always standard input (opened on /dev/null when closed), so no watch is ever given it",
    ("src/sound/sound.cpp", "if (index < 0 || !c.sound) return nullptr;", "if (index < 0 && !c.sound) return nullptr;"):
        "a negative index fails the size test just below, and a player's record is made only once the sound "
        "system is",
    ("src/runtime/format.cpp",
     "if ((conv == 'a' || conv == 'A') && len >= 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {",
     "if ((conv == 'a' || conv == 'A') && len >= 2 && body[0] == '0' || (body[1] == 'x' || body[1] == 'X')) {"):
        "only %a and %A write an x, and they always begin with 0x or 0X, so the looser test takes the same texts",
    ("src/platform/native_window_x11.cpp", "if (!s_->shown || s_->ended) return false;",
     "if (!s_->shown || s_->ended) return true;"):
        "the one caller of present drops its result",
    ("src/window/gif.cpp", "while (e.slotColour[slot] != colour + 1) slot = (slot + 1) % kColourSlots;",
     "while (e.slotColour[slot] != colour + 1) slot = (slot - 1) % kColourSlots;"):
        "the colour was put in exactly one slot and the search stops only there, so a search the other way "
        "round the table finds the same slot; only the speed differs",
    ("src/runtime/runtime.h", "if (ref < kFirstOffset || ref > top_ || ref % 4 != 0) return nullptr;",
     "if (ref <= kFirstOffset || ref > top_ || ref % 4 != 0) return nullptr;"):
        "an array's element 0 lies 8 bytes past its header, so no array starts at the first offset itself",
    ("src/platform/file_watch_linux.cpp", "if (wd_ < 0) continue;", "if (wd_ <= 0) continue;"):
        "a watch descriptor is 1 or more, or -1 when there is none: never 0",
    ("src/shell/help.cpp", "while (at < text.size()) {", "while (at <= text.size()) {"):
        "at the end of the text no word is left to find, so one more round adds nothing",
    ("src/runtime/runtime.cpp",
     "if (!base || text < base + qm4::Arena::kFirstOffset || text > base + rt->arena.top()) return 0;",
     "if (!base || text < base + qm4::Arena::kFirstOffset || text >= base + rt->arena.top()) return 0;"):
        "a text at the arena's top has no bytes in it; no built-in hands one back (a terminator lies below)",
}


def add_arguments(ap):
    ap.add_argument("--random", type=int, default=50, metavar="N",
                    help="random mutants drawn over src/ besides the fixed list (0: none)")
    ap.add_argument("--seed", type=int, default=None, help="the starting number of the random sample (default: the clock)")
    ap.add_argument("--random-only", action="store_true", help="run the random sample alone")


def _mask(line):
    """The line with texts, characters and a trailing // comment blanked out,
    so that an operator is only ever found in code."""
    out = []
    i, n = 0, len(line)
    while i < n:
        ch = line[i]
        if ch in "\"'":
            # A raw string or anything unusual is left alone: the line is skipped.
            j = i + 1
            while j < n and line[j] != ch:
                j += 2 if line[j] == "\\" else 1
            if j >= n:
                return None
            out.append(ch + " " * (j - i - 1) + ch)
            i = j + 1
            continue
        if line.startswith("//", i):
            out.append(" " * (n - i))
            break
        if line.startswith("/*", i):
            return None
        out.append(ch)
        i += 1
    return "".join(out)


_COMPARE = {" < ": [" <= "], " <= ": [" < "], " > ": [" >= "], " >= ": [" > "],
            " == ": [" != "], " != ": [" == "]}
_LOGIC = {" && ": " || ", " || ": " && "}
_ARITH = {" + ": " - ", " - ": " + "}
_STATEMENT = re.compile(r"^\s*[A-Za-z_][\w.\[\]]*(->[\w.\[\]]+)*\s*(=|\+=|-=|\*=|/=|&=|\|=|\^=|>>=|<<=|\+\+|--|\()")
_DECLARATION = re.compile(r"\s*(const\s+)?[A-Za-z_][\w:<>]*[\s*&]+[A-Za-z_]\w*\s*=(?!=)")
_KEYWORDS = ("if", "for", "while", "switch", "return", "case", "else", "do", "sizeof", "static_assert",
             "assert", "namespace", "using", "template", "delete", "new", "throw", "goto")


def _condition(masked, start):
    """(open, close) of the parenthesised condition after `if` or `while` at
    `start`, both on this line, or None."""
    open_ = masked.find("(", start)
    if open_ < 0:
        return None
    depth = 0
    for k in range(open_, len(masked)):
        if masked[k] == "(":
            depth += 1
        elif masked[k] == ")":
            depth -= 1
            if depth == 0:
                return open_, k
    return None


def _top_level_split(masked, open_, close):
    """The spans of the operands of a top-level && or || chain in (open_, close)."""
    depth = 0
    cuts = []
    k = open_ + 1
    while k < close:
        c = masked[k]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif depth == 0 and masked.startswith((" && ", " || "), k):
            cuts.append(k)
            k += 4
            continue
        k += 1
    if not cuts:
        return []
    spans, begin = [], open_ + 1
    for c in cuts:
        spans.append((begin, c))
        begin = c + 4
    spans.append((begin, close))
    return spans


def _candidates(line, masked):
    """Every (operator, mutated line) of one line."""
    found = []
    for table, op in ((_COMPARE, "compare"), (_ARITH, "arith")):
        if op == "arith" and '"' in masked:
            continue  # a + that joins texts would not build as a -
        for text, replacements in table.items():
            replacements = replacements if isinstance(replacements, list) else [replacements]
            for m in re.finditer(re.escape(text), masked):
                for r in replacements:
                    found.append((op, line[:m.start()] + r + line[m.end():]))
    for text, r in _LOGIC.items():
        for m in re.finditer(re.escape(text), masked):
            found.append(("logic", line[:m.start()] + r + line[m.end():]))
    for m in re.finditer(r"(?<![\w.])(\d+)(?![\w.'])", masked):
        if masked[max(0, m.start() - 2):m.start()] in ("0x", "0X"):
            continue
        v = int(m.group(1))
        for w in ([v + 1, v - 1] if v > 0 else [v + 1]):
            found.append(("constant", line[:m.start()] + str(w) + line[m.end():]))
    for m in re.finditer(r"\b(true|false)\b", masked):
        r = "false" if m.group(1) == "true" else "true"
        found.append(("bool", line[:m.start()] + r + line[m.end():]))
    for m in re.finditer(r"\b(if|while) \(", masked):
        span = _condition(masked, m.start())
        if not span:
            continue
        open_, close = span
        if _DECLARATION.match(masked[open_ + 1:close]):
            continue  # "if (T* p = ...)" cannot be negated
        found.append(("negate", line[:open_ + 1] + "!(" + line[open_ + 1:close] + ")" + line[close:]))
        spans = _top_level_split(masked, open_, close)
        for k, (b, e) in enumerate(spans):
            # Drop operand k together with the operator that joins it to its neighbour.
            if k == 0:
                cut = (b, spans[1][0])
            else:
                cut = (spans[k - 1][1], e)
            found.append(("condition", line[:cut[0]] + line[cut[1]:]))
    stripped = masked.strip()
    word = re.match(r"[A-Za-z_]\w*", stripped)
    if (stripped.endswith(";") and _STATEMENT.match(masked) and not (word and word.group(0) in _KEYWORDS)
            and stripped.count("(") == stripped.count(")")):
        found.append(("delete", re.match(r"\s*", line).group(0) + ";"))
    return found


def candidates(tree):
    """Every random mutant possible in src/ of `tree`: (file, line number,
    line, mutated line, operator)."""
    result = []
    src = os.path.join(tree, "src")
    for root, dirs, names in os.walk(src):
        dirs[:] = sorted(d for d in dirs if d != SKIPPED_FOLDER)
        for name in sorted(names):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.relpath(os.path.join(root, name), tree)
            if path in SKIPPED_FILES:
                continue
            with open(os.path.join(tree, path)) as f:
                lines = f.read().split("\n")
            in_comment = in_assertion = False
            conditionals = []
            for number, line in enumerate(lines, 1):
                s = line.strip()
                if in_comment:
                    in_comment = "*/" not in s
                    continue
                if _conditional(conditionals, s) or not all(built for built, _ in conditionals):
                    continue
                # A static_assert over several lines is checked by the
                # compiler alone: a mutant of it only fails to build.
                if in_assertion or s.startswith("static_assert"):
                    in_assertion = not s.endswith(";")
                    continue
                if s.startswith("/*"):
                    in_comment = "*/" not in s
                    continue
                if not s or s.startswith(("//", "*", "#include", "#if", "#elif", "#else", "#endif", "#pragma",
                                          "#error", "static_assert", "assert(")):
                    continue
                masked = _mask(line)
                if masked is None:
                    continue
                for op, mutated in _candidates(line, masked):
                    if mutated != line:
                        result.append((path, number, line, mutated, op))
    return result


def _nth(content, text, offset):
    """Which occurrence of `text` in `content` (as mutate.py counts them)
    starts at `offset`."""
    at, n = -1, 0
    while True:
        at = content.find(text, at + 1)
        n += 1
        if at < 0 or at == offset:
            return n if at == offset else None


def sample(tree, args):
    """The random mutants of this run, in mutate.py's form, and its starting number."""
    seed = args.seed if args.seed is not None else int(time.time() * 1000) % 1000000
    everything = candidates(tree)
    # An operator first, each as likely as another (integer literals alone
    # are a third of all places), then one of its places.
    by_operator = {}
    for c in everything:
        by_operator.setdefault(c[4], []).append(c)
    draw = random.Random(seed)
    operators = sorted(by_operator)
    picked, taken = [], set()
    while len(picked) < min(args.random, len(everything)):
        op = draw.choice(operators)
        c = draw.choice(by_operator[op])
        if (c[0], c[1], c[3]) not in taken:
            taken.add((c[0], c[1], c[3]))
            picked.append(c)
    picked.sort(key=lambda c: (c[0], c[1]))
    mutants = []
    contents = {}
    for path, number, line, mutated, op in picked:
        if path not in contents:
            with open(os.path.join(tree, path)) as f:
                contents[path] = f.read()
        content = contents[path]
        # The whole line with its line feeds, so the text names this line only.
        offset = len("\n".join(content.split("\n")[:number - 1])) + (1 if number > 1 else 0)
        text = "\n" + line + "\n" if number > 1 else line + "\n"
        start = offset - 1 if number > 1 else 0
        nth = _nth(content, text, start)
        replacement = ("\n" if number > 1 else "") + mutated + "\n"
        shown = ("deleted " + line.strip()) if op == "delete" else mutated.strip()
        note = f"random {op} at {path}:{number}: {shown}"
        before = content.split("\n")[number - 2].strip() if number > 1 else ""
        reason = EQUIVALENT.get((path, line.strip(), mutated.strip(), before)) or \
            EQUIVALENT.get((path, line.strip(), mutated.strip()))
        if reason:
            note = f"equivalent: {reason} ({note})"
        mutants.append((f"{path}@{nth}", text, replacement, note))
    return mutants, seed, len(everything)


def report(caught, survivors):
    """The random sample's own share, from the notes mutate.py collected."""
    got = sum(1 for _, note in caught if note.startswith("random "))
    lost = sum(1 for _, note in survivors if note.startswith("random "))
    if got + lost:
        print(f"random sample: caught {got} of {got + lost} ({100.0 * got / (got + lost):.1f}%)")

// Runtime support shared by every subsystem: the capacities, the reference
// arena, the memory interface, the process-wide state record and the clock.
//
// Design note. Every value of a QM4 program is a signed 32-bit slot, and
// references to strings, arrays, windows and players share those slots. All
// referenced objects therefore live in one arena addressed by 32-bit byte
// offsets: offset 0 is the null reference, the address range is reserved once
// so objects never move, and every access through a reference is checked
// against the part of the arena in use, so no computed reference can reach
// memory outside it. Everything the shell, compiler and executor keep between
// lines lives in one `Context`; a test makes a fresh one, the program has one.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qm4 {

// ---------------------------------------------------------------------------
// Capacities. Each is fixed rather than grown, so programs behave the same on
// every machine; overflowing one has its own message.

inline constexpr int kTokenTableSize = 1000;   // token texts and variable slots
inline constexpr int kMaxTokenCode = 998;      // codes 1..998 may be given out
inline constexpr int kPredefinedTokens = 54;   // codes 1..54 are fixed at start-up
inline constexpr int kIcWords = 10000;         // internal code words
inline constexpr int kIcWriteLimit = 9999;     // a write position above this is "ic buffer full"
inline constexpr int kWordsPerSlot = 5;        // opcode and four operands
inline constexpr int kTemporaries = 10;        // _t0 .. _t9
inline constexpr int kBlockRecords = 100;      // block stack records; record 0 stays empty
inline constexpr int kBlockFields = 10;        // integers per block record
inline constexpr int kLineBytes = 10000;       // input line buffer, terminator included
inline constexpr int kMaxTokenLength = 9999;   // longest token text the lexer accepts
inline constexpr int kPatternIds = 1000;       // pattern cache entries
inline constexpr int kCaptureEntries = 32;     // capture record entries (>= 22 needed)
inline constexpr int kMaxExpressionDepth = 256;  // nested operands, so the compiler's stack stays small
inline constexpr int kFileLimit = 999999;      // bytes read by the interpreter's file reader
inline constexpr int kDefaultPrintLimit = 500; // initial value of the print limit

// Fixed token codes of the predefined token string.
namespace tok {
inline constexpr int Semicolon = 1, Colon = 2, Bang = 3, Equal = 4, NotEqual = 5,
                     Less = 6, GreaterEqual = 7, LessEqual = 8, Greater = 9;
inline constexpr int LParen = 10, RParen = 11, LBracket = 12, RBracket = 13,
                     LBrace = 14, RBrace = 15;
inline constexpr int Plus = 16, Minus = 17, Star = 18, Slash = 19, Percent = 20,
                     Amp = 21, Caret = 22, ShiftRight = 23, PlusPlus = 24,
                     Assign = 25, Comma = 26;
inline constexpr int MarkOne = 27, MarkRun = 28, MarkOptRun = 29, Zero = 30, One = 31,
                     AndAnd = 32, OrOr = 33;
inline constexpr int Temp0 = 34, Temp9 = 43, RangeLess = 44, RangeLessEqual = 45,
                     Counter = 46;
inline constexpr int AddAssign = 47, ShrAssign = 54;
}  // namespace tok

// ---------------------------------------------------------------------------
// The arena of referenced objects.

class Arena {
 public:
  // Address space reserved once; offsets are 32-bit, so this is their range.
  static constexpr uint64_t kReserveBytes = uint64_t{1} << 32;
  // Offsets below this are never handed out, so small numbers are not objects.
  static constexpr uint32_t kFirstOffset = 64;

  Arena();
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Returns the offset of `bytes` fresh zeroed bytes (aligned to 8), or 0
  // when the arena cannot hold them.
  uint32_t allocate(uint64_t bytes);

  // A copy of `text` with a terminating zero; 0 when the arena is full.
  uint32_t allocateString(std::string_view text);

  // A new array of `length` zeroed elements with its length stored in the
  // word before element 0; returns the reference to element 0, or 0.
  uint32_t allocateArray(int64_t length);

  // Bytes in use; every valid reference lies below this.
  uint32_t top() const { return top_; }
  char* base() const { return base_; }

  // True when the `bytes` bytes at `ref` lie inside the part in use.
  bool contains(uint32_t ref, uint64_t bytes) const {
    return ref >= kFirstOffset && uint64_t{ref} + bytes <= top_;
  }
  template <typename T>
  T* at(uint32_t ref) const { return reinterpret_cast<T*>(base_ + ref); }

  // The zero-terminated text at `ref`, or nullptr when `ref` is outside the
  // part in use. A text without a terminator ends at the top of the arena,
  // where the bytes are always zero.
  const char* string(uint32_t ref, size_t* length = nullptr) const;

  // The element `index` of the array `ref`, or nullptr when `ref` does not
  // reach an array in the arena or the index is outside 0 .. length - 1.
  // Arrays start on a 4-byte boundary, so a reference off it (a string
  // reference plus one, say) reaches none.
  int32_t* element(uint32_t ref, int32_t index) const {
    if (ref < kFirstOffset || ref > top_ || ref % 4 != 0) return nullptr;
    uint32_t length = *reinterpret_cast<const uint32_t*>(base_ + ref - 4);
    if (static_cast<uint32_t>(index) >= length) return nullptr;
    uint64_t end = uint64_t{ref} + uint64_t(uint32_t(index)) * 4 + 4;
    if (end > top_) return nullptr;
    return reinterpret_cast<int32_t*>(base_ + ref) + static_cast<uint32_t>(index);
  }
  // The stored length of an array, or -1 when `ref` reaches none.
  int64_t arrayLength(uint32_t ref) const;

 private:
  bool commit(uint64_t end);
  char* base_ = nullptr;
  uint32_t top_ = kFirstOffset;
  uint64_t committed_ = 0;
};

// ---------------------------------------------------------------------------
// The memory interface: one allocator object reached through a table of
// operations, with sized release.

struct AMem0;
struct AMem0Ops {
  const char* name;
  AMem0* (*self)(AMem0* m);
  void* (*free)(AMem0* m, int32_t size, void* block);
  void* (*alloc)(AMem0* m, int32_t size);
  void* (*realloc)(AMem0* m, int32_t oldSize, void* block, int32_t newSize);
};
struct AMem0 {
  const AMem0Ops* ops;
};
AMem0* defaultMemory();  // the one process-heap allocator
void* memAlloc(AMem0* m, int32_t size);
void* memFree(AMem0* m, int32_t size, void* block);
void* memRealloc(AMem0* m, int32_t oldSize, void* block, int32_t newSize);

// The start-up record: the allocator first, then the command line.
struct RuntimeContext {
  AMem0* mem;
  int argc;
  char** argv;
};

// ---------------------------------------------------------------------------
// Devices reached from the executor hold their own state behind this base, so
// the context can own them without knowing their types.
struct Device {
  virtual ~Device() = default;
};

// Thrown by the default capacity handler replacement in tests and fuzzers.
struct CapacityExhausted {
  std::string message;
};

// Per-compilation state, reset at the start of every compilation.
struct CompileState {
  int writePosition = 0;
  std::array<bool, kTemporaries> tempInUse{};
  int labelCounter = 0;
  std::array<std::array<int32_t, kBlockFields>, kBlockRecords> blocks{};
  int bd = 0;              // innermost open block record times 10
  int lbd = 0;             // bd of the innermost open loop, 0 when none
  int pendingRangeEnd = -1;  // end position of an open inline range
  bool reported = false;   // a message for this compilation was printed already
  int expressionDepth = 0; // operands being compiled inside one another
  std::array<bool, kTokenTableSize> labelDefined{};
};

// Where the text being compiled came from, so that a compile or run error in a
// text of several lines can also be told as "FILE:LINE: message" on standard
// error. Lines are counted from 1; 0 means unknown.
struct SourceLines {
  std::string name;  // empty for a one-line text: no locations are told
  int line = 0;      // the line the compiler is at
  // The line of every instruction slot, filled as statements are compiled,
  // so a fault found by the executor maps back to its statement.
  std::array<int32_t, kIcWords / kWordsPerSlot + 4> slotLine{};
  // The line at which each open block record was opened.
  std::array<int32_t, kBlockRecords> blockLine{};
};

// ---------------------------------------------------------------------------
// The process-wide state.
struct Context {
  Context();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Token table and variable table, indexed by token code.
  std::array<std::string, kTokenTableSize> tokenText;
  int tokenCount = 1;
  std::unordered_map<std::string, int> tokenIndex;
  std::array<int32_t, kTokenTableSize> var{};

  // Pattern cache of the phrase matcher, by pattern id.
  std::array<std::vector<int32_t>, kPatternIds> patterns;

  // The internal code, with room for a multi-slot instruction's tail.
  std::array<int32_t, kIcWords + 3 * kWordsPerSlot> ic{};
  CompileState compile;

  Arena arena;
  RuntimeContext runtime{};

  // Settings and flags.
  int interactive = 0;
  int casm = 0;
  int printLimit = kDefaultPrintLimit;
  std::atomic<int> stop{0};
  uint32_t rngState = 0;

  // Devices. The window and sound subsystems keep their state here.
  int32_t currentWindow = 0;
  int32_t currentPlayer = 0;
  std::unique_ptr<Device> windows;
  std::unique_ptr<Device> sound;
  std::unique_ptr<Device> patternGenerator;
  // Asks the current player to stop; set by the sound subsystem. Called from
  // the interrupt handler, so it may only store to atomics.
  void (*stopPlayer)(Context&) = nullptr;

  // Where "ic buffer full" and "too many tokens" end up. The default prints
  // the message and ends the process with status 1.
  std::function<void(const char*)> onCapacityExhausted;

  // Set by the first play statement of a run; the music sounds at its end.
  bool musicQueued = false;

  // Run in order when the process ends, so devices can finish their work
  // (a last picture snapshot, closing the MIDI output).
  std::vector<std::function<void(Context&)>> exitHooks;

  // Instruction budget per run for fuzzing and tests; 0 means unlimited.
  int64_t instructionBudget = 0;

  SourceLines source;
  // The last run ended with a run error: its text (without "run error : ")
  // and the word position of the instruction that failed, or -1.
  bool runFailed = false;
  std::string runErrorText;
  int32_t faultWord = -1;
};

// A built-in operation reached from the executor: `args` holds the values of
// its arguments in call order, `result` its result slot (may be ignored).
// Returns false after reporting a fault with `runError`; the run then ends.
using Builtin = bool (*)(Context& c, const int32_t* args, int32_t* result);

// Prints "run error : <message>" as one line. Returns false so that a
// built-in can `return runError(...)`.
bool runError(Context& c, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The text at a string reference: "(null)" for 0, or nullptr after a
// run-time fault report naming `builtinName` when it lies outside the arena.
const char* stringArgument(Context& c, int32_t ref, const char* builtinName);

// 1 for a number or character literal, 2 for a string literal, else 0: the
// kind of a token by the first character of its text.
inline int tokenKind(const Context& c, int32_t code) {
  if (code <= 0 || code >= kTokenTableSize || c.tokenText[code].empty()) return 0;
  char first = c.tokenText[code][0];
  if ((first >= '0' && first <= '9') || first == '\'') return 1;
  return first == '"' ? 2 : 0;
}

// Prints the message and ends the process with status 1, or hands it to the
// context's handler when one is set (which must not return).
[[noreturn]] void capacityExhausted(Context& c, const char* message);

// Runs the exit hooks, flushes the output and ends the process. Window
// threads are not waited for: open windows disappear with the process.
[[noreturn]] void endProcess(Context& c, int status);

// Milliseconds of a monotonic wall clock.
int32_t clockMilliseconds();

// Seeds the xorshift generator the way aXorShift32_seed does.
inline void seedRandom(Context& c, int32_t seed) { c.rngState = uint32_t(seed) ^ 0x92d68ca2u; }
// One xorshift step; the result is the new state modulo `bound` (2^32 for 0).
inline uint32_t nextRandom(Context& c, uint32_t bound) {
  uint32_t s = c.rngState;
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  c.rngState = s;
  return bound == 0 ? s : s % bound;
}

// ---------------------------------------------------------------------------
// Numbers read from text, the same on every host and in every locale.

// The integer that a C `strtol` with `base` (0, 8, 10 or 16) reads where
// `long` has 32 bits: leading blanks, a sign, for base 0 a "0x" or "0" prefix
// choosing the base, for base 16 an optional "0x"; beyond the 32-bit range it
// saturates at 2147483647 or -2147483648. *end (when given) is past the
// number, or `text` when there is none, which reads as 0.
int32_t readInteger(const char* text, int base, const char** end = nullptr);

// The length of the longest start of `p` that a C `strtod` takes as a real
// number (after its leading blanks), 0 when there is none.
size_t realPrefix(const char* p);

// Whether `s` is the start of a real number in that form (an empty text, a
// lone sign, "1e", "0x", "in" all are): what a C `scanf` "%lf" takes from a
// stream before it decides.
bool couldBecomeReal(std::string_view s);

// The real number a C `strtod` reads in the "C" locale (decimal and
// hexadecimal forms, "inf", "nan"); 0 with *end = text when there is none.
double readReal(const char* text, const char** end = nullptr);

// ---------------------------------------------------------------------------
// The printf formatter shared by the console and the window's text.
// It walks the format itself and takes one 32-bit value per conversion.
class FormatSink {
 public:
  virtual ~FormatSink() = default;
  virtual void write(const char* text, size_t length) = 0;
  // True when the writing should end early (Ctrl+C during a long padding).
  virtual bool stopped() const { return false; }
};

// Formats `format` with `values` (missing values are 0) into `sink`. Returns
// the number of characters written, or -1 after setting `error` when a "%s"
// reference lies outside the arena or a width or precision is above
// 2147483647 (which a C printf refuses as well).
int64_t formatValues(const Arena& arena, const char* format, const int32_t* values, int count,
                     FormatSink& sink, std::string& error);

}  // namespace qm4

// Runtime support shared by every subsystem: the capacities, the reference
// arena, the memory interface, the runtime state that built-ins work on, the
// formatter, the source loaders and the clock.
//
// Design note. Every value of a QM4 program is a signed 32-bit slot, and
// references to strings, arrays, windows and players share those slots. All
// referenced objects therefore live in one arena addressed by 32-bit byte
// offsets: offset 0 is the null reference, the address range is reserved once
// so objects never move, and every access through a reference is checked
// against the part of the arena in use, so no computed reference can reach
// memory outside it. The runtime (`qm4rt`, the C face's opaque handle) holds
// what the built-ins need and nothing of the interpreter's tables, so a
// native program has one of its own (qm4_program_runtime) and a C program of
// a user makes one with qm4_open; the interpreter's session owns one beside
// its program, and the executor and the compiler reach it by reference.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/qm4pure.h"
#include "runtime/qm4rt.h"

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
inline constexpr int kLineBytes = 10000;       // input line buffer, terminator included
inline constexpr int kMaxTokenLength = 9999;   // longest token text the lexer accepts
inline constexpr int kPatternIds = 1000;       // pattern cache entries
inline constexpr int kCaptureEntries = 32;     // capture record entries (>= 22 needed)
inline constexpr int kMaxExpressionDepth = 256;  // nested operands, so the compiler's stack stays small
inline constexpr int kFileLimit = 999999;      // bytes read by the interpreter's file reader
inline constexpr int kDefaultPrintLimit = 500; // initial value of the print limit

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

  // A device's object (a window, a player) as a program's value: a small
  // record holding the device's tag and the object's index in its table.
  // Returns the new record's reference, or 0 when the arena is full.
  uint32_t allocateRecord(uint32_t tag, int32_t index) {
    uint32_t ref = allocate(sizeof(DeviceRecord));
    if (ref != 0) *at<DeviceRecord>(ref) = {tag, index};
    return ref;
  }
  // The index held by the record at `ref` when it carries `tag`, else -1:
  // any other number, text or array a program passes reaches no object.
  int32_t recordIndex(uint32_t ref, uint32_t tag) const {
    if (!contains(ref, sizeof(DeviceRecord)) || ref % alignof(DeviceRecord) != 0) return -1;
    const DeviceRecord& r = *at<DeviceRecord>(ref);
    return r.tag == tag && r.index >= 0 ? r.index : -1;
  }

 private:
  struct DeviceRecord {
    uint32_t tag;
    int32_t index;
  };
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
// Devices hold their own state behind this base, so the runtime can own them
// without knowing their types.
struct Device {
  virtual ~Device() = default;
};

// Thrown by the default capacity handler replacement in tests and fuzzers.
struct CapacityExhausted {
  std::string message;
};

}  // namespace qm4

// ---------------------------------------------------------------------------
// The runtime: what the built-ins work on. The interpreter's session owns
// one (shell's Context); a test makes a fresh one, or several side by side.
struct qm4rt {
  qm4rt();
  virtual ~qm4rt();
  qm4rt(const qm4rt&) = delete;
  qm4rt& operator=(const qm4rt&) = delete;

  qm4::Arena arena;
  qm4::RuntimeContext runtime{};

  // Set by Ctrl+C; long operations and the executor look at it.
  std::atomic<int> stop{0};
  uint32_t rngState = 0;
  // The print limit of pr (-1 for none) and the values that pr through the
  // C face has counted against it (printLimitReached).
  int printLimit = qm4::kDefaultPrintLimit;
  int printCount = 0;
  // The clock reading the time statement measures from.
  int32_t startClock = 0;

  // Faults: the handler (null for the default line on standard output) and
  // whether one was reported since the flag was last cleared.
  qm4_fault_handler faultHandler = nullptr;
  void* faultUser = nullptr;
  bool faulted = false;
  // The last fault's message (without "run error : "), for the shell to tell
  // where it happened.
  std::string faultText;

  // Devices. The window and sound subsystems keep their state here and set
  // the hooks when they first make it, so that layers below them can reach
  // them without knowing their types.
  int32_t currentWindow = 0;
  int32_t currentPlayer = 0;
  std::unique_ptr<qm4::Device> windows;
  std::unique_ptr<qm4::Device> sound;
  std::unique_ptr<qm4::Device> patternGenerator;
  // Refreshes the current window (aInput does before it waits).
  void (*refreshCurrentWindow)(qm4rt&) = nullptr;
  // Plays the music queued by the play statements to its end.
  void (*playQueuedMusic)(qm4rt&) = nullptr;
  // Asks the current player to stop. Called from the interrupt handler, so
  // it may only store to atomics.
  void (*stopPlayer)(qm4rt&) = nullptr;
  // Before the process ends on Ctrl+C: the music's last word (the reset in
  // its recording). Runs on another thread while the interpreter's thread
  // is held wherever the signal found it.
  void (*silenceMusic)(qm4rt&) = nullptr;
  // Before the process ends on a signal, likewise: the windows' recordings
  // are written as they stand.
  void (*endRecordings)(qm4rt&) = nullptr;
  // Set by the first play statement of a run; the music sounds at its end.
  bool musicQueued = false;

  // Where "ic buffer full" and "too many tokens" end up. The default prints
  // the message and ends the process with status 1.
  std::function<void(const char*)> onCapacityExhausted;

  // Run in order when the process ends, so devices can finish their work
  // (a last picture snapshot, closing the MIDI output).
  std::vector<std::function<void(qm4rt&)>> exitHooks;
};

namespace qm4 {

using Runtime = ::qm4rt;

// Reports a run-time fault through the runtime's handler ("run error :
// <message>" on standard output by default). Returns false so that a caller
// can `return runError(...)`.
bool runError(Runtime& rt, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Prints the message and ends the process with status 1, or hands it to the
// runtime's handler when one is set (which must not return).
[[noreturn]] void capacityExhausted(Runtime& rt, const char* message);

// Runs the exit hooks, flushes the output and ends the process. Window
// threads are not waited for: open windows disappear with the process.
[[noreturn]] void endProcess(Runtime& rt, int status);

// Ends the process as a run ends: the music queued by the play statements
// sounds, the current window is refreshed, then endProcess.
[[noreturn]] void endProgram(Runtime& rt, int status);

// The print limit of pr: counts the value about to be printed in `count`
// and answers true when it is the one after the first `limit`, which is not
// printed: the line printLimitLine prints and the end of the run take its
// place. A negative limit has none.
inline bool printLimitReached(int limit, int32_t& count) { return limit >= 0 && ++count > limit; }
void printLimitLine(int limit);

// Milliseconds of the program's clock (real, or virtual with QM4_CLOCK).
int32_t clockMilliseconds();
// Prints the seconds since `startClock` as the time statement does.
void printElapsed(int32_t startClock);

// Seeds the xorshift generator the way aXorShift32_seed does.
inline void seedRandom(Runtime& rt, int32_t seed) { rt.rngState = qm4_random_seeded(seed); }
// One xorshift step; the result is the new state modulo `bound` (2^32 for 0).
inline uint32_t nextRandom(Runtime& rt, uint32_t bound) { return qm4_random_next(&rt.rngState, bound); }
// aMul64Shr: the low 32 bits of the 64-bit product shifted right by shift & 63.
inline int32_t mul64Shr(int32_t a, int32_t b, int32_t shift) { return qm4_mul64_shr(a, b, shift); }

// AUpdateMinMax and ASwapTmp, which write into their arguments.
inline void updateMinMax(int32_t& min, int32_t& max, int32_t value) {
  if (min > value) min = value;
  if (max < value) max = value;
}
inline void swapThrough(int32_t& a, int32_t& b, int32_t& scratch) {
  scratch = a;
  a = b;
  b = scratch;
}

// The 16-colour table of AWin_col16, the cell windows' palettes and the
// pattern generator.
inline constexpr int kPaletteColours = 16;
extern const int32_t kColour16[kPaletteColours];

// ---------------------------------------------------------------------------
// Source loading.

// Reads a whole file for the interpreter (at most 999,999 bytes) into a
// block from malloc; nullptr after "fopen error : <path>".
char* readFile(const char* path);

// Flag bits of aloadFileStr.
enum : int32_t {
  kLoadReportOpenFailure = 1,
  kLoadExitOnOpenFailure = 2,  // with kLoadReportOpenFailure only
  kLoadReportTooLarge = 4,
  kLoadExitOnTooLarge = 8,     // with kLoadReportTooLarge only
  kLoadKeepFullSize = 16,
};

// Reads a whole file through the memory interface: at most `maxLength`
// bytes followed by `padding` zero bytes, the block shrunk to fit unless
// kLoadKeepFullSize. `length` gets the bytes read, or -1.
char* aloadFileStr(RuntimeContext* rc, const char* path, int32_t maxLength, int32_t padding,
                   int32_t* length, int32_t flags);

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

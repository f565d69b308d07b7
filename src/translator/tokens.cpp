// The translator's tokens: its growable token table, the tokenizer that
// records where each token starts, the edits that change text and token
// list together, and operand extraction around an operator.
#include <cstring>

#include "translator/translator.h"

namespace qm4::translator {

namespace {

// ---------------------------------------------------------------------------
// Character classes.

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isWordChar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool isOperatorChar(unsigned char c) { return c && std::strchr("=+-*/!%&^~|<>?:.#", c); }
bool isSingleChar(unsigned char c) { return c && std::strchr("(){}[];,", c); }

// The byte before an inserted token asks for a separating space when it is
// printable and not a space itself.
bool needsSpaceAfter(unsigned char c) { return c > ' ' && c <= 0x7f; }

uint32_t hashText(const char* text, int32_t length) {
  uint32_t h = 2166136261u;
  for (int32_t k = 0; k < length; ++k) h = (h ^ uint8_t(text[k])) * 16777619u;
  return h;
}

// The index slot of a text: the one holding its code, or the empty one where
// it would go.
int32_t* findSlot(const TokenTable& t, const char* text, int32_t length) {
  uint32_t mask = uint32_t(t.slotCount - 1);
  for (uint32_t k = hashText(text, length) & mask;; k = (k + 1) & mask) {
    int32_t code = t.slots[k];
    if (code == 0) return &t.slots[k];
    if (t.lengths[code] == length && std::memcmp(t.texts[code], text, size_t(length)) == 0)
      return &t.slots[k];
  }
}

// Doubles the index once it is half full, so probes stay short.
bool growIndex(TokenTable& t) {
  if (int64_t{t.count} * 2 < t.slotCount) return true;
  if (t.slotCount > INT32_MAX / 8) return false;
  int32_t* old = t.slots;
  int32_t oldCount = t.slotCount;
  t.slotCount *= 2;
  t.slots = static_cast<int32_t*>(memAlloc(t.mem, t.slotCount * 4));
  if (!t.slots) {
    t.slots = old;
    t.slotCount = oldCount;
    return false;
  }
  std::memset(t.slots, 0, size_t(t.slotCount) * 4);
  for (int32_t code = 1; code < t.count; ++code) *findSlot(t, t.texts[code], t.lengths[code]) = code;
  memFree(t.mem, oldCount * 4, old);
  return true;
}

// Moves entries from..count (the code-0 entry included) by `shift` places
// and their starts by `bytes`.
void shiftEntries(TokenList& list, int32_t from, int32_t shift, ptrdiff_t bytes) {
  size_t n = size_t(list.count - from + 1);
  std::memmove(list.codes + from + shift, list.codes + from, n * sizeof(int32_t));
  std::memmove(list.starts + from + shift, list.starts + from, n * sizeof(char*));
  for (int32_t k = from + shift; k <= list.count + shift; ++k) list.starts[k] += bytes;
  list.count += shift;
}

// Opens `bytes` bytes at `at`, the terminator moving with the rest.
void openGap(WorkText& w, char* at, int32_t bytes) {
  std::memmove(at + bytes, at, size_t(w.end - at) + 1);
  w.end += bytes;
}

int32_t roomLeft(const WorkText& w) { return int32_t(w.capacity - (w.end - w.text) - 1); }

// The space the leading-space rule adds before a token inserted at `index`.
void applyLeadingSpace(TokenList& list, WorkText& w, int32_t index) {
  char* p = list.starts[index];
  if (index == 0 || !needsSpaceAfter(uint8_t(p[-1]))) return;
  openGap(w, p, 1);
  *p = ' ';
  for (int32_t k = index; k <= list.count; ++k) list.starts[k] += 1;
}

bool leadingSpaceWanted(int32_t index, const char* at) {
  return index != 0 && needsSpaceAfter(uint8_t(at[-1]));
}

}  // namespace

// ---------------------------------------------------------------------------
// The token table.

bool ecMakeTable(TokenTable& t, AMem0* mem) {
  t = TokenTable{};
  t.mem = mem;
  t.capacity = kInitialTokenCapacity;
  t.texts = static_cast<char**>(memAlloc(mem, int32_t(t.capacity * sizeof(char*))));
  t.lengths = static_cast<int32_t*>(memAlloc(mem, t.capacity * 4));
  t.slotCount = 2 * kInitialTokenCapacity;
  t.slots = static_cast<int32_t*>(memAlloc(mem, t.slotCount * 4));
  char* empty = static_cast<char*>(memAlloc(mem, 1));
  if (!t.texts || !t.lengths || !t.slots || !empty) {
    if (empty) memFree(mem, 1, empty);
    t.count = 0;
    ecReleaseTable(t);
    return false;
  }
  std::memset(t.slots, 0, size_t(t.slotCount) * 4);
  empty[0] = 0;
  t.texts[0] = empty;
  t.lengths[0] = 0;
  t.count = 1;
  return true;
}

void ecReleaseTable(TokenTable& t) {
  for (int32_t code = 0; code < t.count; ++code) memFree(t.mem, t.lengths[code] + 1, t.texts[code]);
  if (t.texts) memFree(t.mem, int32_t(t.capacity * sizeof(char*)), t.texts);
  if (t.lengths) memFree(t.mem, t.capacity * 4, t.lengths);
  if (t.slots) memFree(t.mem, t.slotCount * 4, t.slots);
  AMem0* mem = t.mem;
  t = TokenTable{};
  t.mem = mem;
}

int32_t ecIntern(TokenTable& t, const char* text, int32_t length) {
  if (length <= 0) length = int32_t(std::strlen(text));
  if (int32_t* slot = findSlot(t, text, length); *slot != 0) return *slot;
  if (t.count == t.capacity) {
    if (t.capacity > INT32_MAX / 16) return t.outOfMemory = true, 0;
    const int32_t pointerBytes = int32_t(t.capacity * sizeof(char*));
    void* texts = memRealloc(t.mem, pointerBytes, t.texts, 2 * pointerBytes);
    if (!texts) return t.outOfMemory = true, 0;
    t.texts = static_cast<char**>(texts);
    void* lengths = memRealloc(t.mem, t.capacity * 4, t.lengths, t.capacity * 8);
    if (!lengths) {
      // The pointer array keeps its larger size; only the count says what is used.
      t.texts = static_cast<char**>(memRealloc(t.mem, 2 * pointerBytes, t.texts, pointerBytes));
      return t.outOfMemory = true, 0;
    }
    t.lengths = static_cast<int32_t*>(lengths);
    t.capacity *= 2;
  }
  char* copy = static_cast<char*>(memAlloc(t.mem, length + 1));
  if (!copy) return t.outOfMemory = true, 0;
  std::memcpy(copy, text, size_t(length));
  copy[length] = 0;
  int32_t code = t.count++;
  t.texts[code] = copy;
  t.lengths[code] = length;
  *findSlot(t, copy, length) = code;
  if (!growIndex(t)) t.outOfMemory = true;
  return code;
}

// ---------------------------------------------------------------------------
// The tokenizer.

const char* ecTokenize(TokenTable& t, const char* text, TokenList& list) {
  const char* p = text;
  int32_t n = 0;
  for (;;) {
    unsigned char c = uint8_t(*p);
    if (isSpace(c)) {
      ++p;
      continue;
    }
    if (c == '#' || (c == '/' && p[1] == '/')) {
      while (*p && *p != '\n') ++p;
      continue;
    }
    if (c == 0) break;
    const char* q = p + 1;
    if (isSingleChar(c)) {
    } else if (isWordChar(c)) {
      while (isWordChar(uint8_t(*q))) ++q;
    } else if (isOperatorChar(c)) {
      while (isOperatorChar(uint8_t(*q))) ++q;
    } else if (c == '"' || c == '\'') {
      while (uint8_t(*q) >= 32 && uint8_t(*q) != c) ++q;
      if (uint8_t(*q) == c) ++q;
    } else {
      break;  // a character of no class
    }
    if (n + 1 >= list.capacity) break;  // the code-0 entry needs its place
    int32_t code = ecIntern(t, p, int32_t(q - p));
    if (code == 0) break;
    list.codes[n] = code;
    list.starts[n] = const_cast<char*>(p);
    ++n;
    p = q;
  }
  list.codes[n] = 0;
  list.starts[n] = const_cast<char*>(p);
  list.count = n;
  return p;
}

namespace {

// The tokenizer's steps without its table, calling `comment(start, end)` for
// each line comment and `literal(start, close)` for each text literal (close
// at its closing quote, or where it stopped without one); a true answer
// stops the walk there. A character of no class is stepped over, since the
// compiler reads on where the tokenizer stops.
template <typename Comment, typename Literal>
const char* walkText(const char* text, Comment comment, Literal literal) {
  for (const char* p = text; *p;) {
    const unsigned char c = uint8_t(*p);
    if (c == '#' || (c == '/' && p[1] == '/')) {
      const char* start = p;
      while (*p && *p != '\n') ++p;
      if (c == '/' && comment(start, p)) return start;
      continue;
    }
    const char* q = p + 1;
    if (isWordChar(c)) {
      while (isWordChar(uint8_t(*q))) ++q;
    } else if (isOperatorChar(c)) {
      while (isOperatorChar(uint8_t(*q))) ++q;
    } else if (c == '"' || c == '\'') {
      while (uint8_t(*q) >= 32 && uint8_t(*q) != c) ++q;
      if (literal(p, q)) return p;
      if (uint8_t(*q) == c) ++q;
    }
    p = q;
  }
  return nullptr;
}

}  // namespace

const char* ecFindOpenEndedLiteral(const char* text) {
  return walkText(
      text, [](const char*, const char*) { return false; },
      [](const char* start, const char* close) {
        int backslashes = 0;
        for (const char* b = close; b > start + 1 && b[-1] == '\\'; --b) ++backslashes;
        return backslashes % 2 == 1;
      });
}

void ecEndLineComments(char* text) {
  walkText(
      text,
      [](const char* start, const char* end) {
        // C joins a line that ends in a backslash (blanks after it too) to
        // the next one, so the comment would hide that line.
        for (char* b = const_cast<char*>(end); b > start + 2 && (b[-1] == '\\' || b[-1] == ' ' || b[-1] == '\t'); --b)
          if (b[-1] == '\\') b[-1] = ' ';
        return false;
      },
      [](const char*, const char*) { return false; });
}

int32_t ecCountTokens(const int32_t* codes) {
  int32_t n = 0;
  while (codes[n] != 0) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// Edits.

EditFault ecInsertToken(TokenTable& t, TokenList& list, WorkText& w, int32_t index, int32_t code) {
  if (index < 0 || index > list.count || code <= 0 || code >= t.count) return EditFault::TokenList;
  const int32_t length = t.lengths[code];
  char* p = list.starts[index];
  const int32_t extra = leadingSpaceWanted(index, p) ? 1 : 0;
  if (int64_t{length} + 1 + extra > roomLeft(w)) return EditFault::WorkText;
  if (list.count + 2 > list.capacity) return EditFault::TokenList;
  openGap(w, p, length + 1);
  std::memcpy(p, t.texts[code], size_t(length));
  p[length] = ' ';
  shiftEntries(list, index, 1, length + 1);
  list.codes[index] = code;
  list.starts[index] = p;
  applyLeadingSpace(list, w, index);
  return EditFault::None;
}

EditFault ecInsertText(TokenTable& t, TokenList& list, WorkText& w, int32_t index, const char* text) {
  if (index < 0 || index > list.count) return EditFault::TokenList;
  // The text's own tokens, in a list of bounded size.
  int32_t codes[kMaxInsertedTokens + 1];
  char* starts[kMaxInsertedTokens + 1];
  TokenList inserted{codes, starts, kMaxInsertedTokens + 1, 0};
  const char* stop = ecTokenize(t, text, inserted);
  if (t.outOfMemory) return EditFault::OutOfMemory;
  if (*stop != 0) return EditFault::InsertedText;
  const int32_t length = int32_t(std::strlen(text));
  const int32_t m = inserted.count;
  char* p = list.starts[index];
  // The byte before the first inserted token: inside the text, or the one
  // before the insertion point when the text begins with that token.
  const ptrdiff_t offset = m > 0 ? starts[0] - text : 0;
  const bool spaced = m > 0 && (offset > 0 ? needsSpaceAfter(uint8_t(text[offset - 1]))
                                           : leadingSpaceWanted(index, p));
  if (int64_t{length} + (spaced ? 1 : 0) > roomLeft(w)) return EditFault::WorkText;
  if (int64_t{list.count} + m + 1 > list.capacity) return EditFault::TokenList;
  openGap(w, p, length);
  std::memcpy(p, text, size_t(length));
  shiftEntries(list, index, m, length);
  for (int32_t k = 0; k < m; ++k) {
    list.codes[index + k] = codes[k];
    list.starts[index + k] = p + (starts[k] - text);
  }
  if (spaced) {
    char* at = list.starts[index];
    openGap(w, at, 1);
    *at = ' ';
    for (int32_t k = index; k <= list.count; ++k) list.starts[k] += 1;
  }
  return EditFault::None;
}

EditFault ecDeleteTokens(TokenTable& t, TokenList& list, WorkText& w, int32_t index, int32_t count) {
  if (count <= 0) return EditFault::None;
  if (index < 0 || int64_t{index} + count > list.count) return EditFault::TokenList;
  const int32_t last = index + count - 1;
  char* from = list.starts[index];
  char* to = list.starts[last] + t.lengths[list.codes[last]];
  const ptrdiff_t removed = to - from;
  std::memmove(from, to, size_t(w.end - to) + 1);
  w.end -= removed;
  const size_t n = size_t(list.count - (index + count) + 1);
  std::memmove(list.codes + index, list.codes + index + count, n * sizeof(int32_t));
  std::memmove(list.starts + index, list.starts + index + count, n * sizeof(char*));
  list.count -= count;
  for (int32_t k = index; k <= list.count; ++k) list.starts[k] -= removed;
  return EditFault::None;
}

// ---------------------------------------------------------------------------
// Operands.

bool ecOperands(const TokenTable&, const TokenList& list, const WorkText&, int32_t j, char* left,
                char* right, int32_t* first, int32_t* after) {
  const int32_t* codes = list.codes;
  // A range with nothing on its left (the text's first token) has an empty
  // left operand.
  int32_t begin = j > 0 ? j - 1 : j;
  if (j > 0 && codes[j - 1] == ec::RParen) {
    begin = 0;
    for (int32_t k = j - 2, depth = 0; k >= 0; --k) {
      if (codes[k] == ec::RParen) ++depth;
      if (codes[k] == ec::LParen && --depth < 0) {
        begin = k;
        break;
      }
    }
  }
  // Likewise on the right, at the end of the list.
  int32_t end = j + 1 < list.count ? j + 2 : j + 1;
  if (j + 1 < list.count && codes[j + 1] == ec::LParen) {
    end = list.count;
    for (int32_t k = j + 2, depth = 0; k < list.count; ++k) {
      if (codes[k] == ec::LParen) ++depth;
      if (codes[k] == ec::RParen && --depth < 0) {
        end = k + 1;
        break;
      }
    }
  }
  *first = begin;
  *after = end;
  const ptrdiff_t leftBytes = list.starts[j] - list.starts[begin];
  const ptrdiff_t rightBytes = j + 1 <= list.count ? list.starts[end] - list.starts[j + 1] : 0;
  if (leftBytes >= kScratchBytes || rightBytes >= kScratchBytes) return false;
  std::memcpy(left, list.starts[begin], size_t(leftBytes));
  left[leftBytes] = 0;
  if (rightBytes > 0) std::memcpy(right, list.starts[j + 1], size_t(rightBytes));
  right[rightBytes] = 0;
  return true;
}

}  // namespace qm4::translator

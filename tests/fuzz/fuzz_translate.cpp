// Fuzz target: the C translator on any source with any work-text capacity.
// Its blocks come from an allocator that checks the sized-release contract
// and that everything is released again; the sanitizers catch any write
// past the work text, the token list or a scratch text. The source rewritten
// a piece at a time must read as the whole rewritten in one.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "translator/translator.h"

namespace {

std::unordered_map<void*, int32_t> gBlocks;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "translator check failed: %s\n", what);
  std::abort();
}

qm4::AMem0* self(qm4::AMem0* m) { return m; }
void* release(qm4::AMem0*, int32_t size, void* block) {
  auto it = gBlocks.find(block);
  if (it == gBlocks.end() || it->second != size) fail("free with a wrong size");
  gBlocks.erase(it);
  std::free(block);
  return nullptr;
}
void* allocate(qm4::AMem0*, int32_t size) {
  void* block = std::malloc(size > 0 ? size_t(size) : 1);
  gBlocks[block] = size;
  return block;
}
void* resize(qm4::AMem0*, int32_t oldSize, void* block, int32_t newSize) {
  auto it = gBlocks.find(block);
  if (it == gBlocks.end() || it->second != oldSize) fail("realloc with a wrong size");
  gBlocks.erase(it);
  void* moved = std::realloc(block, newSize > 0 ? size_t(newSize) : 1);
  gBlocks[moved] = newSize;
  return moved;
}
constexpr qm4::AMem0Ops kCheckedOps{"AMem0", self, release, allocate, resize};
qm4::AMem0 gCheckedMemory{&kCheckedOps};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int32_t extra = in.ConsumeIntegralInRange<int32_t>(0, 8192);
  const std::string source = in.ConsumeRemainingBytesAsString();
  const int32_t length = int32_t(std::strlen(source.c_str()));
  const int32_t capacity = length + 1 + extra;
  qm4::RuntimeContext rc{&gCheckedMemory, 0, nullptr};
  char* text = qm4::translator::ecTranslate(&rc, source.c_str(), capacity);
  if (!text) fail("no result for a source that fits");
  if (std::strlen(text) >= size_t(capacity)) fail("result longer than its capacity");
  if (gBlocks.size() != 1) fail("a block of the translation was not released");
  // Rewritten in pieces as small as can be, and in one: the same text.
  const std::string whole = text;
  qm4::memFree(rc.mem, capacity, text);
  for (int32_t pieces : {0, 1}) {
    char* again = qm4::translator::ecTranslatePieces(&rc, source.c_str(), capacity, pieces);
    if (!again) fail("no result in pieces");
    if (whole != again) fail("the pieces read differently from the whole");
    qm4::memFree(rc.mem, capacity, again);
  }
  qm4::translator::ecFindOpenEndedLiteral(source.c_str());
  // The comments' ends blanked: the same length, and nothing changed but
  // backslashes into blanks.
  std::string ended = whole;
  qm4::translator::ecEndLineComments(ended.data());
  if (ended.size() != whole.size()) fail("the comments' ends changed the length");
  for (size_t i = 0; i < ended.size(); ++i)
    if (ended[i] != whole[i] && !(whole[i] == '\\' && ended[i] == ' ')) fail("a comment's end changed more than a backslash");
  return 0;
}

// Source loading: the interpreter's file reader and the native build's
// whole-file loader with its size limit, padding and flags.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "runtime/runtime.h"

namespace qm4 {

char* readFile(const char* path) {
  // A directory holds no text: it is reported as a file that cannot be
  // opened, like one whose first read fails. A FIFO without a writer waits
  // until Ctrl+C. A browser page opens no file but the program's own.
  if (platform::fileRefused(path)) return nullptr;
  platform::InputFile f(path);
  if (!f.opened()) {
    std::printf("fopen error : %s\n", path);
    return nullptr;
  }
  char* text = static_cast<char*>(std::malloc(kFileLimit + 1));
  if (!text) {
    std::printf("out of memory reading : %s\n", path);
    return nullptr;
  }
  bool failed = false;
  size_t n = f.read(text, kFileLimit, &failed);
  if (n == 0 && failed) {
    std::free(text);
    std::printf("fopen error : %s\n", path);
    return nullptr;
  }
  if (n == size_t(kFileLimit)) std::printf("too large file : %s\n", path);
  text[n] = 0;
  char* shrunk = static_cast<char*>(std::realloc(text, n + 1));
  return shrunk ? shrunk : text;
}

char* aloadFileStr(RuntimeContext* rc, const char* path, int32_t maxLength, int32_t padding,
                   int32_t* length, int32_t flags) {
  AMem0* mem = rc->mem;
  // As for readFile, a directory does not open.
  platform::InputFile f(path);
  if (!f.opened()) {
    if (flags & kLoadReportOpenFailure) {
      std::fprintf(stderr, "aloadFileStr: fopen error: %s\n", path);
      if (flags & kLoadExitOnOpenFailure) std::exit(1);
    }
    *length = -1;
    return nullptr;
  }
  if (maxLength < 0) maxLength = 0;
  if (padding < 0) padding = 0;
  // The block size is a 32-bit count: a limit and padding that do not fit
  // together are refused like a block the heap cannot give.
  const bool fits = int64_t{maxLength} + padding <= INT32_MAX;
  char* block = fits ? static_cast<char*>(memAlloc(mem, maxLength + padding)) : nullptr;
  if (!block) {
    std::fprintf(stderr, "aloadFileStr: out of memory: %s\n", path);
    *length = -1;
    return nullptr;
  }
  bool failed = false;
  int32_t n = int32_t(f.read(block, size_t(maxLength), &failed));
  if (n >= maxLength && (flags & kLoadReportTooLarge)) {
    std::fprintf(stderr, "aloadFileStr: too large file: %s\n", path);
    if (flags & kLoadExitOnTooLarge) std::exit(1);
  }
  if (!(flags & kLoadKeepFullSize)) {
    char* shrunk = static_cast<char*>(memRealloc(mem, maxLength + padding, block, n + padding));
    if (shrunk) block = shrunk;
  }
  *length = n;
  if (padding > 0) std::memset(block + n, 0, size_t(padding));
  return block;
}

}  // namespace qm4

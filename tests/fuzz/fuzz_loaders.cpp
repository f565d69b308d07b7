// Fuzz target: the two whole-file readers, on a file holding the input and
// on a missing file, with the native build's size limit, padding and flags
// taken from the input. Checks what they return against the file's bytes.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

// The flags that end the process are left out.
constexpr int32_t kExitFlags = 2 | 8;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "loader check failed: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int32_t maxLength = in.ConsumeIntegralInRange<int32_t>(-4, int32_t(size) + 64);
  const int32_t padding = in.ConsumeIntegralInRange<int32_t>(-4, 64);
  const int32_t flags = in.ConsumeIntegral<int32_t>() & ~kExitFlags;
  const bool missing = in.ConsumeBool();
  std::vector<uint8_t> bytes = in.ConsumeRemainingBytes<uint8_t>();

  int fd = memfd_create("qm4-fuzz-file", 0);
  if (fd < 0) return 0;
  if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
    close(fd);
    return 0;
  }
  const std::string path = missing ? "/nonexistent/qm4-fuzz" : "/proc/self/fd/" + std::to_string(fd);

  if (char* text = qm4::readFile(path.c_str())) {
    if (missing) fail("readFile read a missing file");
    size_t want = std::min(bytes.size(), size_t(qm4::kFileLimit));
    if ((want && std::memcmp(text, bytes.data(), want) != 0) || text[want] != 0)
      fail("readFile text differs from the file");
    std::free(text);
  } else if (!missing) {
    fail("readFile failed on an existing file");
  }

  qm4::RuntimeContext rc{qm4::defaultMemory(), 0, nullptr};
  int32_t length = 12345;
  char* block = qm4::aloadFileStr(&rc, path.c_str(), maxLength, padding, &length, flags);
  if (missing) {
    if (block || length != -1) fail("aloadFileStr read a missing file");
  } else {
    const int32_t limit = maxLength < 0 ? 0 : maxLength;
    const int32_t pad = padding < 0 ? 0 : padding;
    if (!block) fail("aloadFileStr failed on an existing file");
    int32_t want = std::min(int32_t(bytes.size()), limit);
    if (length != want) fail("aloadFileStr length");
    if (want && std::memcmp(block, bytes.data(), size_t(want)) != 0) fail("aloadFileStr bytes");
    for (int32_t k = 0; k < pad; ++k)
      if (block[want + k] != 0) fail("aloadFileStr padding");
    int32_t blockSize = (flags & 16) ? limit + pad : want + pad;
    qm4::memFree(rc.mem, blockSize, block);
  }
  close(fd);
  return 0;
}

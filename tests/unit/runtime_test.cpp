// Runtime support: the reference arena, the memory interface and the file
// loaders.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "test_support.h"

namespace qm4::test {
namespace {

// A reference is a number and not a pointer, with 0 meaning none, so each access has to check it
// before use. A reference into the middle of a text is valid and gives the rest of it.
TEST(Arena, ReferencesAreCheckedAgainstTheUsedPart) {
  Arena a;
  uint32_t s = a.allocateString("hello");
  ASSERT_NE(s, 0u);
  EXPECT_STREQ(a.string(s + 1), "ello");
  EXPECT_EQ(a.string(0), nullptr);
  EXPECT_EQ(a.string(5), nullptr);
  EXPECT_EQ(a.string(a.top() + 1), nullptr);
  // So close to the top of the 32-bit range, adding an offset to the reference could wrap to a
  // small number and pass a careless bounds check.
  EXPECT_EQ(a.string(0xfffffff0u), nullptr);
  uint32_t arr = a.allocateArray(3);
  ASSERT_NE(arr, 0u);
  EXPECT_EQ(a.arrayLength(arr), 3);
  EXPECT_NE(a.element(arr, 2), nullptr);
  EXPECT_EQ(*a.element(arr, 2), 0);
  EXPECT_EQ(a.element(arr, 3), nullptr);
  EXPECT_EQ(a.element(arr, -1), nullptr);
  EXPECT_EQ(a.element(s, 0), nullptr);  // a string is no array of that length
  EXPECT_EQ(a.element(0xfffffff0u, 0), nullptr);
  EXPECT_EQ(a.allocateArray(-1), 0u);
  // The operand is widened before the shift, since 1 << 31 does not fit a 32-bit int. The count is
  // one more than INT32_MAX.
  EXPECT_EQ(a.allocateArray(int64_t{1} << 31), 0u);
}

// The block is the last one allocated and all four bytes are filled, so no zero byte follows
// within the used part; the length has to come from the top of the arena.
TEST(Arena, ATextWithoutTerminatorEndsAtTheTop) {
  Arena a;
  uint32_t block = a.allocate(4);
  std::memcpy(a.at<char>(block), "abcd", 4);
  size_t length = 0;
  ASSERT_NE(a.string(block, &length), nullptr);
  EXPECT_EQ(length, 4u);
}

// An arena gives back all the address space it took: watch mode makes one
// for every run.
TEST(Arena, GivesBackItsAddressSpace) {
  auto kilobytesMapped = [] {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("VmSize:", 0) == 0) return std::stoll(line.substr(7));
    return -1LL;
  };
  const long long before = kilobytesMapped();
  for (int k = 0; k < 10; ++k) {
    Arena a;
    ASSERT_NE(a.allocate(16), 0u);
  }
  EXPECT_LT(kilobytesMapped() - before, 4096);  // a step of 1 MB kept by each would be 10 MB
}

// Past a third of its range the arena still grows step by step up to the
// end of the range (what it commits is the part that is new).
TEST(Arena, GrowsOnPastAThirdOfItsRange) {
  Arena a;
  ASSERT_NE(a.allocate(uint64_t{1400} << 20), 0u);
  uint32_t more = a.allocate(uint64_t{2} << 20);
  ASSERT_NE(more, 0u);
  a.at<char>(more)[(2 << 20) - 1] = 1;
}

// The caller keeps track of block sizes: each call passes the old size along with the pointer, and
// the final free names the 1000 bytes of the last resize. After shrinking to 4 only "abcd" may be
// relied on, even when the block grows again.
TEST(Memory, ReallocKeepsTheLeadingBytes) {
  AMem0* m = defaultMemory();
  EXPECT_STREQ(m->ops->name, "AMem0");
  EXPECT_EQ(m->ops->self(m), m);
  char* p = static_cast<char*>(memAlloc(m, 8));
  std::memcpy(p, "abcdefgh", 8);
  p = static_cast<char*>(memRealloc(m, 8, p, 4));
  EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
  p = static_cast<char*>(memRealloc(m, 4, p, 1000));
  EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
  memFree(m, 1000, p);
}

class Loader : public ::testing::Test {
 protected:
  // One file per process: ctest runs the tests of this fixture side by side.
  std::string path = ::testing::TempDir() + "qm4_loader_test_" + std::to_string(getpid()) + ".txt";
  // The stream is a temporary, so the file is flushed and closed by the end of this statement,
  // before a loader opens it.
  void write(const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  void TearDown() override { std::remove(path.c_str()); }
};

TEST_F(Loader, ReadFileLimitsAndMessages) {
  write("");
  char* text = nullptr;
  EXPECT_EQ(captureStdout([&] { text = readFile(path.c_str()); }), "");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  std::free(text);

  // The limit itself already counts as too large: 999999 bytes are reported although none are
  // lost, and 1000500 are cut to 999999. Each text is released with free, not memFree.
  for (size_t size : {size_t(999998), size_t(999999), size_t(1000500)}) {
    write(std::string(size, 'x'));
    std::string out = captureStdout([&] { text = readFile(path.c_str()); });
    EXPECT_EQ(out, size < 999999 ? "" : "too large file : " + path + "\n") << size;
    EXPECT_EQ(std::strlen(text), std::min<size_t>(size, 999999)) << size;
    std::free(text);
  }
  EXPECT_EQ(captureStdout([&] { text = readFile("/no/such/file"); }), "fopen error : /no/such/file\n");
  EXPECT_EQ(text, nullptr);
}

// A device whose reads fail (not with "try again") is reported at once like
// a file that does not open, though its kind of file is one that is waited on.
TEST_F(Loader, ADeviceWhoseReadFailsIsReportedAtOnce) {
  const char* device = "/dev/net/tun";  // its reads fail until it is set up
  int fd = open(device, O_RDONLY | O_NONBLOCK);
  if (fd < 0) GTEST_SKIP() << device << " does not open here: no device at hand fails its reads";
  close(fd);
  char* text = nullptr;
  EXPECT_EQ(captureStdout([&] { text = readFile(device); }), std::string("fopen error : ") + device + "\n");
  EXPECT_EQ(text, nullptr);
}

TEST_F(Loader, LoadFileStrPaddingAndFlags) {
  RuntimeContext rc{defaultMemory(), 0, nullptr};
  int32_t length = 0;
  write("abc");
  char* block = aloadFileStr(&rc, path.c_str(), 100, 1, &length, 21);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(length, 3);
  EXPECT_STREQ(block, "abc");
  // The size given back depends on the flags of the load: here it is the limit plus the padding,
  // 100 + 1, while the empty file below, loaded with flags 0, gives back its length plus the
  // padding, 0 + 1.
  memFree(rc.mem, 101, block);

  write("");
  block = aloadFileStr(&rc, path.c_str(), 100, 1, &length, 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(block[0], 0);
  memFree(rc.mem, 1, block);

  // A file of the maximum length is reported and cut there.
  write("abcdef");
  testing::internal::CaptureStderr();
  block = aloadFileStr(&rc, path.c_str(), 4, 2, &length, 4);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "aloadFileStr: too large file: " + path + "\n");
  EXPECT_EQ(length, 4);
  // The length is passed explicitly because the two padding zeros would end an ordinary string
  // comparison early.
  EXPECT_EQ(std::string(block, 6), std::string("abcd\0\0", 6));
  memFree(rc.mem, 6, block);

  // A limit and padding beyond a 32-bit size are refused, not wrapped.
  testing::internal::CaptureStderr();
  EXPECT_EQ(aloadFileStr(&rc, path.c_str(), INT32_MAX, 16, &length, 0), nullptr);
  EXPECT_EQ(length, -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "aloadFileStr: out of memory: " + path + "\n");

  testing::internal::CaptureStderr();
  // A missing file gives null and a length of -1. Flags 20 and 2 keep that silent, while 21 prints
  // the message, so the capture is ended and started anew between them.
  EXPECT_EQ(aloadFileStr(&rc, "/no/such/file", 16, 1, &length, 20), nullptr);
  EXPECT_EQ(length, -1);
  EXPECT_EQ(aloadFileStr(&rc, "/no/such/file", 16, 1, &length, 2), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  testing::internal::CaptureStderr();
  EXPECT_EQ(aloadFileStr(&rc, "/no/such/file", 16, 1, &length, 21), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "aloadFileStr: fopen error: /no/such/file\n");
}

}  // namespace
}  // namespace qm4::test

// The printf formatter's padding ends early when its sink asks, which is how
// Ctrl+C ends a printf whose width is in the billions.
#include <gtest/gtest.h>

#include "runtime/runtime.h"

namespace qm4 {
namespace {

struct StoppingSink : FormatSink {
  size_t bytes = 0;
  void write(const char*, size_t length) override { bytes += length; }
  bool stopped() const override { return bytes > 0; }
};

TEST(Formatter, PaddingStopsWhenTheSinkAsks) {
  Arena arena;
  StoppingSink sink;
  std::string error;
  const int32_t values[] = {1};
  formatValues(arena, "%2000000000d", values, 1, sink, error);
  EXPECT_GT(sink.bytes, 0u);
  EXPECT_LT(sink.bytes, size_t(1) << 16);
}

}  // namespace
}  // namespace qm4

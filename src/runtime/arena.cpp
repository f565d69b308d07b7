// The reference arena: one reserved address range, committed as it fills,
// addressed by 32-bit offsets. Objects in it are never freed or moved.
#include <cstring>

#include "platform/platform.h"
#include "runtime/runtime.h"

namespace qm4 {

namespace {
// Commit in steps of this many bytes so that small programs touch little.
constexpr uint64_t kCommitStep = uint64_t{1} << 20;
// Bytes kept committed past the top so a text that runs to the top still
// finds a zero byte there.
constexpr uint64_t kTopSlack = 64;
}  // namespace

Arena::Arena() {
  if (void* p = platform::reserveAddressSpace(kReserveBytes + kCommitStep)) {
    base_ = static_cast<char*>(p);
    commit(top_ + kTopSlack);
  }
}

Arena::~Arena() {
  if (base_) platform::releaseAddressSpace(base_, kReserveBytes + kCommitStep);
}

bool Arena::commit(uint64_t end) {
  if (!base_) return false;
  if (end <= committed_) return true;
  uint64_t want = (end + kCommitStep - 1) / kCommitStep * kCommitStep;
  if (want > kReserveBytes + kCommitStep) return false;
  if (!platform::commitMemory(base_ + committed_, want - committed_)) return false;
  committed_ = want;
  return true;
}

uint32_t Arena::allocate(uint64_t bytes) {
  uint64_t start = (uint64_t{top_} + 7) & ~uint64_t{7};
  uint64_t end = start + bytes;
  // The top must stay a valid 32-bit offset with slack above it.
  if (end + kTopSlack >= kReserveBytes || !commit(end + kTopSlack)) return 0;
  top_ = static_cast<uint32_t>(end);
  return static_cast<uint32_t>(start);
}

uint32_t Arena::allocateString(std::string_view text) {
  uint32_t ref = allocate(text.size() + 1);
  if (ref) std::memcpy(base_ + ref, text.data(), text.size());
  return ref;
}

uint32_t Arena::allocateArray(int64_t length) {
  if (length < 0 || length > int64_t{INT32_MAX}) return 0;
  uint32_t header = allocate(uint64_t(length) * 4 + 8);
  if (!header) return 0;
  // The length sits in the word right before element 0.
  uint32_t ref = header + 8;
  *reinterpret_cast<uint32_t*>(base_ + ref - 4) = static_cast<uint32_t>(length);
  return ref;
}

const char* Arena::string(uint32_t ref, size_t* length) const {
  if (ref < kFirstOffset || ref > top_) return nullptr;
  const char* p = base_ + ref;
  const void* z = std::memchr(p, 0, top_ - ref);
  if (length) *length = z ? static_cast<const char*>(z) - p : top_ - ref;
  return p;
}

int64_t Arena::arrayLength(uint32_t ref) const {
  if (ref < kFirstOffset || ref > top_ || ref % 4 != 0) return -1;
  uint32_t length = *reinterpret_cast<const uint32_t*>(base_ + ref - 4);
  if (uint64_t{ref} + uint64_t{length} * 4 > top_) return -1;
  return length;
}

}  // namespace qm4

// The memory interface: the default allocator object forwards to the process
// heap, and three small functions reach its operation table.
#include <cstdlib>

#include "runtime/runtime.h"

namespace qm4 {

namespace {
AMem0* selfOp(AMem0* m) { return m; }
// The returned block is no longer valid; no caller uses it.
void* freeOp(AMem0*, int32_t, void* block) {
  std::free(block);
  return nullptr;
}
void* allocOp(AMem0*, int32_t size) { return std::malloc(size > 0 ? size_t(size) : 1); }
void* reallocOp(AMem0*, int32_t, void* block, int32_t newSize) {
  return std::realloc(block, newSize > 0 ? size_t(newSize) : 1);
}
constexpr AMem0Ops kHeapOps{"AMem0", selfOp, freeOp, allocOp, reallocOp};
AMem0 gHeapMemory{&kHeapOps};
}  // namespace

AMem0* defaultMemory() { return &gHeapMemory; }
void* memAlloc(AMem0* m, int32_t size) { return m->ops->alloc(m, size); }
void* memFree(AMem0* m, int32_t size, void* block) { return m->ops->free(m, size, block); }
void* memRealloc(AMem0* m, int32_t oldSize, void* block, int32_t newSize) {
  return m->ops->realloc(m, oldSize, block, newSize);
}

}  // namespace qm4

// The native build in the browser: there is no compiler to run, so "!run"
// and "!" say so and the shell goes on.
#include <cstdio>

#include "translator/translator.h"

namespace qm4::translator {

namespace {
void refuse() {
  std::printf("native builds (!run, !) are not available in the browser\n");
  std::fflush(stdout);
}
}  // namespace

BuildSettings ecFindSupport(int printLimit) {
  BuildSettings s;
  s.printLimit = printLimit;
  return s;
}

void ecRunFile(RuntimeContext*, const BuildSettings&, const char*) { refuse(); }
void ecRunLine(RuntimeContext*, const BuildSettings&, const char*) { refuse(); }

}  // namespace qm4::translator

// Fuzz target: the window lookup over titles made from the input (any
// bytes, zeros inside, any length), with a text made from the input, checked
// against a plain search of the same titles cut as the host cuts them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/desktop.h"

namespace {

using qm4::platform::DesktopWindow;

struct Titles final : qm4::platform::DesktopConnection {
  std::vector<std::string> titles;
  void enumerateWindows(const std::function<bool(DesktopWindow)>& visit) override {
    for (size_t i = 0; i < titles.size(); ++i)
      if (!visit(DesktopWindow(i + 1))) return;
  }
  void readTitle(DesktopWindow window, char* buffer, size_t capacity) override {
    const std::string& t = titles.at(window - 1);
    size_t n = std::min(t.size(), capacity - 1);
    std::memcpy(buffer, t.data(), n);
    buffer[n] = 0;
  }
  void moveWindow(DesktopWindow, int32_t, int32_t) override {}
  void resizeWindow(DesktopWindow, int32_t, int32_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::string text = in.ConsumeRandomLengthString(64);
  Titles desktop;
  while (in.remaining_bytes() > 0 && desktop.titles.size() < 64)
    desktop.titles.push_back(in.ConsumeRandomLengthString(12000));

  DesktopWindow expected = 0;
  const std::string wanted(text.c_str());
  for (size_t i = 0; i < desktop.titles.size() && !expected; ++i) {
    std::string seen(desktop.titles[i].substr(0, qm4::desktop::kTitleCapacity - 1).c_str());
    if (seen.find(wanted) != std::string::npos) expected = DesktopWindow(i + 1);
  }
  if (qm4::desktop::findWindow(desktop, text.c_str()) != expected) {
    std::fprintf(stderr, "lookup differs from the plain search\n");
    std::abort();
  }
  return 0;
}

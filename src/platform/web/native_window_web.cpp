// Native windows in the browser: each window is a canvas of the page, shown
// at the largest integer scale that fits it. A refresh copies the buffer into
// the canvas at once; the canvas's keys, pointer and wheel come back through
// the exported calls below during the browser's turns. F12 and F9 are the
// page's own (a PNG download; no recording), so the listener never hears them.
#include <emscripten.h>

#include <map>
#include <memory>

#include "platform/native_window.h"

EM_JS(void, qm4_js_open_window, (int id, const char* title, int width, int height, int scale), {
  QM4.openWindow(id, UTF8ToString(title), width, height, scale);
});
EM_JS(int, qm4_js_present, (int id, const uint32_t* pixels, int width, int height), {
  return QM4.present(id, pixels, width, height);
});
EM_JS(void, qm4_js_close_window, (int id), { QM4.closeWindow(id); });
EM_JS(void, qm4_js_set_title, (int id, const char* title), {
  QM4.setTitle(id, UTF8ToString(title));
});

namespace qm4::platform {

namespace {

struct Shown {
  NativeWindowSpec spec;
  std::shared_ptr<NativeWindowListener> listener;
  bool open = true;
};

std::map<int, std::shared_ptr<Shown>> gWindows;
int gNextId = 1;

std::shared_ptr<Shown> find(int id) {
  auto at = gWindows.find(id);
  return at == gWindows.end() ? nullptr : at->second;
}

class WebWindow final : public NativeWindow {
 public:
  WebWindow(int id, std::shared_ptr<Shown> s) : id_(id), s_(std::move(s)) {}
  bool present() override {
    if (!s_->open) return false;
    return qm4_js_present(id_, s_->spec.pixels.get(), s_->spec.width, s_->spec.height) != 0;
  }
  void requestClose() override {
    // The page removes the canvas and tells the listener on its next turn.
    if (s_->open) qm4_js_close_window(id_);
  }
  void setTitle(const std::string& title) override { qm4_js_set_title(id_, title.c_str()); }
  bool place(int*, int*) override { return false; }

 private:
  int id_;
  std::shared_ptr<Shown> s_;
};

}  // namespace

bool displayNamed() { return true; }

std::unique_ptr<NativeWindow> startNativeWindow(const NativeWindowSpec& spec,
                                                std::shared_ptr<NativeWindowListener> listener) {
  if (spec.width <= 0 || spec.height <= 0 || !spec.pixels || !listener) return nullptr;
  const int id = gNextId++;
  auto s = std::make_shared<Shown>();
  s->spec = spec;
  s->listener = std::move(listener);
  gWindows[id] = s;
  qm4_js_open_window(id, spec.title.c_str(), spec.width, spec.height, spec.scale);
  s->listener->nativeReady(true);
  return std::make_unique<WebWindow>(id, s);
}

}  // namespace qm4::platform

using namespace qm4::platform;

// A key on window `id`'s canvas: `key` a WindowKey, `character` its character.
extern "C" EMSCRIPTEN_KEEPALIVE void qm4_web_key(int id, int key, int character) {
  if (auto s = find(id); s && s->open && key >= 0 && key <= int(WindowKey::F12))
    s->listener->nativeKey(WindowKey(key), character);
}

extern "C" EMSCRIPTEN_KEEPALIVE void qm4_web_pointer(int id, int x, int y, int buttons) {
  if (auto s = find(id); s && s->open) s->listener->nativePointer(x, y, buttons);
}

extern "C" EMSCRIPTEN_KEEPALIVE void qm4_web_click(int id, int kind, int x, int y) {
  if (auto s = find(id); s && s->open) s->listener->nativeClick(kind, x, y);
}

// The canvas is gone: closed on request, or by the page's close button.
extern "C" EMSCRIPTEN_KEEPALIVE void qm4_web_closed(int id) {
  auto s = find(id);
  if (!s || !s->open) return;
  s->open = false;
  gWindows.erase(id);
  s->listener->nativeClosed();
}

// Watch mode: runs a file as batch mode does, and runs it again each time
// it is saved. A save stops the run that is going as Ctrl+C would at the
// prompt; then the run's windows close, its music stops, and the next run
// starts with a fresh state, as a new batch process would, its window where
// the last one was. A file that does not exist yet is waited for, a run
// that exhausts a capacity ends with its message alone, and a folder removed
// is waited for. Ctrl+C ends it.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "compiler/compiler.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "window/window.h"

namespace qm4::shell {

namespace {

// How long a save may go on (writes, a rename) before the rerun starts.
constexpr int kSaveQuietMs = 80;
constexpr int kSaveLongestMs = 300;
// A run asked to stop is told again this often, so a request that came as
// the run was starting (which clears the stop flag) is not lost.
constexpr int kStopRepeatMs = 50;

// Thrown where a capacity is exhausted, to end that run alone.
struct CapacityEnd {};

struct Runs {
  std::mutex mutex;
  std::condition_variable saved;
  bool rerun = false;
  Context* running = nullptr;  // the run going on, which a save stops
};

// The watcher thread: every save asks for a rerun and stops the run going
// on until the main thread has taken the request.
void watchSaves(platform::FileWatch& watch, Runs& runs, const char* path) {
  using Event = platform::FileWatch::Event;
  for (;;) {
    const Event event = watch.waitForSave(kSaveQuietMs, kSaveLongestMs);
    if (event == Event::Unwatchable) break;
    if (event == Event::FolderGone) {
      std::fflush(stdout);
      std::fprintf(stderr, "qm4 --watch: the folder of %s is gone; waiting for it to be made again\n",
                   path);
      continue;
    }
    std::unique_lock<std::mutex> lock(runs.mutex);
    runs.rerun = true;
    runs.saved.notify_all();
    while (runs.rerun) {
      if (Context* c = runs.running) {
        c->rt.stop.store(1);
        if (c->rt.stopPlayer) c->rt.stopPlayer(c->rt);
      }
      runs.saved.wait_for(lock, std::chrono::milliseconds(kStopRepeatMs));
    }
  }
  std::fprintf(stderr, "qm4 --watch: the folder of the file can no longer be watched\n");
  std::fflush(stdout);
  std::_Exit(1);
}

// What ends a run: its music stops and its windows close, leaving their
// last picture and recordings as a batch process does at its end. The
// MIDI output stays open for the next run, and the window's place on the
// screen is kept for the next run's window.
window::Place retire(Context& c) {
  if (c.rt.stopPlayer) c.rt.stopPlayer(c.rt);
  window::Place place = window::closeAll(c.rt);
  std::fflush(stdout);
  return place;
}

}  // namespace

int watch(const char* path, std::atomic<Context*>& console) {
  platform::FileWatch watcher(path);
  if (!watcher.watching()) {
    std::fprintf(stderr, "qm4 --watch: cannot watch the folder of %s\n", path);
    return 1;
  }
  static Runs runs;
  std::thread(watchSaves, std::ref(watcher), std::ref(runs), path).detach();
  // The command line a batch run of the file would have.
  static char program[] = "qm4";
  static char* argv[] = {program, const_cast<char*>(path), nullptr};
  window::Place place;
  for (;;) {
    Context* c = new Context;
    prepare(*c, 2, argv);
    c->session.explain = platform::consoleIsTerminal();
    window::placeWindows(c->rt, place);
    console.store(c);
    {
      std::lock_guard<std::mutex> lock(runs.mutex);
      runs.rerun = false;
      runs.running = c;
    }
    runs.saved.notify_all();
    // A run that exhausts a capacity ends there, as a batch process would,
    // but the watcher goes on.
    c->rt.onCapacityExhausted = [](const char* message) {
      std::fflush(stdout);
      std::printf("%s\n", message);
      throw CapacityEnd{};
    };
    // A file that is not there yet is waited for: its creation is a save.
    if (!platform::fileExists(path)) {
      std::fflush(stdout);
      std::fprintf(stderr,
                   "qm4 --watch: %s does not exist yet; waiting for it to appear (Ctrl+C ends)\n",
                   path);
    } else {
      try {
        if (char* text = readFile(path)) compiler::compileAndRun(c->session, text, true, path);
      } catch (const CapacityEnd&) {
      }
    }
    std::fflush(stdout);
    if (platform::outputError()) endProcess(c->rt, 1);
    {
      std::unique_lock<std::mutex> lock(runs.mutex);
      runs.saved.wait(lock, [] { return runs.rerun; });
      runs.running = nullptr;
    }
    place = retire(*c);
    console.store(nullptr);
    delete c;
  }
}

}  // namespace qm4::shell

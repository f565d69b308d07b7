// The host layer in the browser: the browser's turns and sleeping, the
// arena's memory, the in-memory files of the page and the environment;
// other programs cannot be run there, and saying so is all these calls do.
#include <emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/web/web.h"

// The page's half of a turn: resumes through a message, which, unlike a
// timer, the browser does not hold back to 4 ms when turns follow each other.
EM_JS(void, qm4_js_yield, (), {
  Asyncify.handleSleep(function(wakeUp) { QM4.turn(wakeUp); });
});
EM_JS(void, qm4_js_sleep, (int ms), {
  Asyncify.handleSleep(function(wakeUp) { setTimeout(wakeUp, ms); });
});

namespace qm4::platform {

namespace web {

double gLastTurn = 0;

double now() { return emscripten_get_now(); }

void giveTurn() {
  qm4_js_yield();
  gLastTurn = now();
}

void sleepFor(double milliseconds) {
  const double deadline = now() + milliseconds;
  for (double left = milliseconds; left > 0; left = deadline - now()) {
    qm4_js_sleep(left < kPollMs ? int(left + 0.999) : kPollMs);
  }
  gLastTurn = now();
}

}  // namespace web

namespace {

constexpr const char* kNoProcesses = "running other programs is not available in the browser";

// The arena's reservation: the browser's memory grows but cannot reserve an
// address range, so the range is one block of this size (or, where the
// browser gives less, of the largest of its halves down to the smallest),
// zeroed as it is committed (pages never touched cost nothing).
constexpr uint64_t kReservationBytes = uint64_t{256} << 20;
constexpr uint64_t kSmallestReservationBytes = uint64_t{16} << 20;
char* gReservation = nullptr;
uint64_t gReservationSize = 0;

}  // namespace

int runCommand(const char*) {
  std::printf("%s\n", kNoProcesses);
  std::fflush(stdout);
  return -1;
}

void startCommand(const char*) {
  std::printf("%s\n", kNoProcesses);
  std::fflush(stdout);
}

int processId() { return 1; }

// The page's files are its own program alone: nothing to complete.
std::vector<std::string> directoryEntries(const std::string&) { return {}; }

void sleepMilliseconds(int milliseconds, const std::atomic<int>* stop) {
  if (milliseconds <= 0) {
    // A poll (aInkey's): the browser's turn comes when it is due.
    if (web::now() - web::gLastTurn >= web::kTurnMs) web::giveTurn();
    return;
  }
  const double deadline = web::now() + milliseconds;
  for (double left = milliseconds; left > 0 && !(stop && stop->load()); left = deadline - web::now())
    web::sleepFor(left < web::kPollMs ? left : web::kPollMs);
}

bool lockWithin(std::mutex& lock, int) { return lock.try_lock(); }

void* reserveAddressSpace(uint64_t bytes) {
  if (gReservation) return nullptr;
  for (uint64_t size = kReservationBytes; !gReservation && size >= kSmallestReservationBytes; size /= 2) {
    gReservationSize = bytes < size ? bytes : size;
    gReservation = static_cast<char*>(std::malloc(size_t(gReservationSize)));
  }
  return gReservation;
}

bool commitMemory(void* at, uint64_t bytes) {
  char* p = static_cast<char*>(at);
  if (!gReservation || p < gReservation || uint64_t(p - gReservation) + bytes > gReservationSize)
    return false;
  std::memset(p, 0, size_t(bytes));
  return true;
}

void releaseAddressSpace(void* at, uint64_t) {
  if (at != gReservation) return;
  std::free(gReservation);
  gReservation = nullptr;
}

std::string currentDirectory() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool fileRefused(const char* path) {
  if (access(path, F_OK) == 0) return false;
  std::printf("files other than the program's own are not available in the browser: %s\n", path);
  std::fflush(stdout);
  return true;
}

// The page's files live in memory and no one else writes them: a file is
// written in place.
bool writeFileFresh(const std::string& path,
                    const std::function<bool(std::FILE* file, const std::string& temporary)>& fill,
                    std::string* error, const FreshFile&) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  bool ok = fill(f, path);
  ok = std::fclose(f) == 0 && ok;
  if (!ok && error) *error = "not written";
  return ok;
}

FILE* createNewFile(const std::string& path, bool* exists) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (exists) *exists = fd < 0 && errno == EEXIST;
  return fd < 0 ? nullptr : fdopen(fd, "wb");
}

FileWatch::FileWatch(const std::string& path) : name_(path) {}
FileWatch::~FileWatch() = default;
bool FileWatch::drain() { return false; }
bool FileWatch::rewatch() { return wd_ >= 0 && folderIdentity_ != 0; }
// No file of a page is ever saved again.
FileWatch::Event FileWatch::waitForSave(int, int) { return Event::Unwatchable; }

bool isDirectory(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int endingSignal(int) { return 0; }
const char* signalName(int) { return nullptr; }
bool findProgram(const char*) { return false; }

bool isFile(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

std::string executableDirectory() { return {}; }

bool runWithStack(void (*body)(void*), void* argument, size_t) {
  body(argument);
  return true;
}

const char* environment(const char* name) { return std::getenv(name); }
void setEnvironment(const char* name, const char* value) { setenv(name, value, 1); }

}  // namespace qm4::platform

// Called by the executor between rounds of a long run: a turn for the
// browser once kTurnMs have passed since the last.
extern "C" void qm4_host_turn() {
  using namespace qm4::platform::web;
  if (now() - gLastTurn >= kTurnMs) giveTurn();
}

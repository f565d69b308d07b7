// The choice of a sequencer port and the interruptible sleep of the player;
// neither calls into a MIDI library.
#include <time.h>

#include <cerrno>

#include "platform/midi.h"

namespace qm4::platform {

namespace {

constexpr int kSystemClient = 0;
constexpr std::string_view kMidiThrough = "Midi Through";
constexpr int64_t kSleepSliceMs = 5;  // how often a sleep looks at the stop state

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A decimal number of at most six digits, else -1.
int decimal(std::string_view s) {
  if (s.empty() || s.size() > 6) return -1;
  int n = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return -1;
    n = n * 10 + (ch - '0');
  }
  return n;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The index of the port that the first entry of `requested` names, or -1.
int requestedPort(const std::vector<SequencerPort>& ports, std::string_view requested) {
  std::string_view entry = trim(requested.substr(0, requested.find(',')));
  if (entry.empty()) return -1;
  std::string_view clientPart = entry;
  int port = 0;
  size_t colon = entry.find_last_of(":.");
  if (colon != std::string_view::npos && decimal(entry.substr(colon + 1)) >= 0) {
    clientPart = trim(entry.substr(0, colon));
    port = decimal(entry.substr(colon + 1));
  }
  int client = decimal(clientPart);
  if (client < 0) {
    // A client name: the exact name, else the first client whose name starts with it.
    for (int pass = 0; pass < 2 && client < 0; ++pass) {
      for (const SequencerPort& p : ports) {
        bool hit = pass == 0 ? p.clientName == clientPart : startsWith(p.clientName, clientPart);
        if (!clientPart.empty() && hit) {
          client = p.client;
          break;
        }
      }
    }
  }
  for (size_t i = 0; i < ports.size(); ++i) {
    if (ports[i].client == client && ports[i].port == port) return int(i);
  }
  return -1;
}

}  // namespace

int choosePort(const std::vector<SequencerPort>& ports, std::string_view requested, int ownClient) {
  if (int named = requestedPort(ports, requested); named >= 0) return named;
  int fallback = -1;
  for (size_t i = 0; i < ports.size(); ++i) {
    const SequencerPort& p = ports[i];
    if (!p.writable || p.client == kSystemClient || p.client == ownClient) continue;
    if (startsWith(p.clientName, kMidiThrough) || startsWith(p.portName, kMidiThrough)) continue;
    if (p.synthesiser) return int(i);
    if (fallback < 0) fallback = int(i);
  }
  return fallback;
}

void sleepWhile(int64_t milliseconds, const std::atomic<uint8_t>& state, uint8_t whileValue) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += time_t(milliseconds / 1000);
  deadline.tv_nsec += long(milliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (state.load() == whileValue) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t leftNs = int64_t(deadline.tv_sec - now.tv_sec) * 1000000000 + (deadline.tv_nsec - now.tv_nsec);
    if (leftNs <= 0) return;
    timespec slice{};
    clock_gettime(CLOCK_MONOTONIC, &slice);
    int64_t sliceNs = leftNs < kSleepSliceMs * 1000000 ? leftNs : kSleepSliceMs * 1000000;
    slice.tv_nsec += long(sliceNs);
    while (slice.tv_nsec >= 1000000000L) {
      slice.tv_sec += 1;
      slice.tv_nsec -= 1000000000L;
    }
    // A signal ends the slice early; the loop then looks at the state again.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &slice, nullptr);
  }
}

}  // namespace qm4::platform

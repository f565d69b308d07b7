// A stand-in for the ALSA library's sequencer, loaded by qm4 in place of
// libasound.so.2 (LD_LIBRARY_PATH) so that the sequencer output runs without
// a sound card. It offers three clients (the system's announce port, a Midi
// Through port and a synthesiser) and writes each event sent to it, and each
// connection, as a line to the file FAKE_SEQUENCER_LOG. With
// FAKE_SEQUENCER_BUSY=N the first N events find the queue full (-EAGAIN);
// with FAKE_SEQUENCER_REFUSE set every connection is refused.
#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

// Answers the library's calls from a fixed table, two counters' worth of environment settings and
// a log file; no event is queued or delivered. A caller walks the clients, then the ports of each,
// by passing an info record back and forth. The record holds only the numbers of the current
// place, and the getters look up names, capabilities and types in the table by those numbers.
// Every open hands out the address of the same static int, which no call reads.
struct _snd_seq_client_info {
  int client;
};
struct _snd_seq_port_info {
  int client;
  int port;
};

struct FakePort {
  int client, port;
  const char *clientName, *portName;
  unsigned caps, type;
};
// Rows must stay in ascending order of client, and of port within a client, because the queries
// return the first row beyond the caller's place. With 14 listed before 0, a walk from -1 would
// start at 14 and never reach 0.
const FakePort kPorts[] = {
    {0, 1, "System", "Announce", SND_SEQ_PORT_CAP_READ, 0},
    {14, 0, "Midi Through", "Midi Through Port-0", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
     SND_SEQ_PORT_TYPE_MIDI_GENERIC},
    {128, 0, "FLUID Synth (1)", "Synth input port (1:0)", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
     SND_SEQ_PORT_TYPE_SYNTH},
};
constexpr int kPortCount = sizeof kPorts / sizeof kPorts[0];
int fakeSeq;
// -1 means the environment has not been read yet; afterwards it counts the refusals still to give.
int busyLeft = -1;

// Opens and closes the file for each line, so a line is written out even if the process is killed
// later. Without a path or a file that opens, the line is dropped silently. Callers pad with
// zeros, as fprintf ignores arguments the format does not use.
void logLine(const char* format, int a, int b, int c, int d) {
  const char* path = std::getenv("FAKE_SEQUENCER_LOG");
  FILE* f = path ? std::fopen(path, "a") : nullptr;
  if (!f) return;
  std::fprintf(f, format, a, b, c, d);
  std::fputc('\n', f);
  std::fclose(f);
}

int snd_lib_error_set_handler(snd_lib_error_handler_t handler) { (void)handler; return 0; }
int snd_seq_open(snd_seq_t** seq, const char* name, int streams, int mode) {
  (void)name, (void)streams, (void)mode;
  *seq = reinterpret_cast<snd_seq_t*>(&fakeSeq);
  return 0;
}
int snd_seq_close(snd_seq_t* seq) { (void)seq; logLine("close", 0, 0, 0, 0); return 0; }
int snd_seq_set_client_name(snd_seq_t* seq, const char* name) { (void)seq, (void)name; return 0; }
// Differs from every client in the table, so the caller's own number never turns up in a walk.
int snd_seq_client_id(snd_seq_t* seq) { (void)seq; return 129; }
int snd_seq_create_simple_port(snd_seq_t* seq, const char* name, unsigned caps, unsigned type) {
  (void)seq, (void)name, (void)caps, (void)type;
  return 0;
}
int snd_seq_connect_to(snd_seq_t* seq, int port, int client, int destination) {
  (void)seq, (void)port;
  // Logged before the answer is chosen, so a refused attempt leaves a line too.
  logLine("connect %d:%d", client, destination, 0, 0);
  return std::getenv("FAKE_SEQUENCER_REFUSE") ? -EPERM : 0;
}
int snd_seq_event_output_direct(snd_seq_t* seq, snd_seq_event_t* ev) {
  (void)seq;
  if (busyLeft < 0) busyLeft = std::getenv("FAKE_SEQUENCER_BUSY") ? std::atoi(std::getenv("FAKE_SEQUENCER_BUSY")) : 0;
  // A refused event is not logged. With N=2 the first two calls return -EAGAIN, and the third is
  // the first to reach the log, so the caller must send again to see a refused event there.
  if (busyLeft > 0) {
    --busyLeft;
    return -EAGAIN;
  }
  // Both pointers view the same union; the event's type decides below which of them is read.
  const snd_seq_ev_note_t* n = &ev->data.note;
  const snd_seq_ev_ctrl_t* k = &ev->data.control;
  switch (ev->type) {
    case SND_SEQ_EVENT_NOTEON: logLine("on %d %d %d", n->channel, n->note, n->velocity, 0); break;
    case SND_SEQ_EVENT_NOTEOFF: logLine("off %d %d %d", n->channel, n->note, n->velocity, 0); break;
    case SND_SEQ_EVENT_KEYPRESS: logLine("keypress %d %d %d", n->channel, n->note, n->velocity, 0); break;
    case SND_SEQ_EVENT_CONTROLLER: logLine("control %d %d %d", k->channel, int(k->param), k->value, 0); break;
    case SND_SEQ_EVENT_PGMCHANGE: logLine("program %d %d", k->channel, k->value, 0, 0); break;
    case SND_SEQ_EVENT_CHANPRESS: logLine("pressure %d %d", k->channel, k->value, 0, 0); break;
    case SND_SEQ_EVENT_PITCHBEND: logLine("bend %d %d", k->channel, k->value, 0, 0); break;
    default: logLine("other %d", ev->type, 0, 0, 0); break;
  }
  return 0;
}

// The zeroed record stands at client 0, so a walk that should include client 0 must first set the
// client to -1.
int snd_seq_client_info_malloc(snd_seq_client_info_t** info) {
  *info = static_cast<std::remove_reference_t<decltype(*info)>>(std::calloc(1, sizeof **info));
  return *info ? 0 : -ENOMEM;
}
void snd_seq_client_info_free(snd_seq_client_info_t* info) { std::free(info); }
void snd_seq_client_info_set_client(snd_seq_client_info_t* info, int client) { info->client = client; }
int snd_seq_client_info_get_client(const snd_seq_client_info_t* info) { return info->client; }
const char* snd_seq_client_info_get_name(snd_seq_client_info_t* info) {
  for (int k = 0; k < kPortCount; ++k)
    if (kPorts[k].client == info->client) return kPorts[k].clientName;
  return "";
}
int snd_seq_query_next_client(snd_seq_t* seq, snd_seq_client_info_t* info) {
  (void)seq;
  for (int k = 0; k < kPortCount; ++k) {
    // Strictly greater, so the walk goes -1, 0, 14, 128 and then -ENOENT, which leaves the record
    // as it was.
    if (kPorts[k].client > info->client) {
      info->client = kPorts[k].client;
      return 0;
    }
  }
  return -ENOENT;
}

int snd_seq_port_info_malloc(snd_seq_port_info_t** info) {
  *info = static_cast<std::remove_reference_t<decltype(*info)>>(std::calloc(1, sizeof **info));
  return *info ? 0 : -ENOMEM;
}
void snd_seq_port_info_free(snd_seq_port_info_t* info) { std::free(info); }
void snd_seq_port_info_set_client(snd_seq_port_info_t* info, int client) { info->client = client; }
void snd_seq_port_info_set_port(snd_seq_port_info_t* info, int port) { info->port = port; }
const FakePort* portOf(const snd_seq_port_info_t* info) {
  for (int k = 0; k < kPortCount; ++k)
    if (kPorts[k].client == info->client && kPorts[k].port == info->port) return &kPorts[k];
  // An unknown address falls back to the first row, so the getters need no null check: 14:5 reads
  // as "Announce".
  return &kPorts[0];
}
int snd_seq_port_info_get_port(const snd_seq_port_info_t* info) { return info->port; }
const char* snd_seq_port_info_get_name(const snd_seq_port_info_t* info) { return portOf(info)->portName; }
unsigned int snd_seq_port_info_get_capability(const snd_seq_port_info_t* info) { return portOf(info)->caps; }
unsigned int snd_seq_port_info_get_type(const snd_seq_port_info_t* info) { return portOf(info)->type; }
int snd_seq_query_next_port(snd_seq_t* seq, snd_seq_port_info_t* info) {
  (void)seq;
  for (int k = 0; k < kPortCount; ++k) {
    // Stays within the client set in the record. For client 14, port -1 leads to 0 and then to
    // -ENOENT; starting from the zeroed port would skip port 0.
    if (kPorts[k].client == info->client && kPorts[k].port > info->port) {
      info->port = kPorts[k].port;
      return 0;
    }
  }
  return -ENOENT;
}

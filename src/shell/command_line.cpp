// The command line: --help and --version, unknown options, and the one text
// of the usage that lists the options, shell commands and environment.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "shell/shell.h"

namespace qm4::shell {

namespace {

// Answers the options that end the process early and holds the help tables behind them. The
// shell's start-up calls handleOptions before it creates a context; a result of 0 or more is the
// exit status, and -1 lets start-up go on to a file or the prompt. The tables are constants that
// printUsage prints in one column layout, and the prompt's help takes copies of two of them. They
// only describe: options are recognised by comparisons in handleOptions, commands by commandOf.
constexpr const char* kVersion = "0.1.0";

// Everything --help says, one table per section; a new option or variable
// is one more line here.
constexpr HelpLine kOptions[] = {
    {"-h, --help", "print this text and exit"},
    {"-V, --version", "print the version and exit"},
    {"--watch FILE", "run FILE (once it exists) and again whenever it is saved; Ctrl+C ends it"},
    {"--html FILE [-o PATH]", "write FILE as one web page that runs it (FILE.html, or PATH)"},
};

// The prompt's overview skips the row named exactly "anything else", so rewording that name makes
// it appear there as a command.
constexpr HelpLine kCommands[] = {
    {"run PATH", "compile and run a source file"},
    {"exit", "leave the shell (so does Ctrl+D on an empty line)"},
    {"casm 1 / casm 0", "list the compiled code instead of running it / run again"},
    {"prlimit N", "let pr print N values per run (0 or more than 60000: no limit)"},
    {"$ COMMAND", "run a command through the system shell and wait"},
    {"$$ COMMAND", "start a command in the background"},
    {"!run PATH", "translate a source file to C, build it with gcc into cache/ and run it"},
    {"! TEXT", "the same for one line of source text"},
    {"new PATH", "create an empty file unless it exists"},
    {"help [NAME]", "at a terminal: the language in one screen, or one built-in or command"},
    {"anything else", "is compiled as source text and run"},
};

// The prompt's overview cuts each name at its first '=', so "QM4_SCALE=N" is listed as QM4_SCALE,
// while HOME has none and stays whole.
constexpr HelpLine kEnvironment[] = {
    {"QM4_SNAPSHOT=FILE.png", "every window refresh writes the picture to this file"},
    {"QM4_GIF=FILE.gif", "the current window's run is recorded as an animated GIF"},
    {"QM4_SCALE=N", "each window pixel is shown as N x N screen pixels (1 to 8, or auto)"},
    {"QM4_MIDI_FILE=FILE.mid", "the music played is also written as a Standard MIDI File"},
    {"QM4_WAV_FILE=FILE.wav", "the music is rendered into this WAV file instead of the speakers"},
    {"QM4_CLOCK=virtual", "sleeps take no time and no key is pressed: recordings come quickly"},
    {"ALSA_OUTPUT_PORTS=C:P", "the ALSA sequencer port (client:port) that plays the music"},
    {"HOME", "typed lines are remembered in $HOME/.qm4_history"},
};

// The width of the name column: the longest name of all sections.
template <size_t N>
constexpr size_t longest(const HelpLine (&lines)[N]) {
  size_t width = 0;
  for (const HelpLine& line : lines) width = std::max(width, std::string_view(line.name).size());
  return width;
}
// An int because printf's '*' width takes one. The longest name now is "QM4_MIDI_FILE=FILE.mid"
// with 22 characters, so descriptions start after 2 + 22 + 2 = 26 columns in every section.
constexpr int kNameWidth = int(std::max({longest(kOptions), longest(kCommands), longest(kEnvironment)}));

void printSection(const char* title, const HelpLine* lines, size_t count) {
  std::printf("\n%s:\n", title);
  for (size_t k = 0; k < count; ++k) {
    std::printf("  %-*s  %s\n", kNameWidth, lines[k].name, lines[k].text);
  }
}

}  // namespace

const char* versionText() { return kVersion; }

// The vector is the caller's own, but its rows still point to the string literals, which live as
// long as the process.
std::vector<HelpLine> commandHelp() { return {std::begin(kCommands), std::end(kCommands)}; }
std::vector<HelpLine> environmentHelp() {
  return {std::begin(kEnvironment), std::end(kEnvironment)};
}

void printUsage() {
  std::printf(
      "usage: qm4 [-h | --help | -V | --version | --watch FILE | --html FILE [-o PATH] | FILE]\n"
      "Without a file, qm4 starts the interactive shell: type statements at the prompt\n"
      "\"QM4>\" and each line is compiled and run at once. With a file, qm4 runs it and\n"
      "exits with status 0, or 1 when it did not compile or stopped with a run error.\n");
  printSection("Options", kOptions, std::size(kOptions));
  printSection("Shell commands", kCommands, std::size(kCommands));
  printSection("Environment", kEnvironment, std::size(kEnvironment));
  std::printf("\nThe language is described in doc/LANGUAGE.md.\n");
}

// Looks at argv[1] alone, so arguments after --help or --version are ignored. "--watch" is taken
// by main before this call.
int handleOptions(int argc, char** argv) {
  if (argc < 2) return -1;
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    printUsage();
    return 0;
  }
  if (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0) {
    std::printf("qm4 %s\n", kVersion);
    return 0;
  }
  // Must come before the "--" test below, which would report it as unknown.
  if (std::strcmp(argv[1], "--html") == 0) return exportHtml(argc, argv);
  // A single dash is no option here: "-x" gives -1 and is then run as a file name, while a bare
  // "--" is refused with status 2.
  if (std::strncmp(argv[1], "--", 2) != 0) return -1;
  std::printf("unknown option : %s (qm4 --help lists the options)\n", argv[1]);
  return 2;
}

}  // namespace qm4::shell

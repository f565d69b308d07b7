// The native build: writes the translated program between the support files
// into ec_tmp.c, compiles it with gcc (into cache/ for a file, ec_tmp.exe for
// a typed line), keeps the built source beside its executable so an
// unchanged file runs without a build, and runs the result.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "runtime/runtime.h"
#include "translator/translator.h"

namespace qm4::translator {

namespace {

constexpr const char* kScratchBase = "ec_tmp";
constexpr const char* kScratchSource = "ec_tmp.c";
constexpr const char* kScratchNames = "ec_tmp_names.h";
constexpr const char* kScratchMap = "ec_tmp_map.txt";
constexpr const char* kCacheDirectory = "cache";
constexpr const char* kZep1Include = "#include <zep1.c>";
constexpr const char* kPluginName = "qm4subscripts.so";
constexpr int32_t kSourcePadding = 1;

constexpr const char* kFileWrapper = "#include \"ec_inc0.c\"\n#line 1 \"%s\"\n%s\n#include \"ec_inc1.c\"\n";
constexpr const char* kLineWrapper = "#include \"ec_inc0.c\"\n#line 1 \"cmdline\"\n%s\n#include \"ec_inc1.c\"\n";

// The support library and what it needs, in link order; the build system
// names them where it builds the library.
constexpr const char* kSupportLibraries = QM4_NATIVE_LINK;

// The words of C that are never names of a program's variables.
constexpr const char* kCKeywords[] = {
    "auto",     "break",    "case",     "char",   "const",    "continue", "default",
    "do",       "double",   "else",     "enum",   "extern",   "float",    "for",
    "goto",     "if",       "inline",   "int",    "long",     "register", "restrict",
    "return",   "short",    "signed",   "sizeof", "static",   "struct",   "switch",
    "typedef",  "union",    "unsigned", "void",   "volatile", "while",    "_Bool",
    "_Complex", "_Alignas", "_Alignof", "_Atomic", "_Generic", "_Noreturn", "_Static_assert",
    "_Thread_local", "asm", "__asm__", "__attribute__", "typeof", "__typeof__",
};

// A word quoted for the system shell: in single quotes, each embedded single
// quote closed, escaped and reopened, so no path can add a command.
std::string quoted(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// "cache/" and the path with every "/", ":" and "\" turned into "_".
std::string cacheCopyName(const char* path) {
  std::string name = std::string(kCacheDirectory) + "/";
  for (const char* p = path; *p; ++p) name += (*p == '/' || *p == ':' || *p == '\\') ? '_' : *p;
  return name;
}

std::string supportOptions(const BuildSettings& s) {
  return "-I./zep1 -I" + quoted(s.includeDir) + " -I" + quoted(s.includeDir + "/zep1") +
         " -iquote .";
}

// Every branch target on a 32-byte boundary, so a small loop never straddles
// two 64-byte lines of the instruction fetch (-Os aligns nothing, and such a
// loop runs up to twice as long); the plugin computes subscripts such as
// `a[j + 1]` in 64 bits although -fwrapv wraps the values.
std::string codeOptions(const BuildSettings& s) {
  std::string options = " -falign-labels=32";
  if (!s.plugin.empty()) options += " -fplugin=" + quoted(s.plugin);
  return options;
}

std::string fileCompileCommand(const BuildSettings& s, const std::string& executable,
                               const std::string& map) {
  return "gcc -Wall -Wextra -Wl,-s,-Map," + quoted(map) +
         " -Wno-unused-function -Wno-unused-but-set-variable -Wno-unused-label -Wno-format -Os"
         " -fwrapv" +
         codeOptions(s) + " -DAArch_X86 -DAGraph_X11 -DADbgLv=1 -DAStatic= " + supportOptions(s) +
         " -o " + quoted(executable) + " " + quoted(kScratchSource) + " -L" +
         quoted(s.libraryDir) + " " + kSupportLibraries;
}

std::string lineCompileCommand(const BuildSettings& s, const std::string& map) {
  const std::string base = kScratchBase;
  return "gcc -Wall -Wextra -Wno-format -Wl,-s,-Map," + quoted(map) +
         " -Wno-unused-function -Wno-unused-but-set-variable -Wno-unused-label -O0"
         " -fwrapv" +
         codeOptions(s) + " -DAArch_X86 -DAGraph_X11 -DADbgLv=1 -DAStatic= " + supportOptions(s) +
         " -o " + quoted(base + ".exe") + " " + quoted(base + ".c") + " -L" +
         quoted(s.libraryDir) + " " + kSupportLibraries;
}

bool isCKeyword(const char* word) {
  for (const char* k : kCKeywords)
    if (std::strcmp(word, k) == 0) return true;
  return false;
}

// Writes ec_tmp_names.h: every name of the translated text that is no C
// word, no call and no macro of the support files becomes an int that
// starts at 0, as the interpreter's variables do. A name the program
// declares itself shadows it, since the program's statements stand in an
// inner block.
void putNames(FILE* f, RuntimeContext* rc, const char* text) {
  std::fputs("/* the names the program uses without declaring them */\n", f);
  TokenTable t;
  if (ecMakeTable(t, rc->mem)) {
    const int64_t entries = int64_t(std::strlen(text)) + 2;
    TokenList list;
    list.capacity = int32_t(entries);
    list.codes = static_cast<int32_t*>(memAlloc(rc->mem, int32_t(4 * entries)));
    list.starts = static_cast<char**>(memAlloc(rc->mem, int32_t(sizeof(char*) * entries)));
    if (list.codes && list.starts) {
      ecTokenize(t, kFixedTokens, list);  // so "(" has its fixed code
      ecTokenize(t, text, list);
      // 1: followed by "(" somewhere, so a call; 2: declared already.
      std::string mark(size_t(t.count), '\0');
      for (int32_t k = 0; k < list.count; ++k)
        if (list.codes[k + 1] == ec::LParen) mark[size_t(list.codes[k])] = 1;
      for (int32_t k = 0; k < list.count; ++k) {
        const int32_t code = list.codes[k];
        const char* word = t.texts[code];
        const bool isName = (word[0] >= 'a' && word[0] <= 'z') ||
                            (word[0] >= 'A' && word[0] <= 'Z') || word[0] == '_';
        if (!isName || mark[size_t(code)] || isCKeyword(word)) continue;
        mark[size_t(code)] = 2;
        std::fprintf(f, "#ifndef %s\nint %s __attribute__((unused)) = 0;\n#endif\n", word, word);
      }
    }
    if (list.codes) memFree(rc->mem, int32_t(4 * entries), list.codes);
    if (list.starts) memFree(rc->mem, int32_t(sizeof(char*) * entries), list.starts);
    ecReleaseTable(t);
  }
}

void writeNames(RuntimeContext* rc, const char* text) {
  platform::writeFileFresh(
      kScratchNames, [&](FILE* f, const std::string&) { return putNames(f, rc, text), true; },
      nullptr);
}

// Runs a build whose linker writes its map as a fresh file.
bool runBuild(const std::function<std::string(const std::string& map)>& command) {
  std::fflush(stdout);
  int status = -1;
  platform::writeFileFresh(
      kScratchMap,
      [&](FILE*, const std::string& map) {
        status = platform::runCommand(command(map).c_str());
        return status == 0;
      },
      nullptr);
  return status == 0;
}

bool compilerPresent() {
  if (platform::findProgram("gcc")) return true;
  std::fprintf(stderr, "native builds need gcc on the search path (Debian package gcc)\n");
  return false;
}

// Runs a built program and names the signal that ended it, if one did.
void runProgram(const BuildSettings& s, const std::string& executable) {
  platform::setEnvironment("QM4_PRINT_LIMIT", std::to_string(s.printLimit).c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  int status = platform::runCommand(("exec " + quoted("./" + executable)).c_str());
  if (int signal = platform::endingSignal(status)) {
    const char* name = platform::signalName(signal);
    std::fflush(stdout);
    if (name) std::fprintf(stderr, "native program ended by %s\n", name);
    else std::fprintf(stderr, "native program ended by signal %d\n", signal);
  }
}

// ec_tmp.c with the wrapper around the translation of `source`.
bool writeWrapped(RuntimeContext* rc, const char* wrapper, const char* path, const char* source,
                  int32_t capacity) {
  char* text = ecTranslate(rc, source, capacity);
  if (!text) return false;
  bool written = platform::writeFileFresh(
      kScratchSource,
      [&](FILE* f, const std::string&) {
        return (path ? std::fprintf(f, wrapper, path, text) : std::fprintf(f, wrapper, text)) >= 0;
      },
      nullptr);
  writeNames(rc, text);
  memFree(rc->mem, capacity, text);
  return written;
}

}  // namespace

BuildSettings ecFindSupport(int printLimit) {
  BuildSettings s;
  s.printLimit = printLimit;
  const std::string dir = platform::executableDirectory();
  // In the build tree the support files lie beside the binary; installed,
  // under the prefix's share/ and lib/.
  if (platform::isFile((dir + "/native/ec_inc0.c").c_str())) {
    s.includeDir = s.libraryDir = dir + "/native";
  } else {
    s.includeDir = dir + "/../share/qm4/native";
    s.libraryDir = dir + "/../lib/qm4";
  }
  const std::string plugin = s.libraryDir + "/" + kPluginName;
  if (platform::isFile(plugin.c_str())) s.plugin = plugin;
  return s;
}

void ecRunFile(RuntimeContext* rc, const BuildSettings& s, const char* path) {
  const std::string copyName = cacheCopyName(path);
  const std::string executable = copyName + ".exe";
  int32_t sourceLength = -1, copyLength = -1;
  char* source = aloadFileStr(rc, path, kFileCapacity, kSourcePadding, &sourceLength, 21);
  char* copy = aloadFileStr(rc, copyName.c_str(), kFileCapacity, 0, &copyLength, 20);
  if (source && sourceLength >= 0 && sourceLength < kFileCapacity) {
    bool current = copy && copyLength == sourceLength &&
                   std::memcmp(copy, source, size_t(sourceLength)) == 0;
    if (current) {
      FILE* f = std::fopen(executable.c_str(), "rb");
      current = f != nullptr;
      if (f) std::fclose(f);
    }
    bool built = current;
    if (!current && compilerPresent()) {
      bool written;
      if (std::strstr(source, kZep1Include)) {
        // A program in C of its own: compiled as it is.
        written = platform::writeFileFresh(kScratchSource,
                                           std::string_view(source, size_t(sourceLength)), nullptr);
      } else {
        written = writeWrapped(rc, kFileWrapper, path, source, kFileCapacity);
      }
      if (written) {
        built = runBuild([&](const std::string& map) { return fileCompileCommand(s, executable, map); });
        if (!built && !platform::isDirectory(kCacheDirectory))
          std::fprintf(stderr, "native builds need a folder %s/ in the current directory\n",
                       kCacheDirectory);
      }
      if (built) {
        platform::writeFileFresh(copyName, std::string_view(source, size_t(sourceLength)), nullptr);
      }
    }
    if (built) runProgram(s, executable);
  }
  if (source) memFree(rc->mem, kFileCapacity + kSourcePadding, source);
  if (copy) memFree(rc->mem, kFileCapacity, copy);
}

void ecRunLine(RuntimeContext* rc, const BuildSettings& s, const char* text) {
  if (!compilerPresent()) return;
  if (!writeWrapped(rc, kLineWrapper, nullptr, text, kLineCapacity)) return;
  if (runBuild([&](const std::string& map) { return lineCompileCommand(s, map); }))
    runProgram(s, std::string(kScratchBase) + ".exe");
}

}  // namespace qm4::translator

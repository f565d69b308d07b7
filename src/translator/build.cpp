// The native build: writes the translated program between the support files
// into ec_tmp.c, compiles it with gcc (into cache/ for a file, ec_tmp.exe for
// a typed line), keeps the built source beside its executable so an
// unchanged file runs without a build, and runs the result. The compiler and
// the program are started directly, with no shell between; a build holds
// the folder's lock from its first file to the start of its program, so two
// builds in one folder never mix their files.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include <string_view>

#include "platform/platform.h"
#include "runtime/runtime.h"
#include "runtime/qm4pure.h"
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

// The mark every program built here carries, which the build looks for
// before it runs a file of the cache.
constexpr const char* kProgramMark = QM4N_PROGRAM_MARK;
constexpr size_t kLargestProgram = size_t(1) << 30;

// The cache names of a source: "cache/" and the path with every "/", ":"
// and "\" turned into "_", and that name followed by ".exe". A name that
// itself ends in ".exe" would be another source's executable, so its copy
// gets a form no mangled name has (a ":", which mangling removes).
struct CacheNames {
  std::string copy;
  std::string executable;
};
CacheNames cacheNames(const char* path) {
  std::string name = std::string(kCacheDirectory) + "/";
  for (const char* p = path; *p; ++p) name += (*p == '/' || *p == ':' || *p == '\\') ? '_' : *p;
  constexpr const char* kExe = ".exe";
  if (name.size() >= 4 && name.compare(name.size() - 4, 4, kExe) == 0) name += ":src";
  return {name, name + kExe};
}

// Where a file build's compiler writes, beside the cache, until the build
// succeeded: a folder of its own, so a failed link leaves the cached
// executable as it was.
constexpr const char* kBuildFolderPrefix = "cache/:build.";

// The path as a C string literal's contents, for the #line directive.
std::string lineText(const char* path) {
  std::string out;
  for (const char* p = path; *p; ++p) {
    const unsigned char c = uint8_t(*p);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += char(c);
    } else if (c < 32 || c == 127) {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    } else {
      out += char(c);
    }
  }
  return out;
}

// The words of a list separated by spaces.
std::vector<std::string> words(const char* text) {
  std::vector<std::string> out;
  std::string word;
  for (const char* p = text;; ++p) {
    if (*p == ' ' || *p == 0) {
      if (!word.empty()) out.push_back(word);
      word.clear();
      if (*p == 0) return out;
    } else {
      word += *p;
    }
  }
}

// The compiler's arguments: -Os for a file, -O0 for a line ("-Wno-format"
// stands at a different place in the two), the executable, then ec_tmp.c.
//
// Every branch target is on a 32-byte boundary, so a small loop never
// straddles two 64-byte lines of the instruction fetch (-Os aligns nothing,
// and such a loop runs up to twice as long); the plugin computes subscripts
// such as `a[j + 1]` in 64 bits although -fwrapv wraps the values.
std::vector<std::string> compileCommand(const BuildSettings& s, bool file,
                                        const std::string& executable, const std::string& map) {
  std::vector<std::string> a = {"gcc", "-Wall", "-Wextra"};
  if (!file) a.push_back("-Wno-format");
  a.push_back("-Wl,-s,-Map," + map);
  for (const char* w : {"-Wno-unused-function", "-Wno-unused-but-set-variable", "-Wno-unused-label"})
    a.push_back(w);
  if (file) a.push_back("-Wno-format");
  a.push_back(file ? "-Os" : "-O0");
  a.push_back("-fwrapv");
  a.push_back("-falign-labels=32");
  if (!s.plugin.empty()) a.push_back("-fplugin=" + s.plugin);
  for (const char* w : {"-DAArch_X86", "-DAGraph_X11", "-DADbgLv=1", "-DAStatic=", "-I./zep1"})
    a.push_back(w);
  a.push_back("-I" + s.includeDir);
  a.push_back("-I" + s.includeDir + "/zep1");
  a.push_back("-iquote");
  a.push_back(".");
  a.push_back("-o");
  a.push_back(executable);
  a.push_back(kScratchSource);
  a.push_back("-L" + s.libraryDir);
  for (const std::string& w : words(kSupportLibraries)) a.push_back(w);
  return a;
}

// Writes a whole file of the build, made fresh (a link there is replaced);
// false when it cannot.
bool writeWhole(const char* path, const std::string& bytes) {
  return platform::writeFileFresh(path, bytes, nullptr);
}

// Runs the compiler, its linker writing the map (ec_tmp_map.txt) into a
// fresh temporary that takes the map's place once the build succeeded.
bool runBuild(const BuildSettings& s, bool file, const std::string& executable) {
  std::fflush(stdout);
  bool built = false;
  platform::writeFileFresh(
      kScratchMap,
      [&](FILE*, const std::string& map) {
        built = platform::runProgram(compileCommand(s, file, executable, map)) == 0;
        return built;
      },
      nullptr);
  return built;
}

// Writes ec_tmp.c; false after one line when it cannot.
bool writeScratch(const std::string& text) {
  if (writeWhole(kScratchSource, text)) return true;
  std::fprintf(stderr, "native build: %s cannot be written here\n", kScratchSource);
  return false;
}

// True when `path` is a regular file this build made: an executable that
// carries the mark.
bool madeHere(const std::string& path) {
  std::string bytes;
  if (!platform::readRegularFile(path.c_str(), kLargestProgram, bytes)) return false;
  return bytes.compare(0, 4, "\x7f" "ELF") == 0 && bytes.find(kProgramMark) != std::string::npos;
}

bool isCKeyword(const char* word) {
  for (const char* k : kCKeywords)
    if (std::strcmp(word, k) == 0) return true;
  return false;
}

// Names of the C library's objects that its headers make macros, so a
// program's variable of that name would be the object itself.
constexpr const char* kCLibraryObjects[] = {"stdin", "stdout", "stderr", "errno"};

bool isCLibraryObject(const char* word) {
  for (const char* k : kCLibraryObjects)
    if (std::strcmp(word, k) == 0) return true;
  return false;
}

// The text of ec_tmp_names.h: every name of the translated text that is no
// C word, no call and no macro of the support files becomes an int that
// starts at 0, as the interpreter's variables do. A name the program
// declares itself shadows it, since the program's statements stand in an
// inner block. A name of a C library object is made a name of its own first.
std::string namesHeader(RuntimeContext* rc, const char* text) {
  std::string out = "/* the names the program uses without declaring them */\n";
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
        const std::string name = word;
        if (isCLibraryObject(word)) {
          out += "#undef " + name + "\n#define " + name + " qm4n_name_" + name + "\nint qm4n_name_" +
                 name + " __attribute__((unused)) = 0;\n";
          continue;
        }
        out += "#ifndef " + name + "\nint " + name + " __attribute__((unused)) = 0;\n#endif\n";
      }
    }
    if (list.codes) memFree(rc->mem, int32_t(4 * entries), list.codes);
    if (list.starts) memFree(rc->mem, int32_t(sizeof(char*) * entries), list.starts);
    ecReleaseTable(t);
  }
  return out;
}

bool compilerPresent() {
  if (platform::findProgram("gcc")) return true;
  std::fprintf(stderr, "native builds need gcc on the search path (Debian package gcc)\n");
  return false;
}

// Starts a program this build made, while the caller holds the folder's
// lock, so the file started is the one the build checked; -1 after one
// line when it is no such program.
int startBuilt(const BuildSettings& s, const std::string& executable) {
  if (!madeHere(executable)) {
    std::fprintf(stderr, "native build: %s is no program this build made, not run\n",
                 executable.c_str());
    return -1;
  }
  platform::setEnvironment("QM4_PRINT_LIMIT", std::to_string(s.printLimit).c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  return platform::startProgram({"./" + executable});
}

// Waits for the program and names the signal that ended it, if one did.
void finishBuilt(int process) {
  if (process < 0) return;
  const int status = platform::waitProgram(process);
  if (int signal = platform::endingSignal(status)) {
    const char* name = platform::signalName(signal);
    std::fflush(stdout);
    if (name) std::fprintf(stderr, "native program ended by %s\n", name);
    else std::fprintf(stderr, "native program ended by signal %d\n", signal);
  }
}

// Writes ec_tmp.c (and ec_tmp_names.h) with the wrapper around the
// translation of `source`; false when there is nothing to build. A text
// literal that ends in a backslash is refused with one line naming its
// place: there C reads the literal on past the quote where this language
// ends it, so the two would run different programs.
bool writeWrapped(RuntimeContext* rc, const char* place, const char* path, const char* source,
                  int32_t capacity) {
  char* text = ecTranslate(rc, source, capacity);
  if (!text) return false;
  bool written = false;
  if (const char* literal = ecFindOpenEndedLiteral(text)) {
    int line = 1;
    for (const char* p = text; p < literal; ++p) line += *p == '\n';
    std::fprintf(stderr, "%s:%d: a text that ends in a backslash reads on in C; not built\n", place,
                 line);
  } else {
    ecEndLineComments(text);
    std::string wrapped = "#include \"ec_inc0.c\"\n#line 1 \"";
    wrapped += path ? lineText(path) : "cmdline";
    wrapped += "\"\n";
    wrapped += text;
    wrapped += "\n#include \"ec_inc1.c\"\n";
    written = writeScratch(wrapped);
    writeWhole(kScratchNames, namesHeader(rc, text));
  }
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
  const CacheNames names = cacheNames(path);
  int32_t sourceLength = -1, copyLength = -1;
  char* source = aloadFileStr(rc, path, kFileCapacity, kSourcePadding, &sourceLength, 21);
  char* copy = nullptr;
  int process = -1;
  if (source && sourceLength >= 0 && sourceLength < kFileCapacity) {
    platform::FolderLock lock(".");
    if (lock.held()) {
      copy = aloadFileStr(rc, names.copy.c_str(), kFileCapacity, 0, &copyLength, 20);
      const bool current = copy && copyLength == sourceLength &&
                           std::memcmp(copy, source, size_t(sourceLength)) == 0 &&
                           madeHere(names.executable);
      bool built = current;
      if (!current && compilerPresent()) {
        bool written;
        if (std::strstr(source, kZep1Include)) {
          // A program in C of its own: compiled as it is.
          written = writeScratch(std::string(source, size_t(sourceLength)));
        } else {
          written = writeWrapped(rc, path, path, source, kFileCapacity);
        }
        const std::string folder =
            written ? platform::makeTemporaryFolder(kBuildFolderPrefix) : std::string();
        if (written && folder.empty()) {
          if (platform::isDirectory(kCacheDirectory))
            std::fprintf(stderr, "native build: no folder can be made in %s/\n", kCacheDirectory);
          else
            std::fprintf(stderr, "native builds need a folder %s/ in the current directory\n",
                         kCacheDirectory);
        }
        if (!folder.empty()) {
          const std::string output =
              folder + names.executable.substr(std::strlen(kCacheDirectory));
          built = runBuild(s, true, output);
          // The copy goes first, so a build cut short between the two files
          // leaves a cache that builds again rather than one that runs an
          // executable of another source.
          if (built) {
            platform::removeFile(names.copy);
            built = platform::renameFile(output, names.executable);
          }
          if (built) writeWhole(names.copy.c_str(), std::string(source, size_t(sourceLength)));
          platform::removeTemporaryFolder(folder);
        }
      }
      if (built) process = startBuilt(s, names.executable);
    }
  }
  finishBuilt(process);
  if (source) memFree(rc->mem, kFileCapacity + kSourcePadding, source);
  if (copy) memFree(rc->mem, kFileCapacity, copy);
}

void ecRunLine(RuntimeContext* rc, const BuildSettings& s, const char* text) {
  if (!compilerPresent()) return;
  int process = -1;
  {
    platform::FolderLock lock(".");
    if (!lock.held() || !writeWrapped(rc, "cmdline", nullptr, text, kLineCapacity)) return;
    const std::string executable = std::string(kScratchBase) + ".exe";
    if (runBuild(s, false, executable)) process = startBuilt(s, executable);
  }
  finishBuilt(process);
}

}  // namespace qm4::translator

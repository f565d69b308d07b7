// qm4 --html FILE [-o PATH]: one self-contained web page that runs FILE,
// made from the page template that the browser build leaves beside the
// binary (web/qm4-page.html) with the program's text put into it. A file
// that does not compile is refused as batch mode refuses it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "shell/shell.h"

namespace qm4::shell {

namespace {

// Where the template lies from the binary's folder: the build tree, then an
// install (bin/ beside share/qm4/web/).
constexpr const char* kTemplates[] = {"/web/qm4-page.html", "/../share/qm4/web/qm4-page.html"};
constexpr const char* kProgramSlot = "/*QM4-PROGRAM*/null/*QM4-PROGRAM-END*/";

std::string base64(const unsigned char* bytes, size_t size) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  for (size_t k = 0; k < size; k += 3) {
    uint32_t v = uint32_t(bytes[k]) << 16;
    if (k + 1 < size) v |= uint32_t(bytes[k + 1]) << 8;
    if (k + 2 < size) v |= bytes[k + 2];
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += k + 1 < size ? kDigits[(v >> 6) & 63] : '=';
    out += k + 2 < size ? kDigits[v & 63] : '=';
  }
  return out;
}

// The file's name as the page calls it: the last part of the path, with
// anything but letters, digits, '.', '-' and '_' made '_'.
std::string pageName(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  for (char& ch : name) {
    bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                 ch == '.' || ch == '-' || ch == '_';
    if (!plain) ch = '_';
  }
  return name.empty() ? std::string("program.qm4") : name;
}

// FILE with ".html" in place of its extension (or added when it has none).
std::string htmlPath(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (hasExtension ? path.substr(0, dot) : path) + ".html";
}

bool readWhole(const std::string& path, std::string& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

}  // namespace

int exportHtml(int argc, char** argv) {
  const bool named = argc == 3 || (argc == 5 && std::strcmp(argv[3], "-o") == 0);
  if (!named) {
    std::printf("usage: qm4 --html FILE [-o PATH]\n");
    return 2;
  }
  const std::string source = argv[2];
  const std::string target = argc == 5 ? std::string(argv[4]) : htmlPath(source);
  const std::string binaryDir = platform::executableDirectory();
  std::string templatePath = binaryDir + kTemplates[0];
  for (const char* place : kTemplates) {
    if (platform::isFile((binaryDir + place).c_str())) {
      templatePath = binaryDir + place;
      break;
    }
  }
  std::string page;
  if (!readWhole(templatePath, page)) {
    std::printf("qm4 --html: the page template %s is missing (make web builds it)\n",
                templatePath.c_str());
    return 1;
  }
  const size_t slot = page.find(kProgramSlot);
  if (slot == std::string::npos) {
    std::printf("qm4 --html: %s is not a page template\n", templatePath.c_str());
    return 1;
  }

  // The check is batch mode's compilation, with its messages.
  Context* c = new Context;
  prepare(*c, argc, argv);
  char* text = readFile(source.c_str());
  if (!text) return 1;
  compiler::Compiler check(c->session);
  check.source.name = compiler::hasSeveralLines(text) ? source : "";
  check.diag.name = source;
  const bool failed = compiler::compileText(check, text) != 0;
  std::fflush(stdout);
  if (failed) {
    std::free(text);
    return 1;
  }
  const std::string program = "/*QM4-PROGRAM*/{\"name\":\"" + pageName(source) + "\",\"base64\":\"" +
                              base64(reinterpret_cast<unsigned char*>(text), std::strlen(text)) +
                              "\"}/*QM4-PROGRAM-END*/";
  std::free(text);
  page.replace(slot, std::strlen(kProgramSlot), program);
  if (!platform::writeFileFresh(target, page, nullptr)) {
    std::printf("qm4 --html: cannot write %s\n", target.c_str());
    return 1;
  }
  std::printf("wrote %s\n", target.c_str());
  return 0;
}

}  // namespace qm4::shell

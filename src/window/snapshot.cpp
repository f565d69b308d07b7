// Pictures of a window's buffer as PNG files: the QM4_SNAPSHOT file written
// at every refresh, and the numbered files of the F12 key, whose numbering
// the F9 recordings share.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/platform.h"
#include "window/window.h"

namespace qm4::window {

namespace {

constexpr int kMaxNumberedPictures = 10000;  // qm4-0000.png to qm4-9999.png

// libpng's errors end the picture quietly: the caller says, once, what was
// not written.
[[noreturn]] void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

// Writes the PNG to an open file; false on any libpng error.
bool encode(FILE* file, const uint32_t* pixels, int32_t width, int32_t height) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  std::vector<png_byte> row(size_t(width) * 3);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t* in = pixels + size_t(y) * size_t(width);
    for (int32_t x = 0; x < width; ++x) {
      row[size_t(x) * 3] = png_byte(in[x] >> 16);
      row[size_t(x) * 3 + 1] = png_byte(in[x] >> 8);
      row[size_t(x) * 3 + 2] = png_byte(in[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool writeTo(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height) {
  return platform::writeFileFresh(
      path, [&](FILE* file, const std::string&) { return encode(file, pixels, width, height); },
      nullptr);
}

}  // namespace

bool writePng(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height) {
  if (!pixels || width <= 0 || height <= 0) return false;
  return writeTo(path, pixels, width, height);
}

// On success the caller owns the open file and must close it; path is set only then.
FILE* createNumbered(const std::string& folder, const char* extension, std::string* path) {
  for (int n = 0; n < kMaxNumberedPictures; ++n) {
    auto named = [&](const char* ext) {
      char name[32];
      std::snprintf(name, sizeof name, "qm4-%04d.%s", n, ext);
      return folder.empty() ? std::string(name) : folder + "/" + name;
    };
    // Both kinds share one sequence: if qm4-0003.gif exists, a PNG skips number 3 as well.
    const char* other = std::strcmp(extension, "png") == 0 ? "gif" : "png";
    if (platform::fileExists(named(other))) continue;
    std::string candidate = named(extension);
    // Claiming the name first keeps two files from taking the same number.
    bool taken = false;
    FILE* file = platform::createNewFile(candidate, &taken);
    if (!file) {
      if (taken) continue;
      // A failure other than a taken name ends the search instead of trying the remaining numbers.
      return nullptr;
    }
    *path = candidate;
    return file;
  }
  return nullptr;
}

std::string writeNumberedPng(const std::string& folder, const uint32_t* pixels, int32_t width,
                             int32_t height) {
  if (!pixels || width <= 0 || height <= 0) return {};
  std::string path;
  FILE* file = createNumbered(folder, "png", &path);
  if (!file) return {};
  bool ok = encode(file, pixels, width, height);
  ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    // Removing the partial file also frees its number for a later picture.
    std::remove(path.c_str());
    return {};
  }
  return path;
}

}  // namespace qm4::window

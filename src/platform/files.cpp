// Files on every host: a whole text written as a fresh file, through the
// host's writeFileFresh.
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace qm4::platform {

bool writeFileFresh(const std::string& path, std::string_view bytes, std::string* error,
                    const FreshFile& how) {
  return writeFileFresh(
      path,
      [&](std::FILE* file, const std::string&) {
        return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
      },
      error, how);
}

}  // namespace qm4::platform

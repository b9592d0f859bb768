#include "tools/fmusim/CommandLine.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "platform/CLocale.h"

namespace fmusim {

bool ParseFiniteNumber(const char* text, double& out) {
  char* end = nullptr;
  out = StringToDoubleC(text, &end);
  return end != text && *end == '\0' && std::isfinite(out);
}

std::string FileUri(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  const std::string p = ec ? path : absolute.string();
  std::string uri = "file://";
  const char* hex = "0123456789ABCDEF";
  for (unsigned char c : p) {
    const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alphanumeric || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri;
}

}  // namespace fmusim

#include "tests/fuzz/fuzz_support.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/runtime/errors.hpp"

namespace fuzz {

namespace {

const std::string& folder() {
  static const std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "talvern-fuzz-XXXXXX").string();
    if (mkdtemp(t.data()) == nullptr) std::abort();
    return t;
  }();
  return dir;
}

}  // namespace

std::vector<std::string> split(const std::uint8_t* data, size_t size, size_t n) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::string_view mark = "\n~~~\n";
  std::vector<std::string> parts;
  size_t at = 0;
  while (parts.size() + 1 < n) {
    const size_t p = all.find(mark, at);
    if (p == std::string_view::npos) break;
    parts.emplace_back(all.substr(at, p + 1 - at));
    at = p + mark.size();
  }
  parts.emplace_back(at <= all.size() ? all.substr(at) : std::string_view());
  parts.resize(n);
  return parts;
}

std::string write_file(const std::string& name, std::string_view content) {
  const std::string path = folder() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (!content.empty() && std::fwrite(content.data(), 1, content.size(), f) != content.size()) std::abort();
  if (std::fclose(f) != 0) std::abort();
  return path;
}

size_t count_lines(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += c == '\n';
  return n + (!s.empty() && s.back() != '\n');
}

void run_reading(const std::function<void()>& reading) {
  try {
    reading();
  } catch (const tal::InputError&) {
  } catch (const tal::StopRequest&) {
  }
  // A failed write cannot happen here; a noted one would be a finding.
  if (!tal::take_write_failure().empty()) std::abort();
}

}  // namespace fuzz

/*
 * Turns a fuzz input into files and runs a reading over them, aborting on a result that counts as
 * a finding. A target cuts its bytes with split, stores each part with write_file and passes
 * run_reading a closure that reads the returned paths. The files share one temporary folder, made
 * on first use, so a later input overwrites files of the same name.
 */
#include "tests/fuzz/fuzz_support.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/input/line_reader.hpp"
#include "common/runtime/errors.hpp"

namespace fuzz {

namespace {

const std::string& folder() {
  static const std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "talvern-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's in place, so t holds the final path afterwards.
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
  // Stops after n - 1 cuts, so the last part keeps any further marks.
  while (parts.size() + 1 < n) {
    const size_t p = all.find(mark, at);
    if (p == std::string_view::npos) break;
    // The line end that opens the mark stays with the part: "a\n~~~\nb" gives "a\n" and "b".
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
  // An empty view may hold a null pointer, so fwrite is skipped and the file stays empty.
  if (!content.empty() && std::fwrite(content.data(), 1, content.size(), f) != content.size()) std::abort();
  if (std::fclose(f) != 0) std::abort();
  return path;
}

size_t count_lines(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += c == '\n';
  return n + (!s.empty() && s.back() != '\n');
}

namespace {

// The check of one warning: aborts on a false one.
void check_warning(const std::string& text) {
  const std::string columns = ", columns ";
  const size_t c = text.find(columns);
  if (text.rfind("warning: file \"", 0) != 0 && text.rfind("the file \"", 0) != 0) std::abort();
  if (text.find("blanks separate the digits") == std::string::npos) return;
  if (c == std::string::npos) std::abort();
  long first = 0, last = 0;
  if (std::sscanf(text.c_str() + c + columns.size(), "%ld-%ld", &first, &last) != 2 || first < 1 || last < first)
    std::abort();
  const size_t q = text.find(" (\"", c);
  if (q == std::string::npos) std::abort();
  // The width comes from the columns, since the field may contain quotes itself: columns 3-7 take
  // 5 characters.
  const std::string field = text.substr(q + 3, static_cast<size_t>(last - first + 1));
  if (text.compare(q + 3 + field.size(), 3, "\"):") != 0) std::abort();
  const size_t d1 = field.find_first_of("0123456789"), d2 = field.find_last_of("0123456789");
  // "1 2" passes; "12 " aborts, its first blank lying after the last digit.
  if (d1 == std::string::npos || field.find(' ', d1) == std::string::npos || field.find(' ', d1) > d2) std::abort();
}

}  // namespace

void run_reading(const std::function<void()>& reading) {
  static const bool sink_set = [] {
    tal::LineReader::set_warning_sink(check_warning);
    return true;
  }();
  (void)sink_set;
  try {
    reading();
  } catch (const tal::FileError&) {
  } catch (const tal::StopRequest&) {
  }
  // A failed write cannot happen here; a noted one would be a finding.
  if (!tal::take_write_failure().empty()) std::abort();
}

}  // namespace fuzz

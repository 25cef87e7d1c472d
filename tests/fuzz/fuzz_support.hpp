#pragma once
// What the fuzz targets share: the input split into the files of a model
// run, written to a folder of the process, a report that discards its lines,
// and the run of a reading that may end as the programs' readings end (a
// failed read, a stop); any other way out is a finding.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/runtime/output_units.hpp"

namespace fuzz {

// The parts of the input between lines "~~~" (the first `n`, the missing
// ones empty).
std::vector<std::string> split(const std::uint8_t* data, size_t size, size_t n);

// Writes `content` to the file `name` in the process's folder; its path.
std::string write_file(const std::string& name, std::string_view content);

// Lines of `s` (a last line without its line end counted).
size_t count_lines(std::string_view s);

// Runs `reading`; a failed read and a stop are the expected ends. The
// readers' warnings are checked, not written: a warning of a number split
// by blanks must quote a field of its columns' width in which a blank stands
// between the first and the last digit; any other warning must name a file.
void run_reading(const std::function<void()>& reading);

}  // namespace fuzz

#pragma once
// The residual-analysis program's main routine, and its reading of the data
// sets (shared with the fuzz target).

#include <cstdint>
#include <string>

#include "common/input/line_reader.hpp"
#include "common/runtime/output_units.hpp"
#include "quelt/datasets.hpp"

namespace quelt {

// The header's counts and seed that the program rejects (a stop with the
// reason in the report); `iseed_read` is the seed as read.
void check_header(tal::OutputUnit& report, const Header& h, std::int32_t iseed_read, const std::string& rs_name);
// The header (a positive seed made negative), its echo and its check.
Header read_checked_header(tal::LineReader& rs, tal::OutputUnit& report);
// The records after the header, the echo of each table as it is read, and
// the check of the prior parameter numbers; the long lists of values are
// converted on `threads` threads. A reader that leaves the records after
// the switches of `h` unread on purpose (`rest_unread`) gets no warning of
// lines left over in OUTNAM._rs.
void read_data(tal::LineReader& ws, tal::LineReader& rs, tal::OutputUnit& report, const Header& h, Arrays& a,
               int threads = 1, bool rest_unread = false);

// Runs the program; `arg` is the first command-line argument or nullptr.
// Ends through a stop.
void run(const char* arg);

}  // namespace quelt

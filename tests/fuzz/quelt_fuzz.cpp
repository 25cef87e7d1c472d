// The residual analysis's whole reading of its data sets, and the reading of
// quelt2-plot: the input holds OUTNAM._ws, OUTNAM._rs, OUTNAM._md and
// OUTNAM.#nr, separated by lines "~~~". The header is checked and the records
// are read and echoed as the program does, and the arrays that are not read
// are allocated once both data sets are read.
//
// A run that gets past the residuals has no more residuals than lines in
// ._ws; inputs of more than 2000 lines there are left out, so that the square
// matrices, the program's to allocate after the reading, stay small.

#include <cstdint>
#include <string>

#include "common/input/line_reader.hpp"
#include "quelt/datasets.hpp"
#include "quelt/driver.hpp"
#include "quelt/report.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "tools/plot/inputs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::vector<std::string> parts = fuzz::split(data, size, 4);
  if (fuzz::count_lines(parts[0]) > 2000) return 0;
  const std::string ws_name = fuzz::write_file("case._ws", parts[0]);
  const std::string rs_name = fuzz::write_file("case._rs", parts[1]);
  const std::string md_name = fuzz::write_file("case._md", parts[2]);
  const std::string nr_name = fuzz::write_file("case.#nr", parts[3]);
  tal::NullUnit report;

  fuzz::run_reading([&] {
    tal::LineReader ws, rs;
    if (!ws.open(ws_name) || !rs.open(rs_name)) return;
    quelt::write_residual_file_name(report, ws_name);
    const quelt::Header h = quelt::read_checked_header(rs, report);
    quelt::Arrays a = quelt::begin_arrays(h);
    quelt::read_data(ws, rs, report, h, a);
    quelt::complete_arrays(h, a);
  });

  fuzz::run_reading([&] {
    tal::LineReader rs, ws, md, nr;
    if (!rs.open(rs_name) || !ws.open(ws_name) || !md.open(md_name) || !nr.open(nr_name)) return;
    const std::int64_t ndat = plot::residual_count(quelt::read_header(rs));
    plot::read_residuals(ws, ndat);
    plot::read_plot_data(md, ndat);
    plot::read_correlation(nr);
  });
  return 0;
}

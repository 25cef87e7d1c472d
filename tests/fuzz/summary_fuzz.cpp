// The summary's readers of the three reports: the input holds OUTNAM.#nr,
// OUTNAM.#be and OUTNAM.#cf, separated by lines "~~~". Each report is
// checked against the echo of the example's header counts and read as the
// summary reads a current report.

#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_support.hpp"
#include "tools/summary/reports.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  const std::vector<std::string> parts = fuzz::split(data, size, 3);
  const std::string nr_name = fuzz::write_file("case.#nr", parts[0]);
  const std::string be_name = fuzz::write_file("case.#be", parts[1]);
  const std::string cf_name = fuzz::write_file("case.#cf", parts[2]);

  // The example's counts: 5 parameters, 34 observations (4 not heads), 2
  // prior equations, 7 intervals.
  quelt::Header q;
  q.NPAR = 5, q.NOBS = 34, q.NH = 30, q.NQT = 4, q.NPRI = 2, q.NPRF = 2, q.NSETS = 200, q.ISEED = 7;
  vinta::Header v;
  v.NPAR = 5, v.NOBS = 34, v.NQT = 4, v.NPRI = 2, v.NPRF = 2, v.VARC = 0.52419, v.CFR = 0;
  vinta::IntervalHeader vi;
  vi.NOINT = 7, vi.NHI = 3, vi.NQI = 2, vi.NPI = 2, vi.ITYP = 1, vi.IDIF = 0;
  drumel::Header d;
  d.NPAR = 5, d.NOBS = 34, d.NQT = 4, d.NPRI = 2, d.NPRF = 2, d.VARC = 0.52419, d.EC = 0.195f, d.ITRANS = 1;
  drumel::IntervalHeader di;
  di.NOINT = 7, di.NHI = 3, di.NQI = 2, di.NPI = 2, di.ITYP = 1, di.IDIF = 0;

  fuzz::run_reading([&] {
    const summary::ReportLines nr(nr_name);
    summary::stale_reason(nr, summary::residual_echo(q));
    summary::read_residual_report(nr);
  });
  fuzz::run_reading([&] {
    const summary::ReportLines be(be_name);
    summary::stale_reason(be, summary::nonlinearity_echo(v, 10, &vi));
    summary::read_nonlinearity_report(be, vi.NOINT);
  });
  fuzz::run_reading([&] {
    const summary::ReportLines cf(cf_name);
    summary::stale_reason(cf, summary::correction_echo(d, di));
    summary::read_correction_report(cf);
  });
  return 0;
}

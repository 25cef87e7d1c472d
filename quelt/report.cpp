/*
 * Turns the results of the run into text by pairing the fixed layouts below with values from
 * Header, Arrays, Statistics and Correlation, and handing tables to the shared printers with the
 * thread count for this kernel. The functions compute almost nothing and keep no results, so the
 * arrays must be final when a block is written, and the caller's order of calls is the order of
 * the text. Two sets of names run through the tables: DID belongs to values in reading order, DID1
 * to values in ranked order.
 */
#include "quelt/report.hpp"

#include "quelt/hat_columns.hpp"

#include "common/report/format.hpp"
#include "common/report/matrix_printers.hpp"
#include "common/report/printers.hpp"
#include "common/runtime/ordered_output.hpp"
#include "common/runtime/threads.hpp"
#include "quelt/kernel.hpp"

namespace quelt {

namespace {

using tal::Layout;
using tal::write;

// The layouts follow Fortran FORMAT rules, so the values passed to write must match the
// descriptors in order and kind. The raw strings need the L delimiter because text such as (%)"
// would end a plain raw string. Adjacent literals join into one layout, so the comma at the end of
// a piece separates it from the next.
const Layout kReadFrom(R"L(1X,"WEIGHTED RESIDUALS WILL BE READ FROM FILE ",A)L");
const Layout kHeaderBlock(R"L(/,/,)L"
                          R"L(" NUMBER OF ESTIMATED PARAMETERS.............. ",I6,/,)L"
                          R"L(" NUMBER OF OBSERVATIONS ..................... ",I6,/,)L"
                          R"L(" NUMBER OF HEADS ............................ ",I6,/,)L"
                          R"L(" NUMBER OF OBSERVATIONS OTHER THAN HEADS .... ",I6,/,)L"
                          R"L(" NUMBER OF PRIOR EQUATIONS................... ",I6,/,)L"
                          R"L(" NUMBER OF PRIOR WITH FULL WEIGHT MATRIX..... ",I6,/,)L"
                          R"L(" NUMBER OF SETS OF RANDOM DEVIATES .......... ",I6,/,)L"
                          R"L(" NUMBER FOR RANDOM NUMBER GENERATOR ......... ",I11,/,)L"
                          R"L(" CALCULATED ERROR VARIANCE .................. ",G13.6,/,)L"
                          R"L(" THEORETICAL ERROR VARIANCE ................. ",G13.6,/,)L"
                          R"L(" PRINT (I-R) MATRIX.......................... ",I6,/,)L"
                          R"L(" PRINT SIMULATED RESIDUALS................... ",I6,/,)L"
                          R"L(" READ MEAN TRUE ERRORS....................... ",I6,/,)L"
                          R"L(" READ OBSERVATION ERROR COVARIANCE MATRIX.... ",I6,/)L");
const Layout kCovarianceHeading(R"L(/," COVARIANCE MATRIX FOR ESTIMATED PARAMETERS")L");
const Layout kWeightsHeading(R"L(/,14X,"RELIABILITY WEIGHTS FOR SAMPLE INFORMATION",/,)L"
                             R"L(2X,2(6X,"OBSERVATION",15X),/,)L"
                             R"L(2X,2("OBS#",5X,"NAME",7X,"W**.5",7X))L");
const Layout kSensitivitiesHeading(R"L(/,1X,"SENSITIVITIES FOR OPTIMUM PARAMETERS")L");
// Takes four values: the last one fills the bound printed after "SHOULD BE <<".
const Layout kStatisticsBlock(R"L(/,"MEAN WEIGHTED RESIDUAL (EM) --------- = ",G11.5,/,)L"
                              R"L("SLOPE OF WEIGHTED RESIDUAL PLOT (SLP) = ",G11.5,/,)L"
                              R"L("INTRINSIC NONLINEARITY MEASURE (QINT) = ",G11.5," (SHOULD BE <<",G11.5,")")L");
const Layout kOrderedHeading(R"L(/,9X,"ORDERED, WEIGHTED RESIDUALS",/,10X,"OBSERVATION",/,)L"
                             R"L(4X,"NO.",6X,"NAME",12X,"E",9X,"FRQ. (%)")L");
const Layout kSetNumber(R"L(/,1X,"DATA GENERATED FROM RANDOM NUMBER SET NO. ",I3)L");
const Layout kSimulatedHeading(R"L(/,20X,"SIMULATED WEIGHTED RESIDUALS",/,)L"
                               R"L(2X,2(6X,"OBSERVATION",15X),/,)L"
                               R"L(2X,2(1X,"NO.",5X,"NAME",10X,"G",8X))L");
const Layout kOrderedSetHeading(R"L(/,9X,"ORDERED, SIMULATED WEIGHTED RESIDUALS",/,10X,"OBSERVATION",/,)L"
                                R"L(4X,"NO.",6X,"NAME",12X,"D",9X,"FRQ. (%)")L");
const Layout kMeanHeading(R"L(/,9X,"MEAN ORDERED, SIMULATED WEIGHTED RESIDUALS",/,10X,"OBSERVATION",/,)L"
                          R"L(4X,"NO.",6X,"NAME",12X,"D",9X,"FRQ. (%)")L");
const Layout kDeviationHeading(R"L(/,9X,"STD. DVS. OF ORDERED, SIMULATED WEIGHTED RESIDUALS",/,10X,"OBSERVATION",/,)L"
                               R"L(4X,"NO.",6X,"NAME",12X,"D",9X,"FRQ. (%)")L");
const Layout kCorrelationBlock(R"L(/,"CORRELATION (CED) --------------- = ",G11.5,/,)L"
                               R"L("PROBABILITY OF CORRELATION (PROB) = ",G11.5,/,)L"
                               R"L("99% CONFIDENCE LIMIT (CL99) ----- = ",G11.5,/,)L"
                               R"L("95% CONFIDENCE LIMIT (CL95) ----- = ",G11.5,/,)L"
                               R"L("90% CONFIDENCE LIMIT (CL90) ----- = ",G11.5)L");
const Layout kIdentityMinusHatHeading(R"L(/,23X,"IDENTITY MINUS HAT MATRIX",/,3X,"OBSERVATION NAME",15X,"I-R")L");
// Doubled quotes inside a quoted item print one quote, so the column names come out quoted. Each
// of the first six names takes 2 + 17 = 19 characters, the width of 4X,G15.5 in kPlotLine, which
// keeps the headings over their numbers.
const Layout kPlotHeading(R"L(2X,"""ORD.WEIGHT.RES.""",2X,"""ORD.SIM.WT.RES.""",2X,"""STDVS.O.S.W.RS.""",)L"
                          R"L(2X,"""2*STDV.O.S.W.R.""",2X,"""FREQUENCY/PROB.""",2X,"""PROB.PLOT.POSI.""",)L"
                          R"L(2X,"""OBSERVATION""",3X,"""PLOT-SYMBOL""")L");
const Layout kPlotLine(R"L(6(4X,G15.5),2X,A12,2X,I6)L");
// Nine significant digits are enough to tell any two single-precision values apart.
const Layout kCorrelationLine(R"L(G17.9)L");

}  // namespace

// The layout is built on the first call and lives until the program ends, so callers may keep the
// reference.
const tal::Layout& title_layout() {
  static const Layout title(R"L(36X,"QUELT2-2k",/,/,)L"
                            R"L(22X,"TALVERN-2000 POST-PROCESSING PROGRAM",/,)L"
                            R"L(15X,"TO PERFORM ANALYSIS OF NON-LINEARITY AND RESIDUALS",/,)L"
                            R"L(28X,"Version ",A,/)L");
  return title;
}

void write_residual_file_name(tal::OutputUnit& report, const std::string& name) {
  write(report, kReadFrom, {std::string_view(name)});
}

void write_header(tal::OutputUnit& report, const Header& h) {
  // Fourteen values for fourteen labels; a new entry has to go at the same place in kHeaderBlock
  // and in this list.
  write(report, kHeaderBlock,
        {h.NPAR, h.NOBS, h.NH, h.NQT, h.NPRI, h.NPRF, h.NSETS, h.ISEED, h.VARC, h.VART, h.KPRIR, h.KPRSIM, h.KRDET,
         h.KRDCV});
}

void write_covariance(tal::OutputUnit& report, const Arrays& a) {
  write(report, kCovarianceHeading, {});
  tal::UPARPM(report, a.COV, a.npar, 8, a.PARNAM, a.npar, tal::run_threads(kKernel));
}

void write_head_weights(tal::OutputUnit& report, const Arrays& a) {
  write(report, kWeightsHeading, {});
  tal::PRTOTA(report, a.W, a.DID, a.nh, tal::run_threads(kKernel));
}

void write_full_weights(tal::OutputUnit& report, const Arrays& a) {
  // Without such observations the whole block is left out, its heading included.
  if (a.nqt <= 0) return;
  tal::write_list(report, {});
  tal::write_list(report, {" OBSERVATIONS WITH A FULL WEIGHT MATRIX:"});
  tal::PRTOT(report, a.WQ, a.nqt, a.nqt, a.nqt, tal::run_threads(kKernel));
}

void write_sensitivities(tal::OutputUnit& report, const Arrays& a) {
  write(report, kSensitivitiesHeading, {});
  tal::PRTOTX(report, a.X, a.npar, a.nobs, a.npar, a.DID, a.PARNAM, tal::run_threads(kKernel));
}

void write_statistics(tal::OutputUnit& report, const Statistics& s) {
  // The order is that of the layout, not of the struct, where SSQ comes second.
  write(report, kStatisticsBlock, {s.EM, s.SLP, s.QINT, s.SSQ});
}

void write_ordered_residuals(tal::OutputUnit& report, const Arrays& a) {
  write(report, kOrderedHeading, {});
  tal::PRTOTD2(report, a.DID1, a.E, a.FRQ, a.ndat, tal::run_threads(kKernel));
}

void write_simulated_set(tal::OutputUnit& report, std::int32_t kset, const Arrays& a, std::span<const float> d) {
  write(report, kSetNumber, {kset});
  write(report, kSimulatedHeading, {});
  tal::PRTOTA(report, d, a.DID, a.ndat, tal::run_threads(kKernel));
}

// `d` must already be sorted. Only the values were moved by the sort, so the names and frequencies
// beside them are those of the ranks in DID1 and FRQ, the same for every set.
void write_ordered_set(tal::OutputUnit& report, const Arrays& a, std::span<const float> d) {
  write(report, kOrderedSetHeading, {});
  tal::PRTOTD2(report, a.DID1, d, a.FRQ, a.ndat, tal::run_threads(kKernel));
}

// Call this after set_moments: until then DM and DV hold sums over the sets. With a single set DV
// is NaN for every rank.
void write_moments(tal::OutputUnit& report, const Arrays& a) {
  write(report, kMeanHeading, {});
  tal::PRTOTD2(report, a.DID1, a.DM, a.FRQ, a.ndat, tal::run_threads(kKernel));
  write(report, kDeviationHeading, {});
  tal::PRTOTD2(report, a.DID1, a.DV, a.FRQ, a.ndat, tal::run_threads(kKernel));
}

// CED and the limits are square roots, while CE stays squared. A limit is taken at the truncated
// position n times the level in the ascending CE: for 100 sets, 99 for CL99 but 94 for CL95 and 89
// for CL90, since 0.95f and 0.90f lie just below their decimal values. It is NaN when that
// position is 0, as with one set.
void write_correlation(tal::OutputUnit& report, const Correlation& c) {
  write(report, kCorrelationBlock, {c.CED, c.PROB, c.CL99, c.CL95, c.CL90});
}

void write_identity_minus_hat(tal::OutputUnit& report, const Arrays& a, const HatColumns* hat) {
  write(report, kIdentityMinusHatHeading, {});
  if (hat == nullptr) {
    tal::URESPM(report, a.R, a.ndat, 8, a.DID, a.ndat, tal::run_threads(kKernel));
    return;
  }
  // R is not read on this path: each column is formed on request straight into the printer's
  // buffer, so the full ndat x ndat matrix need not exist. The request is for one column starting
  // at k.
  tal::URESPM_FORMED(
      report, [&](size_t k, std::span<float> column) { hat->columns(k, 1, true, column.data(), column.size()); },
      a.ndat, 8, a.DID, tal::run_threads(kKernel));
}

void write_correlations(tal::OutputUnit& ce, const Correlation& c) {
  // Each line goes to `out`, the unit handed in, not to `ce`, so that lines formatted by several
  // threads can still appear in ascending order of CE.
  tal::write_items_in_order(ce, tal::run_threads(kKernel), c.CE.size(), 18,
                            [&](size_t k, tal::OutputUnit& out) { write(out, kCorrelationLine, {c.CE[k]}); });
}

void write_plot_data(tal::OutputUnit& plot, const Arrays& a) {
  write(plot, kPlotHeading, {});
  // The heading stands even when there are no rows. This test must come before the cast, which
  // would turn a negative count into a huge one.
  if (a.ndat <= 0) return;
  const size_t n = static_cast<size_t>(a.ndat);
  // A row of kPlotLine is 6 x 19 + 2 + 12 + 2 + 6 = 136 characters wide. All its values share the
  // rank i, so E, DM, DV and DID1 must be in ranked order.
  tal::write_items_in_order(plot, tal::run_threads(kKernel), n, 136, [&](size_t i, tal::OutputUnit& out) {
    const float twice = static_cast<float>(2.0 * a.DV[i]);
    write(out, kPlotLine,
          {a.E[i], a.DM[i], a.DV[i], twice, a.FRQ[i], a.BUFF2[i], std::string_view(a.DID1[i]), a.ISYM1[i]});
  });
}

}  // namespace quelt

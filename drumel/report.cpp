/*
 * Prints the blocks of the correction-factor report as fixed text with values filled in. The text
 * sits in constant Layout objects written as Fortran-style format items, and a writer hands one of
 * them to tal::write with a list of values in the order of its items. Tables of weights,
 * sensitivities and moments go on to the shared tal printers, which take the names of their rows
 * from the data set. Nothing is remembered between calls, so the report's order is the order in
 * which the caller calls the writers.
 */
#include "drumel/report.hpp"

#include <string>
#include <vector>

#include "common/report/format.hpp"
#include "common/report/printers.hpp"

namespace drumel {

namespace {

using tal::Layout;
using tal::write;

// The adjacent raw strings join into one format, so a comma must stay at the end of each piece but
// the last. Its ten value items, the A after EC among them, have to match the list in write_header
// in number, order and kind.
const Layout kHeaderBlock(R"L(" NUMBER OF ESTIMATED PARAMETERS...................:",I5,/,)L"
                          R"L(" NUMBER OF HEAD OBSERVATIONS......................:",I5,/,)L"
                          R"L(" NUMBER OF ALL OTHER OBSERVATIONS.................:",I5,/,)L"
                          R"L(" TOTAL NUMBER OF OBSERVATIONS.....................:",I5,/,/,)L"
                          R"L(" NUMBER OF PRIOR-INFORMATION EQUATIONS............:",I5,/,)L"
                          R"L(" NUMBER OF PRIOR INFORMATION W/ FULL WEIGHT MATRIX:",I5,/,)L"
                          R"L(" CALCULATED ERROR VARIANCE........................:",G12.5,/,/,)L"
                          R"L(" EFFECTIVE CORRELATION (EC).......................:",G12.5,A,/,/,)L"
                          R"L(" TRANSFORM WITH OBS. COV. MATRIX? (YES,NO)=(1,0)..:",I5,/)L");
// The 2(...) group repeats its column titles, so one heading line covers two entries side by side.
const Layout kWeightsHeading(
    R"L(/,11X,"SQUARE-ROOT OF WEIGHTS FOR SAMPLE INFORMATION",/,4X,2("NO. OBSERVATION",6X,"W",10X))L");
const Layout kFullWeightsHeading(R"L(/," OBSERVATIONS WITH A FULL WEIGHT MATRIX:")L");
const Layout kSensitivitiesHeading(R"L(/," SENSITIVITIES FOR OPTIMUM PARAMETERS")L");
// I3 takes the 1-based number of the prior equation and G10.3 its entry of WP.
const Layout kPriorHeading(R"L(/," MULTIPLE PRIOR NUMBER",I3,", SQUARE-ROOT OF WEIGHT=",G10.3)L");
const Layout kFullPriorHeading(R"L(/," PRIOR INFORMATION WITH FULL WEIGHT MATRIX")L");
const Layout kParametersInvolved(R"L(3X,"PARAMETERS INVOLVED:")L");
// Two names a line; the second in the 13 columns of the G item, right-justified.
const Layout kParameterPairs(R"L(5X,A,2X,1P,G13.6)L");
const Layout kFullPriorWeightsHeading(R"L(/,"   SQUARE-ROOT OF FULL WEIGHT MATRIX:")L");
const Layout kIntervalWeightsHeading(
    R"L(/,11X,"SQUARE-ROOT OF WEIGHTS FOR INTERVALS",/,4X,2("NO.   INTERVAL ",6X,"W",10X))L");
// Leading slashes end empty lines, so three of them leave three blank lines above the heading.
const Layout kRegionHeading(R"L(/,/,/," ****** CORRECTION FACTOR COMPUTED FOR CONFIDENCE REGION")L");
const Layout kRegionExact(R"L(/,/,)L"
                          R"L(" CORRECTION FACTOR FOR N-P (A) ---- = ",G11.5,/,)L"
                          R"L(" SCALING FACTOR (B) --------------- = ",G11.5,/,)L"
                          R"L(" EFFECTIVE CORRELATION (C) -------- = ",G11.5,/,)L"
                          R"L(" (N-P)/(N-A*P) VALUE (FAC) -------- = ",G11.5,/,)L"
                          R"L(" CORRECTION FACTOR (CR) ----------- = ",G11.5)L");
// Printed by write_region_bounds from DFB, FACB and CRB, in that order; the exact factors have
// their own layout above.
const Layout kRegionBounds(R"L(/,/,)L"
                           R"L(" APPROXIMATE N-A*P VALUE (DFB) ---- = ",G11.5,/,)L"
                           R"L(" APPROX. (N-P)/(N-A*P) VALUE (FACB) = ",G11.5,/,)L"
                           R"L(" APPROXIMATE BOUND FOR CR (CRB) --- = ",G11.5)L");
const Layout kIntervalSectionHeading(R"L(/,/,/," ****** CORRECTION FACTORS COMPUTED FOR ",A," INTERVALS")L");
const Layout kIntervalCounts(R"L(/,/,)L"
                             R"L(" TOTAL NUMBER OF INTERVALS (NOINT)......................:",I5,/,)L"
                             R"L(" NUMBER OF INTERVALS FOR HEAD (NHI).....................:",I5,/,)L"
                             R"L(" NUMBER OF INTERVALS FOR HEAD DEPENDENT FLOWS (NQI).....:",I5,/,)L"
                             R"L(" NUMBER OF INTERVALS FOR PARAMETERS (NPI)...............:",I5,/,)L"
                             R"L(" INTERVAL TYPE (1=CONFIDENCE,2=PREDICTION)..............:",I5,/,)L"
                             R"L(" HEAD AND FLOW INTERVALS ON DIFFERENCES (0,1)=(NO,YES)..:",I5)L");
const Layout kIntervalHeading(R"L(/,/,"** ",A," INTERVAL NO. ",I3,", FOR ",A)L");
const Layout kDiagonalMoment(R"L(/," TRUE DIAGONAL PREDICTION SECOND MOMENT (VP) = ",G11.5)L");
const Layout kOffDiagonalHeading(R"L(/,14X," TRUE OFF-DIAGONAL PREDICTION SECOND MOMENTS",/,3(3X,"NO.",10X,"CP",6X))L");
// The confidence and prediction forms take the same values in the same order, so that one value
// list serves both. An item added to one must be added to the other.
const Layout kConfidenceExact(R"L(/," CORRECTION FACTOR XI FOR C. I. ------ = ",G11.5,/,)L"
                              R"L(" CORRECTION FACTOR (CC) -------------- = ",G11.5)L");
const Layout kPredictionExact(R"L(/," CORRECTION FACTOR XI FOR P. I. ------ = ",G11.5,/,)L"
                              R"L(" CORRECTION FACTOR (CP) -------------- = ",G11.5)L");
const Layout kConfidenceBounds(R"L(/," ESTIMATED VARIANCE OF PREDICTION (VE) = ",G11.5,/,)L"
                               R"L(" BOUND FOR XI USING POS. VALUES (XIPB) = ",G11.5,/,)L"
                               R"L(" BOUND FOR XI USING NEG. VALUES (XINB) = ",G11.5,/,)L"
                               R"L(" APPROXIMATE BOUND FOR CC (CCB) ------ = ",G11.5)L");
const Layout kPredictionBounds(R"L(/," ESTIMATED VARIANCE OF PREDICTION (VE) = ",G11.5,/,)L"
                               R"L(" BOUND FOR XI USING POS. VALUES (XIPB) = ",G11.5,/,)L"
                               R"L(" BOUND FOR XI USING NEG. VALUES (XINB) = ",G11.5,/,)L"
                               R"L(" APPROXIMATE BOUND FOR CP (CPB) ------ = ",G11.5)L");

// Only ITYP 2 gives PREDICTION; any other value, not just 1, falls to CONFIDENCE. The result is a
// string literal, so views made from it stay valid for the whole run.
const char* interval_kind(const DataSet& s) { return s.ih.ITYP == 2 ? "PREDICTION" : "CONFIDENCE"; }

}  // namespace

const tal::Layout& title_layout() {
  // Built at the first call and kept until the program ends, so the returned reference stays good
  // and does not depend on the order in which source files set up their globals.
  static const Layout title(
      R"L(35X,"DRUMEL-2k",/,/,)L"
      R"L(16X,"TALVERN-2000 POST-PROCESSING PROGRAM TO CALCULATE",/,)L"
      R"L(1X,"CORRECTION FACTORS FOR CONFIDENCE REGION AND CONFIDENCE AND PREDICTION INTERVALS",/,)L"
      R"L(29X,"Version ",A,/)L");
  return title;
}

void write_header(tal::OutputUnit& report, const Header& h, int nh, std::string_view ec_note) {
  // The note follows EC on the same line, so an empty one simply adds no text there.
  write(report, kHeaderBlock,
        {h.NPAR, static_cast<std::int32_t>(nh), h.NQT, h.NOBS, h.NPRI, h.NPRF, h.VARC, h.EC, ec_note, h.ITRANS});
}

void write_weights_heading(tal::OutputUnit& report) { write(report, kWeightsHeading, {}); }

void write_head_weights(tal::OutputUnit& report, const DataSet& s) {
  // With no head observations the label is left out too, not just the table.
  if (s.nh < 1) return;
  tal::write_list(report, {" HEADS:"});
  tal::PRTOTB12(report, s.WH, s.OBSNAM, s.nh);
}

void write_full_weights(tal::OutputUnit& report, const DataSet& s) {
  if (s.nqt < 1) return;
  write(report, kFullWeightsHeading, {});
  // The full matrix is nqt by nqt. Its observations follow the heads in OBSNAM, which is why nh is
  // passed along with the names.
  tal::PRTOTD(report, s.WQ, s.nqt, s.nqt, s.nqt, s.OBSNAM, s.nh);
}

void write_sensitivities(tal::OutputUnit& report, const DataSet& s) {
  write(report, kSensitivitiesHeading, {});
  // Covers the first nobs rows of X only; the rows of prior equations come after them and are
  // printed one by one by write_prior.
  tal::PRTOTX(report, s.X, s.npar, s.nobs, s.npar, s.OBSNAM, s.PARNAM);
}

// Here i counts from 0 and must be below the number of prior equations, while the heading shows i
// + 1.
void write_prior(tal::OutputUnit& report, const DataSet& s, int i) {
  write(report, kPriorHeading, {static_cast<std::int32_t>(i + 1), s.WP[static_cast<size_t>(i)]});
  const size_t npar = extent(s.npar);
  // X holds npar values per row, with the prior rows after the nobs observation rows. For npar =
  // 3, nobs = 10 and i = 2, the row starts at (10 + 2) * 3 = 36 and covers elements 36 to 38.
  tal::PRTOTB10(report, std::span<const float>(s.X).subspan((static_cast<size_t>(s.nobs) + i) * npar, npar), s.PARNAM,
                s.npar);
}

void write_prior_parameters(tal::OutputUnit& report, const DataSet& s) {
  write(report, kFullPriorHeading, {});
  write(report, kParametersInvolved, {});
  std::vector<tal::Value> names;
  // NIPR holds 1-based parameter numbers: 3 picks PARNAM[2]. An entry of 0 would turn into a huge
  // index, so entries must lie between 1 and the number of names.
  for (std::int32_t k : s.NIPR) names.emplace_back(std::string_view(s.PARNAM[static_cast<size_t>(k - 1)]));
  // The layout has room for two names and is used again while names remain, so three names take
  // two lines.
  write(report, kParameterPairs, names);
}

void write_prior_weights(tal::OutputUnit& report, const DataSet& s) {
  write(report, kFullPriorWeightsHeading, {});
  // NIPR ties the rows and columns of WTP to parameters, since the matrix covers just the nprf
  // listed ones and not all of PARNAM.
  tal::PRTOTP(report, s.WTP, s.nprf, s.nprf, s.nprf, s.PARNAM, s.NIPR);
}

void write_interval_weights(tal::OutputUnit& report, const DataSet& s) {
  write(report, kIntervalWeightsHeading, {});
  tal::PRTOTB12(report, s.WG, s.GNAM, s.noint);
}

void write_interval_sensitivities(tal::OutputUnit& report, const DataSet& s) {
  write(report, kSensitivitiesHeading, {});
  // Same heading and printer as write_sensitivities, with the intervals and their names in place
  // of the observations.
  tal::PRTOTX(report, s.Z, s.npar, s.noint, s.npar, s.GNAM, s.PARNAM);
}

void write_region_heading(tal::OutputUnit& report) { write(report, kRegionHeading, {}); }

void write_region_exact(tal::OutputUnit& report, const RegionFactors& f) {
  write(report, kRegionExact, {f.A, f.B, f.C, f.FAC, f.CR});
}

void write_region_bounds(tal::OutputUnit& report, const RegionFactors& f) {
  write(report, kRegionBounds, {f.DFB, f.FACB, f.CRB});
}

// Prints the weights and sensitivities of the intervals itself, so a caller that also calls those
// two writers gets the tables twice.
void write_interval_section(tal::OutputUnit& report, const DataSet& s) {
  write(report, kIntervalSectionHeading, {std::string_view(interval_kind(s))});
  write(report, kIntervalCounts, {s.ih.NOINT, s.ih.NHI, s.ih.NQI, s.ih.NPI, s.ih.ITYP, s.ih.IDIF});
  write_interval_weights(report, s);
  write_interval_sensitivities(report, s);
}

// Unlike i in write_prior, j counts from 1: it is printed as it stands and lowered by one for the
// name, so j = 1 shows GNAM[0]. A j of 0 would index out of range.
void write_interval_heading(tal::OutputUnit& report, const DataSet& s, int j) {
  write(report, kIntervalHeading,
        {std::string_view(interval_kind(s)), static_cast<std::int32_t>(j),
         std::string_view(s.GNAM[static_cast<size_t>(j - 1)])});
}

// CP needs at least nobs values in the order of OBSNAM, heads first, because the names are matched
// by position.
void write_prediction_moments(tal::OutputUnit& report, const DataSet& s, float VP, std::span<const float> CP) {
  write(report, kDiagonalMoment, {VP});
  write(report, kOffDiagonalHeading, {});
  tal::PRTOTB12(report, CP, s.OBSNAM, s.nobs);
}

void write_interval_exact(tal::OutputUnit& report, const IntervalFactors& f) {
  // The wording follows f.prediction, whereas the interval's heading follows ITYP in the data set.
  // The caller must keep the two in agreement, or a block headed CONFIDENCE would show prediction
  // labels.
  write(report, f.prediction ? kPredictionExact : kConfidenceExact, {f.XI, f.CORR});
}

void write_interval_bounds(tal::OutputUnit& report, const IntervalFactors& f) {
  // BOUND is labelled CCB or CPB by the same flag; the other three labels are alike in both
  // layouts.
  write(report, f.prediction ? kPredictionBounds : kConfidenceBounds, {f.VE, f.XIPB, f.XINB, f.BOUND});
}

}  // namespace drumel

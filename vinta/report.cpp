/*
 * Formats the blocks of the report and sends them to the output unit the caller passes, keeping no
 * state between calls. Fixed headings and one-line entries are Fortran-style layouts built once as
 * constants, and a function fills one with a braced list of values and then, for a table, hands
 * the array, its names and its sizes to a shared printer. The order of the blocks is the order of
 * the calls, so the caller decides it. Several headings have a function of their own and must be
 * written before the table or entries they introduce.
 */
#include "vinta/report.hpp"

#include <span>

#include "common/report/format.hpp"
#include "common/report/printers.hpp"

namespace vinta {

namespace {

using tal::Layout;
using tal::write;

// The adjacent literals are joined into one format, so each piece but the last must end with a
// comma. A slash ends a line and two in a row leave one empty line between entries. The values
// fill the edit descriptors from left to right: seven integers for the I5 fields, then two reals
// for G12.5.
const Layout kCounts(R"L(" NUMBER OF ESTIMATED PARAMETERS...................:",I5,/,)L"
                     R"L(" NUMBER OF HEAD OBSERVATIONS......................:",I5,/,)L"
                     R"L(" NUMBER OF ALL OTHER OBSERVATIONS.................:",I5,/,)L"
                     R"L(" TOTAL NUMBER OF OBSERVATIONS.....................:",I5,/,/,)L"
                     R"L(" NUMBER OF PRIOR-INFORMATION EQUATIONS............:",I5,/,)L"
                     R"L(" NUMBER OF PRIOR INFORMATION W/ FULL WEIGHT MATRIX:",I5,/,)L"
                     R"L(" NUMBER OF DATA SETS USED FOR BEALES MEASURE......:",I5,/,/,)L"
                     R"L(" CALCULATED ERROR VARIANCE........................:",G12.5,/,/,)L"
                     R"L(" CORRECTION FACTOR FOR CONFIDENCE REGION..........:",G12.5)L");
// The group with the repeat count 2 is printed twice on one line, over a table of two columns side
// by side. Its width has to match the printer's column: 8+10+4+8 = 30 characters here, as in the
// other PRTOTB10 heading, and 15+5+4+8 = 32 in the headings over PRTOTB12 tables. When a label
// changes its length, the spacing beside it must change by as much.
const Layout kOptimumParameters(R"L(/,23X,"OPTIMUM PARAMETERS",/,4X,2("NO. NAME",10X,"BOPT",8X))L");
const Layout kOptimumValues(
    R"L(/,6X,"DEPENDENT VARIABLES COMPUTED WITH OPTIMUM PARAMETERS",/,4X,2("NO. OBSERVATION",5X,"FOPT",8X))L");
const Layout kObservedValues(
    R"L(/,11X,"OBSERVED VALUES OF THE DEPENDENT VARIABLES",/,4X,2("NO. OBSERVATION",5X,"FOBS",8X))L");
const Layout kHeadWeights(
    R"L(/,11X,"RELIABILITY WEIGHTS FOR SAMPLE INFORMATION",/,4X,2("NO. OBSERVATION",6X,"W",10X))L");
const Layout kFullWeights(R"L(/," OBSERVATIONS WITH A FULL WEIGHT MATRIX:")L");
const Layout kSensitivities(R"L(/," SENSITIVITIES FOR OPTIMUM PARAMETERS")L");
const Layout kPriorEquation(R"L(/," MULTIPLE PRIOR NUMBER",I3," ESTIMATE(LOG IF LN>0)=",G10.3,", WEIGHT=",G10.3)L");
const Layout kFullWeightPrior(R"L(/," PRIOR INFORMATION WITH FULL WEIGHT MATRIX")L");
const Layout kPriorParameters(R"L(3X,"PARAMETERS INVOLVED AND PRIOR VALUES:")L");
// The scale factor 1P puts one digit before the point when G falls back to exponent form:
// 0.0000123456 comes out as 1.234560E-05, not 0.123456E-04. Values that G prints without an
// exponent are not changed by it.
const Layout kPriorParameter(R"L(5X,A,2X,1P,G13.6)L");
const Layout kPriorWeights(R"L(/,"   FULL WEIGHT MATRIX:")L");
const Layout kLogFlagsHeading(R"L(/,9X,"PARAMETER",/,3X,"NO.",5X,"NAME",7X,"LN")L");
const Layout kLogFlag(R"L(1X,I5,3X,A,3X,I2)L");
const Layout kSampleParameters(R"L(/,21X,"PARAMETERS FOR SAMPLE NO.",I4,/,4X,2("NO. NAME",12X,"B",9X))L");
const Layout kSampleValues(
    R"L(/,9X,"DEPENDENT VARIABLES COMPUTED FOR SAMPLE NO.",I4,/,4X,2("NO. OBSERVATION",6X,"FC",9X))L");
const Layout kRegionResults(R"L(/,/," TOTAL NONLINEARITY (BNT).......... = ",G11.5,/,)L"
                            R"L(" INTRINSIC NONLINEARITY (BNI)...... = ",G11.5,/,/)L");
// Two strings separated by a comma without a slash continue the same line, so the long sentences
// are split in the source only.
const Layout kRegionSamplesEnd(
    R"L(" END OF VINTA2.DAT",/,)L"
    R"L("  TALVERN-2000 SOLUTION MUST NOT"," HAVE CONVERGED FOR NEXT SET OF PARAMETER VALUES.",/,)L"
    R"L(" CHECK PARAMETER VALUES; NEGATIVE VALUES CAN BE MADE TO"," STAY POSITIVE BY ESTIMATING THE LOG TRANSFORM")L");
const Layout kIntervalHeading(R"L(/,/,/," ****** NONLINEARITY MEASURES FOR ",A," INTERVALS")L");
const Layout kIntervalCounts(R"L(/,/," TOTAL NUMBER OF INTERVALS (NOINT)......................:",I5,/,)L"
                             R"L(" NUMBER OF INTERVALS FOR HEAD (NHI).....................:",I5,/,)L"
                             R"L(" NUMBER OF INTERVALS FOR HEAD DEPENDENT FLOWS (NQI).....:",I5,/,)L"
                             R"L(" NUMBER OF INTERVALS FOR PARAMETERS (NPI)...............:",I5,/,)L"
                             R"L(" INTERVAL TYPE (1=CONFIDENCE,2=PREDICTION)..............:",I5,/,)L"
                             R"L(" HEAD AND FLOW INTERVALS ON DIFFERENCES (0,1)=(NO,YES)..:",I5)L");
const Layout kIntervalValues(
    R"L(/,6X,"INTERVAL VARIABLES COMPUTED WITH OPTIMUM PARAMETERS",/,4X,2("NO.  INTERVAL  ",5X,"GOPT",8X))L");
const Layout kIntervalWeights(
    R"L(/,11X,"RELIABILITY WEIGHTS FOR INTERVAL SAMPLE",/,4X,2("NO.   INTERVAL ",6X,"W",10X))L");
const Layout kTextAfterEmptyLine(R"L(/,A)L");
const Layout kIntervalNumber(R"L(/,/,A,I3)L");
const Layout kPredictedValue(R"L(/,/,A,1X,G11.5)L");
const Layout kMeasureBMI(R"L(/,16X,"COMBINED INTRINSIC NONLINEARITY",/,4X,2("  INTERVAL NO. ",5X," BMI",8X))L");
const Layout kMeasureBMF0(
    R"L(/,6X,"COMBINED INTRINSIC NONLINEARITY AS IF F WERE LINEAR ",/,4X,2("  INTERVAL NO. ",5X,"BMF0",8X))L");
const Layout kMeasureBMG0(
    R"L(/,6X,"COMBINED INTRINSIC NONLINEARITY AS IF G WERE LINEAR ",/,4X,2("  INTERVAL NO. ",5X,"BMG0",8X))L");
// The label is three characters longer than BMI's, counting the blank, so the spacing is 4 and 6
// instead of 5 and 8: 15+4+7+6 = 32, the same column width.
const Layout kMeasureBMIMAX(
    R"L(/,11X,"COMBINED INTRINSIC NONLINEARITY - MAX. SUM",/,4X,2("  INTERVAL NO. ",4X," BMIMAX",6X))L");
const Layout kIntervalSamplesEnd(
    R"L(" END OF VINTA4.DAT",/,)L"
    R"L("  TALVERN-2000 SOLUTION MUST NOT"," HAVE CONVERGED FOR NEXT SET OF PARAMETER VALUES.",/,)L"
    R"L(" CHECK PARAMETER VALUES; NEGATIVE VALUES CAN BE MADE TO"," STAY POSITIVE BY ESTIMATING THE LOG TRANSFORM")L");

}  // namespace

// Built at the first call rather than at program start, so a caller in another file can use it
// even during static initialization. The A field takes the version text, which the caller supplies
// when writing.
const Layout& title_layout() {
  static const Layout title(R"L(35X,"VINTA2-2k",/,/,)L"
                            R"L(16X,"TALVERN-2000 POST-PROCESSING PROGRAM TO CALCULATE",/,)L"
                            R"L(8X,"MEASURES OF TOTAL, INTRINSIC, AND COMBINED INTRINSIC"," NONLINEARITY",/,)L"
                            R"L(29X,"Version ",A,/)L");
  return title;
}

void write_counts(tal::OutputUnit& report, const Header& h, int nsamp) {
  // The head observations are what remains of NOBS after the NQT others, for example 120 - 20 =
  // 100. The difference is taken in long long so that the subtraction cannot overflow before it is
  // narrowed for the I5 field.
  const std::int32_t nh = static_cast<std::int32_t>(static_cast<long long>(h.NOBS) - h.NQT);
  write(report, kCounts, {h.NPAR, nh, h.NQT, h.NOBS, h.NPRI, h.NPRF, static_cast<std::int32_t>(nsamp), h.VARC, h.CFR});
}

void write_optimum_parameters(tal::OutputUnit& report, const Regression& r) {
  write(report, kOptimumParameters, {});
  tal::PRTOTB10(report, r.BOPT, r.PARNAM, r.NPAR);
}

void write_optimum_values(tal::OutputUnit& report, const Regression& r) {
  write(report, kOptimumValues, {});
  tal::PRTOTB12(report, r.FOPT, r.OBSNAM, r.NOBS);
}

void write_observed_values(tal::OutputUnit& report, const Regression& r) {
  write(report, kObservedValues, {});
  tal::PRTOTB12(report, r.FOBS, r.OBSNAM, r.NOBS);
}

void write_head_weights_heading(tal::OutputUnit& report) { write(report, kHeadWeights, {}); }

// Only the first NH observations have a weight in WH, so the count is NH and not NOBS.
void write_head_weights(tal::OutputUnit& report, const Regression& r) {
  tal::write_list(report, {" HEADS:"});
  tal::PRTOTB12(report, r.WH, r.OBSNAM, r.NH);
}

void write_full_weights(tal::OutputUnit& report, const Regression& r) {
  write(report, kFullWeights, {});
  // Row and column m of WQ belong to observation NH+m, since the heads come first in OBSNAM; NH is
  // passed along with the names for that reason.
  tal::PRTOTD(report, r.WQ, r.NQT, r.NQT, r.NQT, r.OBSNAM, r.NH);
}

void write_sensitivities(tal::OutputUnit& report, const Regression& r) {
  write(report, kSensitivities, {});
  // X holds the NPAR sensitivities of one observation next to each other, hence the leading
  // dimension NPAR. The transposed copy XT, used by the sums, would not fit these arguments.
  tal::PRTOTX(report, r.X, r.NPAR, r.NOBS, r.NPAR, r.OBSNAM, r.PARNAM);
}

void write_prior_equation(tal::OutputUnit& report, const Regression& r, int k) {
  const size_t np = extent(r.NPAR);
  // Each equation takes NPAR+1 entries of PRM: its coefficients, then its prior estimate. With
  // NPAR = 3 and k = 2 the column is entries 8 to 11, the estimate is entry 11, and the equation
  // is printed as number 3.
  const std::span<const float> column(r.PRM.data() + static_cast<size_t>(k) * (np + 1), np + 1);
  write(report, kPriorEquation, {static_cast<std::int32_t>(k + 1), column[np], r.WP[k]});
  tal::PRTOTB10(report, column.first(np), r.PARNAM, r.NPAR);
}

void write_full_weight_prior_heading(tal::OutputUnit& report) { write(report, kFullWeightPrior, {}); }

void write_prior_parameters(tal::OutputUnit& report, const Regression& r) {
  write(report, kPriorParameters, {});
  // NIPR holds parameter numbers counted from 1, hence the -1 for PARNAM, while BPRI follows the
  // order of NIPR and is indexed by l. With NIPR = {4, 2}, the first line pairs PARNAM[3] with
  // BPRI[0]. An empty NIPR leaves the heading alone.
  for (size_t l = 0; l < r.NIPR.size(); ++l)
    write(report, kPriorParameter, {std::string_view(r.PARNAM[r.NIPR[l] - 1]), r.BPRI[l]});
}

void write_prior_weights(tal::OutputUnit& report, const Regression& r) {
  write(report, kPriorWeights, {});
  // The rows and columns of WTP follow NIPR, not the parameter order, so NIPR goes with PARNAM to
  // find the names.
  tal::PRTOTP(report, r.WTP, r.NPRF, r.NPRF, r.NPRF, r.PARNAM, r.NIPR);
}

void write_log_flags(tal::OutputUnit& report, const Regression& r) {
  write(report, kLogFlagsHeading, {});
  for (int j = 0; j < r.NPAR; ++j)
    write(report, kLogFlag, {static_cast<std::int32_t>(j + 1), std::string_view(r.PARNAM[j]), r.LN[j]});
}

// The sample number is printed as given, so k counts from 1 if the report is to do so, unlike the
// k of write_prior_equation.
void write_sample_parameters(tal::OutputUnit& report, const Regression& r, const Sample& s, int k) {
  write(report, kSampleParameters, {static_cast<std::int32_t>(k)});
  tal::PRTOTB10(report, s.B, r.PARNAM, r.NPAR);
}

// The values come as an argument of their own and not from a Sample, whose F the sums use as
// residuals in one place. F needs NOBS values and must stay unchanged until a job that calls this
// has run.
void write_sample_values(tal::OutputUnit& report, const Regression& r, const std::vector<float>& F, int k) {
  write(report, kSampleValues, {static_cast<std::int32_t>(k)});
  // The samples' tables are formatted on the workers of the report's jobs,
  // each table on its one thread.
  tal::PRTOTB12(report, F, r.OBSNAM, r.NOBS, 1);
}

void write_region_results(tal::OutputUnit& report, float bnt, float bni) { write(report, kRegionResults, {bnt, bni}); }

void write_region_samples_end(tal::OutputUnit& report) { write(report, kRegionSamplesEnd, {}); }

void write_interval_heading(tal::OutputUnit& report, int ityp) {
  // Only 2 selects PREDICTION; any other value, 0 included, is reported as CONFIDENCE.
  write(report, kIntervalHeading, {std::string_view(ityp == 2 ? "PREDICTION" : "CONFIDENCE")});
}

void write_interval_counts(tal::OutputUnit& report, const IntervalHeader& h) {
  write(report, kIntervalCounts, {h.NOINT, h.NHI, h.NQI, h.NPI, h.ITYP, h.IDIF});
}

void write_interval_values(tal::OutputUnit& report, const Intervals& v) {
  write(report, kIntervalValues, {});
  tal::PRTOTB12(report, v.GOPT, v.GNAM, v.NOINT);
}

void write_interval_weights(tal::OutputUnit& report, const Intervals& v) {
  write(report, kIntervalWeights, {});
  tal::PRTOTB12(report, v.WG, v.GNAM, v.NOINT);
}

void write_interval_sensitivities(tal::OutputUnit& report, const Intervals& v, const Regression& r) {
  // The heading is shared with the observations' table; here the rows are the NOINT intervals, and
  // Z has the layout of X with NPAR values for each.
  write(report, kSensitivities, {});
  tal::PRTOTX(report, v.Z, r.NPAR, v.NOINT, r.NPAR, v.GNAM, r.PARNAM);
}

void write_correction_factors(tal::OutputUnit& report, const Intervals& v) {
  write(report, kTextAfterEmptyLine, {std::string_view(" CORRECTION FACTORS")});
  tal::PRTOTB12(report, v.CC, v.GNAM, v.NOINT);
}

void write_interval_number(tal::OutputUnit& report, int i) {
  write(report, kIntervalNumber, {std::string_view(" *** INTERVAL NO. "), static_cast<std::int32_t>(i)});
}

void write_predicted_value(tal::OutputUnit& report, float gp) {
  write(report, kPredictedValue, {std::string_view(" PREDICTED VALUE, GP="), gp});
}

// The heading and the vector of each table are paired by hand, so a swap would compile and print
// numbers under the wrong title. Each vector is printed with the count NOINT and the names GNAM,
// in interval order.
void write_interval_measures(tal::OutputUnit& report, const Intervals& v, const IntervalMeasures& m) {
  write(report, kMeasureBMI, {});
  tal::PRTOTB12(report, m.SQCI, v.GNAM, v.NOINT);
  write(report, kMeasureBMF0, {});
  tal::PRTOTB12(report, m.SQF0, v.GNAM, v.NOINT);
  write(report, kMeasureBMG0, {});
  tal::PRTOTB12(report, m.SQG0, v.GNAM, v.NOINT);
  write(report, kMeasureBMIMAX, {});
  tal::PRTOTB12(report, m.SQCIMX, v.GNAM, v.NOINT);
}

void write_interval_samples_end(tal::OutputUnit& report) { write(report, kIntervalSamplesEnd, {}); }

}  // namespace vinta

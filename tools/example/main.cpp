// make_example: simulates the calibration of a small confined aquifer and
// writes what the parameter-estimation run writes for the post-processing
// programs. See kHelp for the command line.

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>

#include "tools/example/calibration.hpp"
#include "tools/example/datasets.hpp"

namespace {

// The defaults quoted in this text are typed by hand, while the values used are those of a fresh
// Settings, so a changed default has to be changed in both places.
const char* const kHelp = R"(usage: make_example [options] DIR

Simulates the calibration of a steady-state confined aquifer (finite-difference
grid, hydraulic-conductivity zones, areal recharge, fixed heads on the west
side, a river on the east side) against heads and river gains with seeded
errors, and writes into DIR the NAME file PREFIX.nam, the OBS file PREFIX.obs
and the data sets PREFIX._ws, ._rs, ._b1 to ._b4 and ._cf.

Model and data:
  --prefix NAME   output prefix (default model)
  --grid NXxNY    grid columns and rows (default 12x8)
  --zones N       hydraulic-conductivity zones, 1 to 6 (default 3)
  --true-zones N  zones of the model that generates the observations, 1 to 6
                  (default: as --zones); the observations and their weights
                  are the same whatever --zones is, for alternative zonations
  --linear        a model linear in its parameters: the zone recharges and the
                  west fixed head are estimated, nothing is log-transformed;
                  otherwise ln K of every zone, the recharge and ln of the
                  riverbed conductance are estimated
  --heads N       head observations at wells (default 30)
  --flows N       river-gain observations, one per reach (default 4)
  --npri N        prior equations with individual weights (default 2)
  --nprf N        prior values with a full weight matrix (default 2)
  --seed N        seed of the observation errors (default 1)
  --corr L        correlation length of the head errors in cells; 0 makes
                  them independent (default 0)
  --bias B        mean of the head errors in m (default 0)
  --error-scale X multiplies the observation errors, not the weights
                  (default 1): VARC grows by X^2, the confidence region with
                  it, and the run is more nonlinear on its region
  --outliers N    gross errors in N heads spread over the wells (default 0)
  --outlier-size K  their size in standard deviations, the sign alternating
                  from + (default 8)
Intervals:
  --nhi N         predicted heads at cells without wells (default 3)
  --nqi N         predicted flows across the west boundary (default 2)
  --npi N         parameters of interest, the first N (default 2)
  --ityp N        1 confidence intervals, 2 prediction intervals (default 1)
  --idif N        IDIF of the interval header (default 0)
Switches of the data-set headers:
  --nsets N  --iseed N  --vart X                       (default 200, 7, 1.0)
  --kprir N  --kprsim N  --krdet N  --krdcv N          (default 0)
  --cfr X         correction factor of the confidence region (default 0:
                  calibrated from the samples)
  --itrans N      1 writes the true error covariance and prediction moments
                  to ._cf (default 1)
  --ec X          effective correlation in ._cf (default: the one implied
                  by the true error covariance, limited to 0 to 1)
  --help          this text
)";

// Returns the exit status 2 so that main can report and leave in one statement. Failures after the
// command line was accepted end with 1 instead.
int usage_error(const std::string& msg) {
  std::cerr << "make_example: " << msg << "\n(make_example --help shows the options)\n";
  return 2;
}

}  // namespace

// Works in three stages: options are read into Settings, the directory and prefix are checked,
// then the run is calibrated and written. The status is 0 on success or help, 2 for a bad command
// line and 1 for a failed run.
int main(int argc, char** argv) {
  example::Settings s;
  // Empty means that no directory was given yet; both the duplicate test and the final check rely
  // on this.
  std::string dir;
  // Maps an option to the member of s that it sets, so a plain integer option needs just an entry
  // here. The pointers refer into s, which therefore has to be declared first and must not be
  // replaced by another object.
  const std::map<std::string, int*> ints = {{"--zones", &s.zones},      {"--true-zones", &s.true_zones},
                                            {"--heads", &s.heads},      {"--flows", &s.flows},
                                            {"--npri", &s.npri},        {"--nprf", &s.nprf},
                                            {"--nhi", &s.nhi},          {"--nqi", &s.nqi},
                                            {"--npi", &s.npi},          {"--ityp", &s.ityp},
                                            {"--idif", &s.idif},        {"--nsets", &s.nsets},
                                            {"--iseed", &s.iseed},      {"--kprir", &s.kprir},
                                            {"--kprsim", &s.kprsim},    {"--krdet", &s.krdet},
                                            {"--krdcv", &s.krdcv},      {"--itrans", &s.itrans},
                                            {"--outliers", &s.outliers}};
  // The counterpart for reals. --ec is handled separately because it must also clear a flag, and
  // --seed because its member is unsigned.
  const std::map<std::string, double*> reals = {{"--corr", &s.corr},
                                                {"--bias", &s.bias},
                                                {"--vart", &s.vart},
                                                {"--cfr", &s.cfr},
                                                {"--error-scale", &s.error_scale},
                                                {"--outlier-size", &s.outlier_size}};
  // std::stoi, std::stoul and std::stod throw when no number can be read or when it is out of
  // range; the handler below turns either case into a usage error.
  try {
    for (int a = 1; a < argc; ++a) {
      const std::string opt = argv[a];
      // Acts as soon as it is reached, so a mistake earlier on the line is reported first and
      // anything later is not looked at.
      if (opt == "--help" || opt == "-h") {
        std::cout << kHelp;
        return 0;
      }
      // Takes no value, so it must be handled before the code below consumes the next argument.
      if (opt == "--linear") {
        s.linear = true;
        continue;
      }
      // rfind with position 0 only tests the start of the string. An argument that does not begin
      // with two dashes is taken as the directory.
      if (opt.rfind("--", 0) != 0) {
        if (!dir.empty()) return usage_error("more than one directory given");
        dir = opt;
        continue;
      }
      if (a + 1 >= argc) return usage_error(opt + " needs a value");
      // The next argument is consumed whatever it looks like, which lets --bias -0.2 pass a
      // negative number.
      const std::string val = argv[++a];
      // Receives the number of characters the conversion consumed and is compared with the full
      // length below. For an integer option 3.5 is read as 3 with one character used out of three,
      // and is rejected.
      size_t used = 0;
      if (auto i = ints.find(opt); i != ints.end()) {
        *i->second = std::stoi(val, &used);
      } else if (auto r = reals.find(opt); r != reals.end()) {
        *r->second = std::stod(val, &used);
      } else if (opt == "--seed") {
        s.seed = static_cast<unsigned>(std::stoul(val, &used));
      } else if (opt == "--ec") {
        s.ec = std::stod(val, &used);
        // Records that the value was given by the user, as opposed to the default described in the
        // help text.
        s.ec_auto = false;
      } else if (opt == "--prefix") {
        s.prefix = val;
        // The whole string is the value here, so it counts as fully used and passes the check at
        // the end of the loop.
        used = val.size();
      } else if (opt == "--grid") {
        // Splits at the first x: 12x8 gives position 2, hence nx from 12 and ny from 8.
        const size_t x = val.find('x');
        if (x == std::string::npos) return usage_error("--grid wants NXxNY");
        s.nx = std::stoi(val.substr(0, x));
        s.ny = std::stoi(val.substr(x + 1));
        used = val.size();
      } else {
        return usage_error("unknown option " + opt);
      }
      if (used != val.size()) return usage_error("bad value " + val + " for " + opt);
    }
  } catch (const std::exception&) {
    return usage_error("a value could not be read");
  }
  if (dir.empty()) return usage_error("no directory given");
  // name_and_obs puts the prefix unquoted into a line of blank-separated items, so a blank within
  // it would split the file name in two.
  if (s.prefix.empty() || s.prefix.find_first_of(" ,'") != std::string::npos)
    return usage_error("the prefix must be one word");
  try {
    // Calibrating before the directory is created means that a calibration that throws leaves the
    // disk untouched. create_directories accepts a directory that already exists.
    const example::Run run = example::calibrate(s);
    std::filesystem::create_directories(dir);
    example::write_run(run, dir);
    std::cout << "make_example: " << run.npar << " parameters, " << run.nobs << " observations, " << run.ndat
              << " regression rows, " << run.iterations << " iterations, VARC " << run.varc << "\n";
  } catch (const std::invalid_argument& e) {
    // This handler must stay ahead of the one for std::exception, its base class, which would
    // otherwise catch these errors too and add the remark about undetermined parameters to a
    // message about a bad setting.
    std::cerr << "make_example: " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "make_example: " << e.what()
              << " (the observations and prior information may not determine every parameter)\n";
    return 1;
  }
  return 0;
}

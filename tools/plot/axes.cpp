#include "tools/plot/axes.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace plot {

// The advance of the monospaced fonts named in the pictures is 0.60 em
// (0.602 for DejaVu Sans Mono); a little more keeps the estimate on the safe side.
double text_width(double chars, double font) { return chars * font * 0.61; }

namespace {

// Ten to a whole power, the double nearest to the decimal number, whatever
// the system's pow makes of it (the ticks are its multiples).
double power_of_ten(double e) {
  if (!std::isfinite(e) || std::fabs(e) > 300) return std::pow(10.0, e);
  char buf[16];
  const int n = std::snprintf(buf, sizeof buf, "1e%d", static_cast<int>(e));
  double v = 0;
  std::from_chars(buf, buf + n, v);
  return v;
}

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s(buf);
  if (s.find_first_not_of("-0.") == std::string::npos) s = decimals > 0 ? "0." + std::string(decimals, '0') : "0";
  return s;
}

// 1.5e+30 becomes 1.5e30, 2.0e-05 becomes 2.0e-5.
std::string exponent(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", digits, v);
  std::string s(buf);
  const size_t e = s.find('e');
  std::string mant = s.substr(0, e);
  std::string ex = s.substr(e + 1);
  const bool neg = ex[0] == '-';
  ex = ex.substr(1);
  ex.erase(0, std::min(ex.find_first_not_of('0'), ex.size() - 1));
  return mant + "e" + (neg ? "-" : "") + ex;
}

bool all_different(const std::vector<std::string>& l) {
  for (size_t i = 1; i < l.size(); ++i)
    if (l[i] == l[i - 1]) return false;
  return true;
}

}  // namespace

std::vector<std::string> tick_labels(const std::vector<double>& ticks, double step) {
  double big = 0;
  for (double t : ticks) big = std::max(big, std::fabs(t));
  const int step_exp = static_cast<int>(std::floor(std::log10(step) + 1e-9));
  const bool exp_form = big >= 1e6 || big < 1e-3;
  std::vector<std::string> out;
  for (int extra = 0; extra < 17; ++extra) {
    out.clear();
    if (exp_form) {
      const int big_exp = big > 0 ? static_cast<int>(std::floor(std::log10(big) + 1e-9)) : step_exp;
      const int digits = std::max(0, big_exp - step_exp) + extra;
      for (double t : ticks) out.push_back(std::fabs(t) < step * 1e-6 ? "0" : exponent(t, digits));
    } else {
      const int decimals = std::max(0, -step_exp) + extra;
      for (double t : ticks) out.push_back(fixed(std::fabs(t) < step * 1e-6 ? 0.0 : t, decimals));
    }
    if (all_different(out)) break;
  }
  return out;
}

Axis choose_axis(double vmin, double vmax, double length, bool horizontal, double font, bool with_zero) {
  if (!(vmin <= vmax)) vmin = vmax = 0;
  if (with_zero) {
    vmin = std::min(vmin, 0.0);
    vmax = std::max(vmax, 0.0);
  }
  const double mag = std::max(std::fabs(vmin), std::fabs(vmax));
  if (vmax - vmin <= mag * 1e-9) {
    const double c = 0.5 * (vmin + vmax);
    const double half = c == 0 ? 1.0 : std::fabs(c) * 0.1;
    vmin = c - half;
    vmax = c + half;
  }
  Axis a;
  const double span = vmax - vmin;
  a.lo = vmin - 0.05 * span;
  a.hi = vmax + 0.05 * span;
  const double full = a.hi - a.lo;

  // From many ticks to few: the first spacing whose labels do not touch.
  const double base = power_of_ten(std::floor(std::log10(full / 12)));
  const double mult[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};
  for (double m : mult) {
    const double step = base * m;
    std::vector<double> ticks;
    for (double k = std::ceil(a.lo / step); k * step <= a.hi; k += 1) ticks.push_back(k * step);
    if (ticks.size() < 2) break;
    std::vector<std::string> labels = tick_labels(ticks, step);
    const double spacing = step / full * length;
    double need = 0;
    if (horizontal) {
      for (const std::string& l : labels) need = std::max(need, text_width(static_cast<double>(l.size()), font));
      need += 2 * font;
    } else {
      need = font * 2.6;
    }
    if (spacing >= need) {
      a.ticks = std::move(ticks);
      a.labels = std::move(labels);
      return a;
    }
  }
  // Two ticks at the ends, labelled with as many digits as tell them apart.
  a.ticks = {a.lo, a.hi};
  a.labels = tick_labels(a.ticks, full / 10);
  return a;
}

}  // namespace plot

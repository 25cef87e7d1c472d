// edit_G and edit_I compared byte for byte with the Fortran run-time library
// (gfortran), an independent implementation of the same edit descriptors.
//
// gfortran's G editing is not trusted on its own: a value just below the
// point where rounding to d digits would reach a power of ten can come out
// rounded up to that power (G11.5 of the float -999.994995117 gives -1000.0
// where the rule gives -999.99; G14.7 of the float 99.9999924 gives 100.0000,
// not 99.99999). Its E and F editing get those values right, so the expected
// text is built from them by the G rule: R = |x| rounded to d significant
// digits, read from gfortran's Ew.d as 0.D * 10**e; 0 <= e <= d (that is
// 0.1 <= R < 10**d) gives F(w-4).(d-e) and 4 blanks; otherwise (s P)Ew.d.
// The engine must match that text in every case, and gfortran's G text must
// match it too, except where it shows exactly that fault (R all nines, G a
// power of ten); any other disagreement fails, as it would put the rule
// reading itself in doubt. Three-digit exponents (doubles) are compared like
// the rest: gfortran writes them as the rule does, sign and three digits.
//
// The probe is compiled with -fno-sign-zero, so -0.0 prints like 0.0, as the
// engine prints it. NaN and Inf are not compared: their placement is our own
// choice (edit_test.cpp covers it).
//
// TAL_FORTRAN_SAMPLES=n raises the number of random values per kind (default
// 1500) for a longer sweep.

#include <gtest/gtest.h>

#include "tests/support/fortran_probe.hpp"
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/report/edit.hpp"

namespace tal {
namespace {

bool have_probe() { return !taltest::fortran_probe().empty(); }

// Requests for one run of the probe. Output edits go in batches: a header
// naming the edit, then one value per line; one answer per value.
class Probe {
 public:
  // Returns the index of the batch's first answer.
  size_t batch(const std::string& header, const std::vector<std::string>& values) {
    const size_t first = answers_;
    text_ += header + " " + std::to_string(values.size()) + "\n";
    for (const std::string& v : values) text_ += v + "\n";
    answers_ += values.size();
    return first;
  }
  // Runs the probe over all requests.
  std::vector<std::string> run() const { return taltest::run_fortran_probe(text_); }
  size_t size() const { return answers_; }

 private:
  std::string text_;
  size_t answers_ = 0;
};

// The text between the brackets of an edit answer.
std::string field_of(const std::string& answer) {
  if (answer.size() < 2 || answer.front() != '[' || answer.back() != ']') return "<" + answer + ">";
  return answer.substr(1, answer.size() - 2);
}

// The bits of v as a value of the kind, in hex.
std::string hex_bits(double v, bool single) {
  char buf[32];
  if (single) {
    std::uint32_t b;
    const float f = static_cast<float>(v);
    std::memcpy(&b, &f, sizeof b);
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(b));
  } else {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(b));
  }
  return buf;
}

std::string shown(double v, bool single) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g (%s %s)", v, single ? "float" : "double", hex_bits(v, single).c_str());
  return buf;
}

// ------------------------------------------------------------------ values

double parse(const std::string& s, bool single) {
  if (single) {
    float f = 0;
    std::from_chars(s.data(), s.data() + s.size(), f);
    return f;
  }
  double d = 0;
  std::from_chars(s.data(), s.data() + s.size(), d);
  return d;
}

struct Values {
  bool single;
  std::vector<double> v;

  void add(double x) {
    if (single) x = static_cast<float>(x);
    if (!std::isfinite(x)) return;
    v.push_back(x);
    v.push_back(-x);
  }
  // x and its n neighbours on either side, in the precision of the kind.
  void around(double x, int n) {
    add(x);
    double lo = x, hi = x;
    for (int i = 0; i < n; ++i) {
      if (single) {
        lo = std::nextafter(static_cast<float>(lo), 0.0f);
        hi = std::nextafter(static_cast<float>(hi), std::numeric_limits<float>::infinity());
      } else {
        lo = std::nextafter(lo, 0.0);
        hi = std::nextafter(hi, std::numeric_limits<double>::infinity());
      }
      add(lo);
      add(hi);
    }
  }
};

int random_count() {
  if (const char* s = std::getenv("TAL_FORTRAN_SAMPLES")) {
    int n = std::atoi(s);
    if (n > 0) return n;
  }
  return 1500;
}

Values make_values(bool single) {
  Values vals{single, {}};
  const int min_exp10 = single ? -45 : -323;
  const int max_exp10 = single ? 38 : 308;

  // Zero, the extremes of the kind, and values named in the rules.
  vals.add(0.0);
  if (single) {
    vals.around(FLT_MIN, 1);
    vals.around(FLT_MAX, 1);
    vals.around(std::numeric_limits<float>::denorm_min(), 1);
  } else {
    vals.around(DBL_MIN, 1);
    vals.around(DBL_MAX, 1);
    vals.around(std::numeric_limits<double>::denorm_min(), 1);
  }
  for (double x : {0.0999999, 0.099999999, 99999.5, 99999.7, 9.99995, 999.994995117, 99.9999924, 0.5, 123.456,
                   12345600.0, 0.00123456, 1e-12, 1e-100, 1e100, 5.0})
    vals.around(x, 1);

  // Exact binary ties between two decimal roundings (ties go to even), and
  // binary fractions just past a tie.
  for (double x : {0.125, 0.375, 0.0625, 1.5, 2.5, 3.5, 9.5, 12.5, 99.5, 999.5, 9999.5, 99999.5, 999999.5, 9999999.5,
                   1234.5, 0.999755859375, 9.99951171875, 99.99951171875})
    vals.add(x);

  // Powers of ten and their neighbours.
  for (int k = min_exp10; k <= max_exp10; ++k) vals.around(parse("1e" + std::to_string(k), single), single ? 3 : 1);

  // Where rounding to d digits reaches the next power of ten: d nines and a
  // 5, for every d in use, and their neighbours.
  std::vector<int> exps;
  if (single) {
    for (int e = min_exp10 + 7; e <= max_exp10; ++e) exps.push_back(e);
  } else {
    for (int e = -15; e <= 15; ++e) exps.push_back(e);
    for (int e : {-309, -308, -307, -300, -101, -100, -99, -98, 98, 99, 100, 101, 102, 300, 307, 308})
      exps.push_back(e);
  }
  for (int d = 3; d <= 7; ++d)
    for (int e : exps)
      vals.around(parse(std::string(static_cast<size_t>(d), '9') + "5e" + std::to_string(e - d - 1), single), 2);

  std::mt19937_64 gen(single ? 20240611u : 20240612u);
  const int n = random_count();
  // Random d-digit values with a 5 after the last digit: near a rounding tie.
  for (int i = 0; i < n / 5; ++i) {
    const int d = 3 + static_cast<int>(gen() % 5);
    std::string s = std::to_string(1 + gen() % 9);
    for (int k = 1; k < d; ++k) s += static_cast<char>('0' + gen() % 10);
    s += "5e" + std::to_string(static_cast<int>(gen() % 30) - 15 - d);
    vals.around(parse(s, single), 1);
  }
  // Random bit patterns (mostly very large or very small magnitudes).
  for (int i = 0; i < n; ++i) {
    const std::uint64_t bits = gen();
    double x;
    if (single) {
      const std::uint32_t b = static_cast<std::uint32_t>(bits >> 32);
      float f;
      std::memcpy(&f, &b, sizeof f);
      x = f;
    } else {
      std::memcpy(&x, &bits, sizeof x);
    }
    if (std::isfinite(x)) vals.v.push_back(x);
  }
  // Random values of the magnitudes reports hold.
  for (int i = 0; i < n; ++i) {
    const double u = static_cast<double>(gen() >> 11) * 0x1.0p-53;
    const int k = static_cast<int>(gen() % 15) - 5;
    vals.add((1 + 9 * u) * std::pow(10.0, k));
  }
  return vals;
}

// ------------------------------------------------------------------ G rule

struct GFormat {
  int w, d;
};
constexpr GFormat kFormats[] = {{10, 3}, {11, 4}, {11, 5}, {12, 5}, {13, 6}, {14, 7}};

// |x| rounded to d digits as 0.D * 10**e, from an Ew.d text.
struct Rounded {
  std::string digits;
  int exponent = 0;
  bool ok = false;
};

Rounded parse_e(std::string t, int d) {
  Rounded r;
  const size_t b = t.find_first_not_of(' ');
  if (b == std::string::npos) return r;
  t = t.substr(b);
  if (t[0] == '-') t = t.substr(1);
  if (t.rfind("0.", 0) == 0) t = t.substr(1);
  if (t.empty() || t[0] != '.' || t.size() < static_cast<size_t>(d) + 3) return r;
  r.digits = t.substr(1, static_cast<size_t>(d));
  std::string e = t.substr(static_cast<size_t>(d) + 1);
  if (!e.empty() && e[0] == 'E') e = e.substr(1);
  if (e.size() < 2 || (e[0] != '+' && e[0] != '-')) return r;
  auto res = std::from_chars(e.data() + 1, e.data() + e.size(), r.exponent);
  if (res.ec != std::errc() || res.ptr != e.data() + e.size()) return r;
  if (e[0] == '-') r.exponent = -r.exponent;
  r.ok = r.digits.find_first_not_of("0123456789") == std::string::npos;
  return r;
}

// gfortran's fault: R = 0.99...9 * 10**e (the value lies just below the
// point where d-digit rounding would reach 10**e), yet its G text shows a
// power of ten, the digits of its significand a 1 and zeros.
bool rounded_up_to_power_of_ten(const Rounded& r, const std::string& g_text) {
  if (r.digits.find_first_not_of('9') != std::string::npos) return false;
  std::string digits;
  for (size_t i = 0; i < g_text.size(); ++i) {
    const char c = g_text[i];
    if (c == 'E' || ((c == '+' || c == '-') && !digits.empty())) break;  // the exponent
    if (c >= '1' && c <= '9') digits.push_back(c);
  }
  return digits == "1";
}

std::string fmt_name(const GFormat& f, int s) {
  return std::string(s ? "1P" : "") + "G" + std::to_string(f.w) + "." + std::to_string(f.d);
}

void compare_g(const Values& vals) {
  const std::string kind = vals.single ? " f" : " d";
  std::vector<std::string> bits;
  for (double x : vals.v) bits.push_back(hex_bits(x, vals.single));

  // Pass 1: gfortran's G and E texts of every value, format and scale.
  Probe p1;
  size_t g_at[6][2], e_at[6][2];
  for (size_t i = 0; i < 6; ++i)
    for (int s = 0; s <= 1; ++s) {
      const std::string wds =
          " " + std::to_string(kFormats[i].w) + " " + std::to_string(kFormats[i].d) + " " + std::to_string(s) + kind;
      g_at[i][s] = p1.batch("G" + wds, bits);
      e_at[i][s] = p1.batch("E" + wds, bits);
    }
  const std::vector<std::string> a1 = p1.run();
  ASSERT_EQ(a1.size(), p1.size()) << "the probe did not answer every value";

  // The form the rule chooses. Zero: fixed with d-1 decimals. Otherwise R,
  // from E editing without scale, is 0.D * 10**e; fixed when 0 <= e <= d,
  // with d-e decimals. -1: exponent form.
  const size_t n = vals.v.size();
  std::vector<std::array<int, 6>> decimals(n);
  std::vector<std::array<Rounded, 6>> rounded(n);
  for (size_t j = 0; j < n; ++j)
    for (size_t i = 0; i < 6; ++i) {
      const int d = kFormats[i].d;
      if (vals.v[j] == 0) {
        decimals[j][i] = d - 1;
        continue;
      }
      const Rounded r = parse_e(field_of(a1[e_at[i][0] + j]), d);
      ASSERT_TRUE(r.ok) << "unreadable E text \"" << a1[e_at[i][0] + j] << "\" of " << shown(vals.v[j], vals.single);
      rounded[j][i] = r;
      decimals[j][i] = r.exponent >= 0 && r.exponent <= d ? d - r.exponent : -1;
    }

  // Pass 2: gfortran's F(w-4).(decimals) texts of the values in fixed form.
  Probe p2;
  std::vector<std::array<size_t, 6>> f_at(n);
  for (size_t i = 0; i < 6; ++i)
    for (int dec = 0; dec <= kFormats[i].d; ++dec) {
      std::vector<size_t> which;
      std::vector<std::string> b;
      for (size_t j = 0; j < n; ++j)
        if (decimals[j][i] == dec) {
          which.push_back(j);
          b.push_back(bits[j]);
        }
      if (b.empty()) continue;
      const size_t first = p2.batch("F " + std::to_string(kFormats[i].w - 4) + " " + std::to_string(dec) + kind, b);
      for (size_t k = 0; k < which.size(); ++k) f_at[which[k]][i] = first + k;
    }
  const std::vector<std::string> a2 = p2.run();
  ASSERT_EQ(a2.size(), p2.size()) << "the probe did not answer every value";

  int failures = 0, g_faults = 0, cases = 0, three_digit = 0;
  std::vector<std::string> fault_examples;
  std::vector<double> example_values;
  for (size_t j = 0; j < n; ++j)
    for (size_t i = 0; i < 6; ++i)
      for (int s = 0; s <= 1; ++s) {
        ++cases;
        const double x = vals.v[j];
        const GFormat& f = kFormats[i];
        std::string expected;
        if (decimals[j][i] >= 0) {
          const std::string t = field_of(a2[f_at[j][i]]);
          // Stars in w-4 columns: the whole field is w stars.
          expected =
              t.find_first_not_of('*') == std::string::npos ? std::string(static_cast<size_t>(f.w), '*') : t + "    ";
        } else {
          expected = field_of(a1[e_at[i][s] + j]);
          if (expected.find('E') == std::string::npos && expected.find('*') == std::string::npos) ++three_digit;
        }
        const std::string g_text = field_of(a1[g_at[i][s] + j]);
        const std::string got = edit_G(x, f.w, f.d, s);
        if (got != expected && ++failures <= 20)
          ADD_FAILURE() << fmt_name(f, s) << " of " << shown(x, vals.single) << ": engine \"" << got
                        << "\", gfortran F/E editing \"" << expected << "\", gfortran G \"" << g_text << "\"";
        if (g_text == expected) continue;
        if (x != 0 && rounded_up_to_power_of_ten(rounded[j][i], g_text)) {
          ++g_faults;
          if (fault_examples.size() < 4 &&
              std::find(example_values.begin(), example_values.end(), std::fabs(x)) == example_values.end()) {
            example_values.push_back(std::fabs(x));
            fault_examples.push_back(fmt_name(f, s) + " of " + shown(x, vals.single) + ": G \"" + g_text +
                                     "\", rule \"" + expected + "\"");
          }
        } else if (++failures <= 20) {
          ADD_FAILURE() << fmt_name(f, s) << " of " << shown(x, vals.single) << ": gfortran G \"" << g_text
                        << "\" disagrees with its F/E editing \"" << expected << "\"";
        }
      }
  EXPECT_EQ(failures, 0) << "mismatches in " << cases << " cases";
  if (!vals.single) {
    EXPECT_GT(three_digit, 0) << "no case with a three-digit exponent";
  }
  std::cout << "[ compared ] " << cases << " G edits of " << n << (vals.single ? " floats" : " doubles") << " ("
            << three_digit << " with three-digit exponents); gfortran's G text set aside in " << g_faults
            << " cases rounded up to a power of ten, e.g.\n";
  for (const std::string& e : fault_examples) std::cout << "               " << e << "\n";
}

TEST(FortranEditG, FloatsMatchFortranEditing) {
  if (!have_probe()) GTEST_SKIP() << "gfortran was not found: no Fortran reference for G editing";
  compare_g(make_values(true));
}

TEST(FortranEditG, DoublesMatchFortranEditing) {
  if (!have_probe()) GTEST_SKIP() << "gfortran was not found: no Fortran reference for G editing";
  compare_g(make_values(false));
}

// The values whose gfortran G text is known to be wrong, pinned down by the
// rule so that a change of gfortran's behaviour cannot hide a regression.
TEST(FortranEditG, RoundingNextToAPowerOfTenFollowsTheRule) {
  EXPECT_EQ(edit_G(-999.994995117f, 11, 5, 0), "-999.99    ");
  EXPECT_EQ(edit_G(99.9999924f, 14, 7, 0), "  99.99999    ");
  EXPECT_EQ(edit_G(99.9999924f, 14, 7, 1), "  99.99999    ");
}

// ------------------------------------------------------------------ Iw

TEST(FortranEditI, MatchesFortranIw) {
  if (!have_probe()) GTEST_SKIP() << "gfortran was not found: no Fortran reference for I editing";
  std::vector<std::int64_t> values{0, std::numeric_limits<std::int32_t>::max(),
                                   std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int64_t>::max(),
                                   std::numeric_limits<std::int64_t>::min()};
  std::int64_t p = 1;
  for (int k = 0; k <= 18; ++k) {
    for (std::int64_t v : {p - 1, p, p + 1}) {
      values.push_back(v);
      values.push_back(-v);
    }
    if (k < 18) p *= 10;
  }
  std::mt19937_64 gen(20240613u);
  for (int i = 0; i < 1000; ++i) {
    const std::uint64_t r = gen();
    values.push_back(static_cast<std::int32_t>(r >> 32));                // any 32-bit value
    values.push_back(static_cast<std::int64_t>(r % 2000001) - 1000000);  // the widths' edges
  }
  const int widths[] = {3, 4, 5, 6, 10, 11};
  std::vector<std::string> texts;
  for (std::int64_t v : values) texts.push_back(std::to_string(v));
  Probe probe;
  size_t at[6];
  for (size_t i = 0; i < 6; ++i) at[i] = probe.batch("I " + std::to_string(widths[i]), texts);
  const std::vector<std::string> ans = probe.run();
  ASSERT_EQ(ans.size(), probe.size()) << "the probe did not answer every value";
  int failures = 0;
  for (size_t i = 0; i < 6; ++i)
    for (size_t j = 0; j < values.size(); ++j) {
      const std::string want = field_of(ans[at[i] + j]);
      const std::string got = edit_I(values[j], widths[i]);
      if (got != want && ++failures <= 20)
        ADD_FAILURE() << "I" << widths[i] << " of " << values[j] << ": engine \"" << got << "\", gfortran \"" << want
                      << "\"";
    }
  EXPECT_EQ(failures, 0) << "mismatches in " << 6 * values.size() << " cases";
}

}  // namespace
}  // namespace tal

// convert_int and convert_real compared with the Fortran run-time library
// (gfortran) reading the same fields with Iw, Fw.d and Gw.d: the same
// accept/reject decision, the same 32-bit integer, the same bits of the real
// or double precision variable (each converted once, straight to its kind).
//
// gfortran departs from our field rules in a few ways; where the two differ
// our reading is the right one, and such fields are set apart from the
// comparison (FortranFieldsSetApart pins down the engine's answers):
// - IEEE names (NaN, Inf, Infinity): gfortran reads them as special values;
// - the exponent letter Q: gfortran takes it like E and D;
// - no digit before the exponent (a lone sign or point, "E5", "+.E2", a
//   doubled sign as in "+-1"): gfortran reads zero;
// - a value beyond the range of the variable: gfortran reads an infinity,
//   the rules call it a failed read;
// - an exponent (less the implied decimals) beyond 9999: gfortran refuses
//   the field, and from 2**31 on reads zero; the rules take any integer.
// In the generated comparison a disagreement is accepted only when the field
// and gfortran's answer fit one of these classes (zero, infinity, refusal).
//
// TAL_FORTRAN_SAMPLES=n raises the number of random fields (default 1500).

#include <gtest/gtest.h>

#include "tests/support/fortran_probe.hpp"
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/input/fields.hpp"

namespace tal {
namespace {

bool have_probe() { return !taltest::fortran_probe().empty(); }

// Runs the probe once over one request per line; one answer per request.
// Its output goes to a regular file: to a pipe the run-time library would
// write record by record.
std::vector<std::string> ask_probe(const std::vector<std::string>& requests) {
  std::string text;
  for (const std::string& r : requests) text += r + "\n";
  return taltest::run_fortran_probe(text);
}

// A field of exactly w columns: the text cut or padded with blanks.
std::string columns(const std::string& text, int w) {
  std::string f = text.substr(0, static_cast<size_t>(w));
  f.resize(static_cast<size_t>(w), ' ');
  return f;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

int random_count() {
  if (const char* s = std::getenv("TAL_FORTRAN_SAMPLES")) {
    int n = std::atoi(s);
    if (n > 0) return n;
  }
  return 1500;
}

// Deterministic random numbers: raw engine output only, no distributions.
struct Random {
  std::mt19937_64 gen;
  explicit Random(std::uint64_t seed) : gen(seed) {}
  std::uint64_t below(std::uint64_t n) { return gen() % n; }
  bool coin() { return gen() & 1; }
  std::string digits(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + below(10)));
    return s;
  }
  // Blanks inserted at random places, and the text placed somewhere in a
  // field of at least w columns (the field widens to hold the text).
  std::string spread(std::string s, int& w) {
    for (int k = static_cast<int>(below(4)); k > 0; --k) s.insert(below(s.size() + 1), 1, ' ');
    if (static_cast<int>(s.size()) > w) w = static_cast<int>(s.size());
    const size_t room = static_cast<size_t>(w) - s.size();
    const size_t lead = coin() ? room : below(room + 1);  // mostly right-justified
    return std::string(lead, ' ') + s;
  }
};

// ------------------------------------------------------------------ Iw

struct IntField {
  int w;
  std::string text;  // exactly w columns
};

TEST(FortranIntegerFields, MatchFortranIw) {
  if (!have_probe()) GTEST_SKIP() << "gfortran was not found: no Fortran reference for Iw input";
  std::vector<IntField> fields;
  auto add = [&](const std::string& s, int w) { fields.push_back({w, columns(s, w)}); };
  for (int w : {10, 11, 20}) {
    for (const char* s : {"",
                          " ",
                          "0",
                          "+0",
                          "-0",
                          "1 2",
                          " 1 2 3",
                          "- 5",
                          "+ 5",
                          "5-",
                          "1.0",
                          "1e3",
                          "12x",
                          "0x10",
                          "+",
                          "-",
                          "++1",
                          "+-1",
                          "1,",
                          ",",
                          "\t5",
                          "5\t",
                          "2147483647",
                          "2147483648",
                          "-2147483648",
                          "-2147483649",
                          " 2 147 483 647",
                          "-2 147 483 648",
                          "00000000002147483647",
                          "-0000000002147483648",
                          "99999999999999999999",
                          "4294967296",
                          "-4294967295",
                          "9223372036854775807",
                          "9223372036854775808",
                          "-9223372036854775809",
                          "1 2 3 4 5 6 7 8 9 0"})
      add(s, w);
  }
  Random rnd(20240614u);
  const int n = random_count();
  const std::string bad = "x.e+-,\tE";
  for (int i = 0; i < n; ++i) {
    std::int64_t v;
    switch (rnd.below(4)) {
      case 0:
        v = static_cast<std::int32_t>(rnd.gen() >> 32);
        break;
      case 1:
        v = static_cast<std::int64_t>(rnd.below(2001)) - 1000 + (rnd.coin() ? 2147483647LL : -2147483648LL);
        break;
      case 2:
        v = static_cast<std::int64_t>(rnd.gen() >> rnd.below(64)) * (rnd.coin() ? 1 : -1);
        break;
      default:
        v = static_cast<std::int64_t>(rnd.below(100000)) - 50000;
        break;
    }
    std::string s = v < 0 ? std::to_string(v).substr(1) : std::to_string(v);
    if (rnd.below(4) == 0) s = std::string(rnd.below(5), '0') + s;
    if (v < 0) s = "-" + s;
    else if (rnd.below(3) == 0) s = "+" + s;
    if (rnd.below(8) == 0) s.insert(rnd.below(s.size() + 1), 1, bad[rnd.below(bad.size())]);
    const int widths[] = {10, 11, 20};
    int w = widths[rnd.below(3)];
    s = rnd.spread(s, w);
    add(s, w);
  }

  std::vector<std::string> req;
  for (const IntField& f : fields) req.push_back("RI " + std::to_string(f.w) + " |" + f.text);
  const std::vector<std::string> ans = ask_probe(req);
  ASSERT_EQ(ans.size(), req.size()) << "the probe did not answer every field";
  int failures = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    std::int32_t v = 0;
    std::string why;
    const bool ok = convert_int(fields[i].text, v, why);
    const std::string got = ok ? "OK " + std::to_string(v) : "ERR";
    if (got != ans[i] && ++failures <= 20)
      ADD_FAILURE() << "I" << fields[i].w << " of " << quoted(fields[i].text) << ": engine " << got
                    << (ok ? "" : " (" + why + ")") << ", gfortran " << ans[i];
  }
  EXPECT_EQ(failures, 0) << "mismatches in " << fields.size() << " fields";
}

// ------------------------------------------------------------------ Fw.d

struct RealField {
  char desc;  // 'F' or 'G'
  int w, d;
  bool single;
  std::string text;  // exactly w columns
};

std::string hex_of(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(b));
  return buf;
}

std::string hex_of(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(b));
  return buf;
}

// The engine's answer in the probe's words, and its reason for a rejection.
std::string engine_answer(const RealField& f, std::string& why) {
  if (f.single) {
    float v = 0;
    return convert_real(f.text, f.d, v, why) ? "OK " + hex_of(v) : "ERR";
  }
  double v = 0;
  return convert_real(f.text, f.d, v, why) ? "OK " + hex_of(v) : "ERR";
}

bool is_zero_answer(const std::string& a, bool single) {
  return single ? (a == "OK 00000000" || a == "OK 80000000")
                : (a == "OK 0000000000000000" || a == "OK 8000000000000000");
}
bool is_infinite_answer(const std::string& a, bool single) {
  return single ? (a == "OK 7F800000" || a == "OK FF800000")
                : (a == "OK 7FF0000000000000" || a == "OK FFF0000000000000");
}

// No digit before the exponent, blanks ignored: after an optional sign, no
// digit before the first character other than a digit or point. A lone sign
// or point, "E5", a doubled sign.
bool mantissa_without_digits(const std::string& text) {
  std::string s;
  for (char c : text)
    if (c != ' ') s.push_back(c);
  size_t i = !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0;
  for (; i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.'); ++i)
    if (s[i] != '.') return false;
  return true;
}

// The exponent of a real field (blanks ignored) less its implied decimals
// (d when there is no point), capped at 10**12 in magnitude.
long long scaled_exponent(const std::string& text, int d) {
  std::string s;
  for (char c : text)
    if (c != ' ') s.push_back(c);
  size_t i = !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0;
  bool point = false;
  for (; i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.'); ++i) point = point || s[i] == '.';
  if (i < s.size() && std::strchr("EeDdQq", s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long m = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) m = std::min(m * 10 + (s[i] - '0'), 1000000000000LL);
  return (negative ? -m : m) - (point ? 0 : d);
}

// Why gfortran's reading of a field may differ from the engine's, or null.
const char* set_apart(const RealField& f, const std::string& engine, const std::string& fortran) {
  if (std::llabs(scaled_exponent(f.text, f.d)) > 9999 && (fortran == "ERR" || is_zero_answer(fortran, f.single)))
    return "gfortran takes exponents up to 9999 only";
  if (engine != "ERR" || fortran == "ERR") return nullptr;
  if (is_infinite_answer(fortran, f.single)) return "out of range: gfortran reads an infinity";
  if (f.text.find_first_of("qQ") != std::string::npos) return "gfortran takes Q as an exponent letter";
  if (mantissa_without_digits(f.text) && is_zero_answer(fortran, f.single))
    return "no digit before the exponent: gfortran reads zero";
  return nullptr;
}

// Shortest decimal text of a value of the kind, in scientific notation.
template <typename T>
std::string sci(T v, int precision = -1) {
  char buf[128];
  auto r = precision < 0 ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific)
                         : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, precision);
  return std::string(buf, r.ptr);
}

// The exact decimal digits of v (its binary value), as mantissa "d.ddd" and
// decimal exponent, trailing zeros removed.
std::string exact(long double v) {
  char buf[2000];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 1000);
  std::string s(buf, r.ptr);
  const size_t e = s.find('e');
  std::string m = s.substr(0, e);
  m.erase(m.find_last_not_of('0') + 1);
  if (m.back() == '.') m.pop_back();
  return m + s.substr(e);
}

// A decimal text written in one of the ways a field may hold it: exponent
// letter E, e, D, d or none (sign only); with or without the point (the
// last d digits then being the fraction); with a sign, leading zeros.
std::string restyle(const std::string& sci_text, int d, Random& rnd) {
  // sci_text: [-]D[.DDD]e[+-]XX
  const size_t e = sci_text.find('e');
  bool negative = sci_text[0] == '-';
  std::string m = sci_text.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
  long long exp10 = std::stoll(sci_text.substr(e + 1));
  std::string digits;
  for (char c : m)
    if (c != '.') digits.push_back(c);
  // value = 0.digits * 10**(exp10 + 1)
  std::string out;
  long long x = exp10 + 1;  // exponent for the form 0.digits
  switch (rnd.below(4)) {
    case 0:  // d.ddd with an exponent
      out = digits.substr(0, 1) + "." + digits.substr(1);
      x = exp10;
      break;
    case 1:  // .dddd with an exponent
      out = "." + digits;
      break;
    case 2: {  // the point somewhere inside, exponent to match
      const size_t p = rnd.below(digits.size() + 1);
      out = digits.substr(0, p) + "." + digits.substr(p);
      x = exp10 + 1 - static_cast<long long>(p);
      break;
    }
    default:  // no point: the digits are an integer times 10**-d
      out = digits;
      x = exp10 + 1 - static_cast<long long>(digits.size()) + d;
      break;
  }
  if (rnd.below(5) == 0) out = std::string(rnd.below(4), '0') + out;
  if (x != 0 || rnd.below(3) == 0) {
    const char* letters[] = {"E", "e", "D", "d", ""};
    const std::string letter = letters[rnd.below(5)];
    std::string sign = x < 0 ? "-" : (letter.empty() || rnd.coin() ? "+" : "");
    out += letter + sign + std::to_string(x < 0 ? -x : x);
  }
  if (negative) out = "-" + out;
  else if (rnd.below(4) == 0) out = "+" + out;
  return out;
}

// A fault put into a text: one character inserted, removed or replaced.
std::string mutate(std::string s, Random& rnd) {
  const std::string chars = "0123456789+-.eEdDqQ x,";
  const char c = chars[rnd.below(chars.size())];
  const size_t at = rnd.below(s.size() + 1);
  switch (rnd.below(3)) {
    case 0:
      s.insert(at, 1, c);
      break;
    case 1:
      if (at < s.size()) s.erase(at, 1);
      break;
    default:
      if (at < s.size()) s[at] = c;
      break;
  }
  return s;
}

struct Desc {
  char desc;
  int w, d;
};
// The input edits of the data sets and of the word parser.
constexpr Desc kDescs[] = {{'F', 15, 0}, {'F', 25, 0}, {'F', 10, 0}, {'F', 20, 0},
                           {'F', 14, 0}, {'F', 15, 7}, {'G', 15, 7}};

std::vector<RealField> real_fields(bool single) {
  std::vector<RealField> fields;
  Random rnd(single ? 20240615u : 20240616u);
  auto add = [&](const std::string& s, const Desc& ds) {
    int w = ds.w;
    if (static_cast<int>(s.size()) > w) w = static_cast<int>(s.size());
    fields.push_back({ds.desc, w, ds.d, single, columns(s, w)});
  };
  auto add_spread = [&](const std::string& s, const Desc& ds) {
    int w = ds.w;
    const std::string t = rnd.spread(s, w);
    fields.push_back({ds.desc, w, ds.d, single, columns(t, w)});
  };

  // Written out: forms of the rules, each with every edit.
  for (const Desc& ds : kDescs)
    for (const char* s : {"",
                          "0",
                          "-0",
                          "-0.0",
                          "25",
                          "2.5E3",
                          "  2.5E3  ",
                          "2.5Q",
                          "1 2",
                          "1.5+3",
                          "2.5-2",
                          "1.5 E 3",
                          " - 1 . 5 e - 2",
                          "1.5D3",
                          "1.5d+03",
                          "1.5e-3",
                          ".5",
                          "5.",
                          "+.5",
                          "-5.",
                          "1.2.3",
                          "1e5.5",
                          "1.0E",
                          "1.0E+",
                          "1.5D",
                          "1.5+",
                          "1.5++3",
                          "1.5E--3",
                          "1.5E3E",
                          "1.5E3.",
                          "1-+3",
                          "0x1p3",
                          "1.5H3",
                          "1.5f3",
                          "1,5",
                          "1.5,",
                          ",",
                          "1\t5",
                          "12345",
                          "1234567",
                          "-1234567E2",
                          "12345678901234567890123",
                          "0000000000001",
                          "1e-50",
                          "-1e-50",
                          "1e-400",
                          "1e39",
                          "1e400",
                          "3.4028235E38",
                          "1.7976931348623157E308",
                          "1.7976931348623159E308",
                          "1e-45",
                          "7e-46",
                          "8e-46",
                          "2.4703282292062327e-324",
                          "2.4703282292062328e-324",
                          "4.9e-324",
                          "1e9999",
                          "1e-9999",
                          "0e9999",
                          "1e+09999",
                          "1e0000000000005",
                          "1e10000",
                          "1e-10000",
                          "0e99999",
                          "1e2147483648",
                          "0000000000000000000000000001e5",
                          "1e-2147483648"})
      add(s, ds);

  const int n = random_count();
  for (int i = 0; i < n; ++i) {
    const Desc& ds = kDescs[rnd.below(std::size(kDescs))];
    std::string text;
    switch (rnd.below(4)) {
      case 0: {  // random bits of the kind, shortest or longer digit strings
        const std::uint64_t b = rnd.gen();
        int prec = rnd.coin() ? -1 : static_cast<int>(rnd.below(25));
        if (single) {
          float f;
          const std::uint32_t b32 = static_cast<std::uint32_t>(b >> 32);
          std::memcpy(&f, &b32, sizeof f);
          if (!std::isfinite(f)) continue;
          text = sci(f, prec);
        } else {
          double v;
          std::memcpy(&v, &b, sizeof v);
          if (!std::isfinite(v)) continue;
          text = sci(v, prec);
        }
        break;
      }
      case 1: {  // random digit strings and exponents, past the range too
        const size_t nd = 1 + rnd.below(25);
        std::string digits = std::to_string(1 + rnd.below(9)) + rnd.digits(nd - 1);
        const int span = single ? 100 : 700;
        const long long e = static_cast<long long>(rnd.below(static_cast<std::uint64_t>(span))) - span / 2;
        text = digits.substr(0, 1) + "." + digits.substr(1) + "e" + (e < 0 ? "-" : "+") + std::to_string(std::llabs(e));
        if (rnd.coin()) text = "-" + text;
        break;
      }
      case 2: {  // halfway between neighbours of the kind, and just off it
        long double lo, hi;
        if (single) {
          const float f = std::ldexp(1.0f + static_cast<float>(rnd.below(1u << 23)) * 0x1p-23f,
                                     static_cast<int>(rnd.below(60)) - 30);
          lo = f;
          hi = std::nextafter(f, std::numeric_limits<float>::infinity());
        } else {
          if (std::numeric_limits<long double>::digits < 64) continue;
          const double v =
              std::ldexp(1.0 + static_cast<double>(rnd.gen() >> 12) * 0x1p-52, static_cast<int>(rnd.below(60)) - 30);
          lo = v;
          hi = std::nextafter(v, std::numeric_limits<double>::infinity());
        }
        const std::string t = exact((lo + hi) / 2);
        std::string m = t.substr(0, t.find('e'));
        if (m.find('.') == std::string::npos) m += ".";
        switch (rnd.below(4)) {
          case 0:
            break;  // exactly halfway: ties to even
          case 1:
            m += "0000";
            break;  // the same value, longer
          case 2:
            m += "000000000001";
            break;  // just above
          default:  // cut short: just below
            if (m.size() > 12) m.resize(m.size() - 1 - rnd.below(m.size() - 12));
            break;
        }
        text = m + t.substr(t.find('e'));
        break;
      }
      default: {  // values of the magnitudes data sets hold
        const double v = (1 + static_cast<double>(rnd.gen() >> 11) * 0x1p-53 * 9) *
                         std::pow(10.0, static_cast<int>(rnd.below(20)) - 10);
        text = single ? sci(static_cast<float>(v), static_cast<int>(rnd.below(10)))
                      : sci(v, static_cast<int>(rnd.below(18)));
        if (rnd.coin()) text = "-" + text;
        break;
      }
    }
    text = restyle(text, ds.d, rnd);
    if (rnd.below(6) == 0) text = mutate(text, rnd);
    add_spread(text, ds);
  }

  // The edges of the range, exactly: halfway between the largest value and
  // the next power of two (ties to even: infinity, a failed read), and
  // halfway between zero and the smallest subnormal (ties to even: zero).
  if (std::numeric_limits<long double>::digits >= 64) {
    const long double top = single ? (static_cast<long double>(FLT_MAX) + std::ldexp(1.0L, 128)) / 2
                                   : (static_cast<long double>(DBL_MAX) + std::ldexp(1.0L, 1024)) / 2;
    const std::string t = exact(top);
    const Desc wide{'F', 0, 0};
    add(t, wide);
    add(t.substr(0, t.find('e')) + "0001" + t.substr(t.find('e')), wide);
    add(sci(std::nextafter(top, 0.0L), 60), wide);
    add("-" + t, wide);
    add("-" + sci(std::nextafter(top, 0.0L), 60), wide);
    if (single) {
      const std::string b = exact(std::ldexp(1.0L, -150));
      add(b, wide);
      add(b.substr(0, b.find('e')) + "1" + b.substr(b.find('e')), wide);
      add("-" + b.substr(0, b.find('e')) + "1" + b.substr(b.find('e')), wide);
      add(sci(std::nextafter(std::ldexp(1.0L, -150), 0.0L), 40), wide);
    }
  }
  return fields;
}

void compare_real_fields(bool single) {
  const std::vector<RealField> fields = real_fields(single);
  std::vector<std::string> req;
  for (const RealField& f : fields)
    req.push_back(std::string("R") + f.desc + " " + std::to_string(f.w) + " " + std::to_string(f.d) +
                  (single ? " f|" : " d|") + f.text);
  const std::vector<std::string> ans = ask_probe(req);
  ASSERT_EQ(ans.size(), req.size()) << "the probe did not answer every field";
  int failures = 0, apart = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    const RealField& f = fields[i];
    std::string why;
    const std::string got = engine_answer(f, why);
    if (got == ans[i]) continue;
    if (set_apart(f, got, ans[i])) {
      ++apart;
      continue;
    }
    if (++failures <= 20)
      ADD_FAILURE() << f.desc << f.w << "." << f.d << (single ? " into a real" : " into a double") << " of "
                    << quoted(f.text) << ": engine " << got << (why.empty() ? "" : " (" + why + ")") << ", gfortran "
                    << ans[i];
  }
  EXPECT_EQ(failures, 0) << "mismatches in " << fields.size() << " fields";
  std::cout << "[ compared ] " << fields.size() << " fields into " << (single ? "reals" : "doubles") << ", " << apart
            << " set apart\n";
}

TEST(FortranRealFields, SingleMatchesFortranFw_d) {
  if (!have_probe()) GTEST_SKIP() << "gfortran was not found: no Fortran reference for Fw.d input";
  compare_real_fields(true);
}

TEST(FortranRealFields, DoubleMatchesFortranFw_d) {
  if (!have_probe()) GTEST_SKIP() << "gfortran was not found: no Fortran reference for Fw.d input";
  compare_real_fields(false);
}

// Fields gfortran reads but the field rules reject, and why the rejection is
// right. Not compared with gfortran: the engine must reject them.
TEST(FortranFieldsSetApart, RejectedThoughGfortranReadsThem) {
  struct Case {
    const char* field;
    const char* reason;
  };
  const Case cases[] = {
      {"NaN", "IEEE name: a field holds digits only"},
      {"nan(0x1)", "IEEE name: a field holds digits only"},
      {"Inf", "IEEE name: a field holds digits only"},
      {"-inf", "IEEE name: a field holds digits only"},
      {"Infinity", "IEEE name: a field holds digits only"},
      {"1.5Q2", "the exponent letters are E and D"},
      {"1.5q2", "the exponent letters are E and D"},
      {"1.5Q+2", "the exponent letters are E and D"},
      {"+", "a sign without digits (gfortran: zero)"},
      {"-", "a sign without digits (gfortran: zero)"},
      {".", "a point without digits (gfortran: zero)"},
      {"-.", "a point without digits (gfortran: negative zero)"},
      {"+.", "a point without digits (gfortran: zero)"},
      {"E5", "an exponent without a number before it (gfortran: zero)"},
      {"+E5", "an exponent without a number before it (gfortran: zero)"},
      {".E5", "an exponent without a number before it (gfortran: zero)"},
      {"++1", "a doubled sign (gfortran: zero)"},
      {"+-1", "a doubled sign (gfortran: zero)"},
      {"--1", "a doubled sign (gfortran: negative zero)"},
      {"+ +1", "a doubled sign (gfortran: zero)"},
  };
  for (const Case& c : cases)
    for (int d : {0, 7}) {
      std::string why;
      float f = 1;
      double v = 1;
      EXPECT_FALSE(convert_real(columns(c.field, 15), d, f, why)) << quoted(c.field) << " into a real: " << c.reason;
      EXPECT_FALSE(convert_real(columns(c.field, 15), d, v, why)) << quoted(c.field) << " into a double: " << c.reason;
    }

  // Out of the range of the variable: a failed read; gfortran reads an
  // infinity. A value of double range still fits a double.
  for (const char* s : {"1e39", "-1e39", "3.4028236E38", "340282356779733661637539395458142568448"}) {
    std::string why;
    float f = 1;
    double v = 1;
    EXPECT_FALSE(convert_real(columns(s, 40), 0, f, why)) << quoted(s) << " into a real";
    EXPECT_TRUE(convert_real(columns(s, 40), 0, v, why)) << quoted(s) << " into a double: " << why;
  }
  for (const char* s : {"1e309", "-1.5D400", "1.7976931348623159E308"}) {
    std::string why;
    double v = 1;
    EXPECT_FALSE(convert_real(columns(s, 25), 0, v, why)) << quoted(s) << " into a double";
  }

  // An exponent beyond 9999: gfortran refuses the field, and from 2**31 on
  // reads zero. The exponent is any integer: the value is zero, tiny (zero
  // with the sign of the field) or out of range.
  struct Far {
    const char* field;
    bool ok;
    double value;
  };
  const Far far[] = {{"1e-10000", true, 0.0},      {"-1e-99999", true, -0.0},    {"0e99999", true, 0.0},
                     {"1e-2147483648", true, 0.0}, {"1 e-1 0 0 0 0", true, 0.0}, {"1e10000", false, 0},
                     {"-1.5+99999", false, 0},     {"1e2147483648", false, 0},   {"1e99999999999999999999", false, 0}};
  for (const Far& c : far) {
    std::string why;
    float f = 1;
    double v = 1;
    EXPECT_EQ(convert_real(columns(c.field, 25), 0, f, why), c.ok) << quoted(c.field) << " into a real";
    EXPECT_EQ(convert_real(columns(c.field, 25), 0, v, why), c.ok) << quoted(c.field) << " into a double";
    if (c.ok) {
      EXPECT_EQ(hex_of(f), hex_of(static_cast<float>(c.value))) << quoted(c.field) << " into a real";
      EXPECT_EQ(hex_of(v), hex_of(c.value)) << quoted(c.field) << " into a double";
    }
  }
}

}  // namespace
}  // namespace tal

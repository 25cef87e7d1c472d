#pragma once
// The page's own numbers in one notation per column: five significant
// digits of the column's largest magnitude in fixed notation when every
// value of the column reads well so (the magnitudes from 1.0E-3 to 1.0E5,
// none below a thousandth of the largest), else every value in scientific
// notation with five significant digits (1.2345E-04). A value quoted from a
// report keeps the report's text and is not formatted here.

#include <string>
#include <vector>

namespace summary {

class ColumnFormat {
 public:
  explicit ColumnFormat(const std::vector<double>& values);
  std::string operator()(double v) const;
  bool scientific() const { return scientific_; }

 private:
  bool scientific_ = false;
  int decimals_ = 4;
};

}  // namespace summary

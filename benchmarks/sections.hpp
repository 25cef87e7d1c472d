#pragma once
// A data set of a generated case, written with the names of its sections:
// DIR/case.sections gets one line a section, in file order, with the data
// set, the section and its number of lines, separated by tabs
// ("case._rs<TAB>weight matrix<TAB>600"). The tests that damage one section
// of a case read its place there instead of computing it again.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "common/runtime/output_units.hpp"

class SectionedUnit : public tal::OutputUnit {
 public:
  // Creates DIR/NAME; its lines up to the first section() are the section `first`.
  SectionedUnit(const std::filesystem::path& dir, const std::string& name, std::string first)
      : file_((dir / name).string()), list_(dir / "case.sections"), name_(name), section_(std::move(first)) {}
  ~SectionedUnit() override { record(); }
  SectionedUnit(const SectionedUnit&) = delete;
  SectionedUnit& operator=(const SectionedUnit&) = delete;

  void put_line(std::string_view line) override {
    ++lines_;
    file_.put_line(line);
  }
  void put_text(std::string_view lines) override {
    for (char c : lines) lines_ += c == '\n';
    file_.put_text(lines);
  }
  // Ends the current section and begins `name`.
  void section(std::string name) {
    record();
    section_ = std::move(name);
  }

 private:
  void record() {
    std::ofstream(list_, std::ios::app) << name_ << '\t' << section_ << '\t' << lines_ << '\n';
    lines_ = 0;
  }
  tal::FileUnit file_;
  std::filesystem::path list_;
  std::string name_, section_;
  long lines_ = 0;
};

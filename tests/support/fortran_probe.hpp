#pragma once
// Runs the gfortran probe over a batch of request lines and returns its answer
// lines. Its output goes to a regular file: to a pipe the Fortran run-time
// library would write record by record, which is slow.

#include <string>
#include <vector>

namespace taltest {

// The path of the probe built with the tests; empty when gfortran was not found.
std::string fortran_probe();

// The answer lines of the probe for the request lines; empty when the probe
// did not run.
std::vector<std::string> run_fortran_probe(const std::string& requests);

}  // namespace taltest

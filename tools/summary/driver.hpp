#pragma once
// talvern-summary: finds the output prefix as the programs do (the NAME file
// on the command line or typed, or --prefix OUTNAM), reads whatever of the
// three analyses exist for it (OUTNAM.#nr with ._rs, ._ws, ._md and ._ce;
// OUTNAM.#be with ._b1 to ._b3; OUTNAM.#cf with ._cf), says on the console
// which it found, and writes the page OUTNAM-summary.html, with the
// influence table and picture of the residuals beside it.

#include <string>
#include <vector>

namespace summary {

void run(const std::vector<std::string>& args);

}  // namespace summary

// Writes the seed corpus of the DNG colour target into a folder: the
// built-in colour data written out as a colour file, one with both matrices
// and neutral factors on lines of their own, one with a zero illuminant,
// and one that ends in the middle of a matrix.

#include <filesystem>
#include <sstream>
#include <string>

#include "fuzz/FuzzSeeds.h"
#include "view/core/RetrievalTags.h"

namespace {

std::string ColourFileText(const DngColorData& d, bool withNeutral) {
  std::ostringstream out;
  out.precision(9);
  out << d.illuminant1;
  for (double v : d.matrix1) out << ' ' << v;
  out << '\n' << d.illuminant2;
  for (double v : d.matrix2) out << ' ' << v;
  out << '\n';
  if (withNeutral) out << "0.5 1 1.25\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  return fuzzsupport::SeedMain(argc, argv, [](const std::filesystem::path& folder) {
    const DngColorData builtIn;
    using fuzzsupport::WriteSeedFile;
    return !WriteSeedFile(folder / "built-in", ColourFileText(builtIn, false)) +
           !WriteSeedFile(folder / "with-neutral", ColourFileText(builtIn, true)) +
           !WriteSeedFile(folder / "zero-illuminant", "0 1 0 0 0 1 0 0 0 1\n21 1.5 -0.25 0 0 1 0 0 0.125 1\n") +
           !WriteSeedFile(folder / "cut-matrix", "23 1 2 3 4\n");
  });
}

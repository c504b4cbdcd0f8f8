// The golden list and its pictures: every picture of the bundled corpus
// (data/bmpsuite, data/photos) and every generated one, each with the hash of
// its edge drawing ("-" where the picture is refused and nothing is written).
// The list lives in golden/corpus.txt and golden/generated.txt, one
// "name<TAB>hash" line a picture; golden_list prints both.
#pragma once

#include <string>
#include <vector>

#include "support/bmp_bytes.h"
#include "support/random_pictures.h"

namespace bmptrace::testing {

struct GoldenCase {
  std::string name;          // "bmpsuite/g/pal8.bmp" or "random-d8-13x11-s47.bmp"
  std::string input;         // corpus: the file; generated: empty
  std::string expectedFile;  // corpus: the expected output, if it exists
  bool generated = false;
  PictureRecipe recipe{};    // generated only
  std::string expectedHash;  // from the list; empty when the list lacks it
};

struct TracedHash {
  std::string hash;  // "-" when no output was written
  Bytes output;
};

// Every test picture, with its golden hash where the list has one.
std::vector<GoldenCase> GoldenCases(const std::string& dataFolder, const std::string& goldenFolder);

// Names in the list that match no test picture.
std::vector<std::string> StaleGoldenNames(const std::string& dataFolder, const std::string& goldenFolder);

// Traces the picture into a temporary folder and hashes the output.
TracedHash TraceHash(const GoldenCase& c);

// For a mismatch: the first differing pixel against the expected file, where
// there is one; otherwise what is known (size and depth of the input).
std::string DescribeDifference(const GoldenCase& c, const TracedHash& got);

// The lines of one list: corpus or generated pictures.
std::string GoldenLines(const std::vector<GoldenCase>& cases, bool generated);

}  // namespace bmptrace::testing

/*
 * Pairs corpus files and generated recipes with their recorded hashes, traces them and explains
 * mismatches. GoldenCases joins the cases to both lists by name, the only key between them, and
 * StaleGoldenNames looks the other way for names without a case. TraceHash runs one case, and
 * DescribeDifference needs its result together with that same case. GoldenLines traces again and
 * writes lines in the form ReadList parses.
 */
#include "support/golden.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "export/run_trace.h"
#include "support/fnv1a.h"
#include "support/temp_folder.h"
#include "support/trace_files.h"

namespace bmptrace::testing {

namespace {

namespace fs = std::filesystem;

// Each name is both a folder under the data folder and the first part of its cases' names.
const char* const kCorpora[] = {"bmpsuite", "photos"};

std::map<std::string, std::string> ReadList(const std::string& path) {
  std::map<std::string, std::string> hashes;
  // A list that cannot be opened reads as empty, which leaves its cases without an expected hash.
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    // When a name is repeated within a list, the last line wins.
    hashes[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return hashes;
}

std::map<std::string, std::string> ReadLists(const std::string& goldenFolder) {
  std::map<std::string, std::string> hashes = ReadList(goldenFolder + "/corpus.txt");
  const std::map<std::string, std::string> generated = ReadList(goldenFolder + "/generated.txt");
  // insert keeps entries that are already there, so corpus.txt wins over generated.txt for a name
  // in both.
  hashes.insert(generated.begin(), generated.end());
  return hashes;
}

// The byte at `offset` of a BMP file as a place in the picture.
std::string PlaceOfByte(const Bytes& file, std::size_t offset) {
  // The field reads below need the complete headers; on a shorter file they could throw.
  if (file.size() < 54) return "byte " + std::to_string(offset) + " (the file has no complete header)";
  const std::uint32_t offBits = Read32(file, 10);
  if (offset < 54) return "byte " + std::to_string(offset) + " of the headers";
  if (offset < offBits) return "byte " + std::to_string(offset) + " of the palette or masks";
  const auto width = static_cast<std::int32_t>(Read32(file, 18));
  const auto height = static_cast<std::int32_t>(Read32(file, 22));
  const std::uint32_t depth = Read16(file, 28);
  // Rows are rounded up to whole 32-bit units: 13 pixels of 4 bits are 52 bits, hence 8 bytes.
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * depth + 31) / 32 * 4;
  // A depth of 0 makes rowBytes 0, so this return also guards the divisions below. Negative
  // heights get only the byte's number.
  if (width <= 0 || height <= 0 || rowBytes == 0) return "byte " + std::to_string(offset);
  const std::uint64_t row = (offset - offBits) / rowBytes;
  // This finds the pixel that holds the byte's first bit. At 24 bits, byte 7 of a row gives 56 /
  // 24, column 2; at 4 bits, byte 3 gives column 6, the left one of its two pixels.
  const std::uint64_t column = (offset - offBits) % rowBytes * 8 / depth;
  if (row >= static_cast<std::uint64_t>(height)) return "byte " + std::to_string(offset) + " after the pixels";
  if (column >= static_cast<std::uint64_t>(width)) {
    return "byte " + std::to_string(offset) + " (padding of row " + std::to_string(row) + ")";
  }
  // Rows are stored bottom-up, so stored row 0 of a picture 10 high is y = 9.
  return "pixel (" + std::to_string(column) + ", " + std::to_string(height - 1 - static_cast<std::int64_t>(row)) +
         ") (x, y from the top left; byte " + std::to_string(offset) + ")";
}

std::vector<GoldenCase> CorpusCases(const std::string& dataFolder) {
  std::vector<GoldenCase> cases;
  for (const char* corpus : kCorpora) {
    const fs::path root = fs::path(dataFolder) / corpus;
    std::vector<std::string> relatives;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_regular_file() && entry.path().extension() == ".bmp") {
        // generic_string writes '/' on every platform, so the names match those in the lists.
        relatives.push_back(entry.path().lexically_relative(root).generic_string());
      }
    }
    // Directory iteration has no specified order; sorting keeps the cases and the printed lists
    // stable.
    std::sort(relatives.begin(), relatives.end());
    for (const std::string& relative : relatives) {
      GoldenCase c;
      c.name = std::string(corpus) + "/" + relative;
      c.input = dataFolder + "/" + c.name;
      std::string flat = relative;
      // Expected files lie in one flat folder per corpus: "g/pal8.bmp" becomes "g_pal8.bmp".
      std::replace(flat.begin(), flat.end(), '/', '_');
      c.expectedFile = dataFolder + "/expected/" + corpus + "/" + flat;
      cases.push_back(c);
    }
  }
  return cases;
}

}  // namespace

std::vector<GoldenCase> GoldenCases(const std::string& dataFolder, const std::string& goldenFolder) {
  std::vector<GoldenCase> cases = CorpusCases(dataFolder);
  for (const PictureRecipe& recipe : GeneratedRecipes()) {
    GoldenCase c;
    c.name = recipe.name();
    c.generated = true;
    c.recipe = recipe;
    cases.push_back(c);
  }
  const std::map<std::string, std::string> hashes = ReadLists(goldenFolder);
  for (GoldenCase& c : cases) {
    const auto found = hashes.find(c.name);
    // A case missing from the lists keeps an empty hash, which differs from "-", the mark for no
    // output.
    if (found != hashes.end()) c.expectedHash = found->second;
  }
  return cases;
}

std::vector<std::string> StaleGoldenNames(const std::string& dataFolder, const std::string& goldenFolder) {
  std::map<std::string, std::string> hashes = ReadLists(goldenFolder);
  // What is left after removing each known case is stale, and the map keeps it sorted by name.
  for (const GoldenCase& c : GoldenCases(dataFolder, goldenFolder)) hashes.erase(c.name);
  std::vector<std::string> stale;
  for (const auto& entry : hashes) stale.push_back(entry.first);
  return stale;
}

TracedHash TraceHash(const GoldenCase& c) {
  TempFolder folder;
  const std::string input = c.generated ? folder.Write("in.bmp", MakePicture(c.recipe)) : c.input;
  const std::string output = folder.File("out.bmp");
  (void)testing::TraceFile(input, output);
  TracedHash traced;
  // The output file alone decides the result; the status of the trace is dropped on purpose by the
  // cast above.
  if (!FileExists(output)) {
    traced.hash = "-";
    return traced;
  }
  traced.output = ReadBytes(output);
  traced.hash = HashText(traced.output);
  return traced;
}

std::string DescribeDifference(const GoldenCase& c, const TracedHash& got) {
  std::ostringstream out;
  if (c.generated) {
    out << "generated picture " << c.recipe.width << " x " << c.recipe.height << " at " << c.recipe.depth
        << " bits, seed " << c.recipe.seed << "; no expected file to compare with";
    return out.str();
  }
  if (c.expectedFile.empty() || !FileExists(c.expectedFile)) {
    out << (got.hash == "-" ? "no output was written" : "an output was written") << "; no expected file for "
        << c.input;
    return out.str();
  }
  if (got.hash == "-") return "no output was written, but " + c.expectedFile + " exists";
  const Bytes expected = ReadBytes(c.expectedFile);
  const std::size_t common = std::min(expected.size(), got.output.size());
  std::size_t first = 0;
  while (first < common && expected[first] == got.output[first]) ++first;
  // Equal bytes mean the recorded hash, not the output, disagrees with the expected file.
  if (first == common && expected.size() == got.output.size()) return "the bytes equal " + c.expectedFile;
  // One file is the beginning of the other, so there is no differing byte to place and the sizes
  // are given.
  if (first == common) {
    out << "the output has " << got.output.size() << " bytes, " << c.expectedFile << " " << expected.size();
    return out.str();
  }
  // The place is worked out from the expected file's headers, so damaged headers in the output
  // cannot distort it.
  out << "first difference from " << c.expectedFile << " at " << PlaceOfByte(expected, first) << ": "
      << int(got.output[first]) << " instead of " << int(expected[first]);
  return out.str();
}

std::string GoldenLines(const std::vector<GoldenCase>& cases, bool generated) {
  std::string lines;
  for (const GoldenCase& c : cases) {
    if (c.generated == generated) lines += c.name + "\t" + TraceHash(c).hash + "\n";
  }
  return lines;
}

}  // namespace bmptrace::testing

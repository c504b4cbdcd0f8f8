/*
 * Turns a recipe into the bytes of a BMP file, taking all variation from one generator seeded by
 * the recipe. Paint draws the picture as whole numbers, then MakePicture draws the palette and
 * packs the pixels into rows. Both take from the same sequence, so the number and order of draws
 * are part of the result: adding, removing or moving one changes what follows, and with it the
 * golden hashes.
 */
#include "support/random_pictures.h"

#include <algorithm>

namespace bmptrace::testing {

namespace {

// SplitMix64: a fixed sequence from a seed, with no dependence on the
// standard library's distributions (which differ between libraries).
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    // Only this addition changes the state; the mixing works on a copy. Unsigned overflow wraps,
    // the same on every machine.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // A whole number in [0, bound).
  int Below(int bound) { return static_cast<int>(Next() % static_cast<std::uint64_t>(bound)); }

 private:
  std::uint64_t state_;
};

// Plain ints leave room for sums outside 0 to 255 until Clamp8 brings them back.
struct Rgb8 {
  int red, green, blue;
};

std::uint8_t Clamp8(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// A picture as whole numbers: rectangles and discs of a few colours (or
// palette indices) over a background, with a gradient and noise on top.
// Indexed pictures use the red channel as the index.
std::vector<Rgb8> Paint(const PictureRecipe& r, Random& random, int indexCount) {
  const int w = r.width;
  const int h = r.height;
  auto colour = [&] {
    if (indexCount > 0) return Rgb8{random.Below(indexCount), 0, 0};
    // Braces evaluate their items from left to right, which fixes the order of the three draws;
    // function arguments would leave it to the compiler.
    return Rgb8{random.Below(256), random.Below(256), random.Below(256)};
  };
  // colour() is called once, so the whole background has one colour.
  std::vector<Rgb8> pixels(static_cast<std::size_t>(w) * h, colour());
  const int shapes = 1 + random.Below(6);
  for (int s = 0; s < shapes; ++s) {
    const Rgb8 c = colour();
    const int cx = random.Below(w), cy = random.Below(h);
    // max keeps the bound at 1 or more, since Below(0) would divide by zero. A width of 13 gives
    // radii 1 to 6, a width of 1 gives radius 1.
    const int rx = 1 + random.Below(std::max(1, w / 2)), ry = 1 + random.Below(std::max(1, h / 2));
    const bool disc = random.Below(2) == 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::int64_t dx = x - cx, dy = y - cy;
        const std::int64_t sx = rx, sy = ry;
        // The ellipse test is multiplied out to stay in whole numbers. With radii 3 and 2, the
        // offset (2, 1) gives 16 + 9 = 25, within 36; (3, 1) gives 36 + 9 = 45, outside.
        const bool inside = disc ? dx * dx * sy * sy + dy * dy * sx * sx <= sx * sx * sy * sy
                                 : (dx < 0 ? -dx : dx) <= sx && (dy < 0 ? -dy : dy) <= sy;
        if (inside) pixels[static_cast<std::size_t>(y) * w + x] = c;
      }
    }
  }
  const int slope = random.Below(5);  // grey levels per 8 pixels
  const int noise = std::vector<int>{0, 3, 12, 40, 255}[random.Below(5)];
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      Rgb8& p = pixels[static_cast<std::size_t>(y) * w + x];
      // Indices get no gradient or jitter, as a sum could leave the palette. A noise of 40
      // replaces an index when the draw is below 10 of 256; a noise of 3 still draws but changes
      // nothing, and 0 draws nothing.
      if (indexCount > 0) {
        // Noise in an indexed picture: now and then another index.
        if (noise > 0 && random.Below(256) < noise / 4) p.red = random.Below(indexCount);
        continue;
      }
      const int shift = slope * (x + y) / 8;
      // The range is symmetric: a noise of 3 draws 0 to 6 and gives -3 to 3. Each channel draws
      // its own, so noise also shifts the hue.
      auto jitter = [&] { return noise == 0 ? 0 : random.Below(2 * noise + 1) - noise; };
      p.red = Clamp8(p.red + shift + jitter());
      p.green = Clamp8(p.green + shift + jitter());
      p.blue = Clamp8(p.blue + shift + jitter());
    }
  }
  return pixels;
}

// Adding 31 rounds up to whole 32-bit units: 33 pixels of 1 bit take 8 bytes, 32 take 4.
std::uint64_t RowBytes(int width, int depth) { return (static_cast<std::uint64_t>(width) * depth + 31) / 32 * 4; }

}  // namespace

std::string PictureRecipe::name() const {
  std::string depthName = "d" + std::to_string(depth);
  // Two recipes share depth 16, so the name tells their masks apart.
  if (depth == 16) depthName += masks565 ? "m565" : "m555";
  return "random-" + depthName + "-" + std::to_string(width) + "x" + std::to_string(height) + "-s" +
         std::to_string(seed) + ".bmp";
}

std::vector<PictureRecipe> GeneratedRecipes() {
  // Below 3 and 5 pixels the stages skip the frame, ring or interior; odd
  // widths exercise every row padding; the larger ones give long edges.
  const std::pair<int, int> sizes[] = {{1, 1},  {2, 3},   {3, 2},  {3, 3},   {4, 3},    {3, 7},   {7, 3},
                                       {5, 5},  {6, 4},   {8, 8},  {9, 2},   {13, 11},  {16, 9},  {31, 17},
                                       {33, 1}, {1, 29},  {64, 48}, {101, 67}, {150, 5}, {5, 150}, {127, 96}};
  const struct {
    int depth;
    bool masks565;
  } depths[] = {{1, false}, {4, false}, {8, false}, {16, false}, {16, true}, {24, false}, {32, false}};
  std::vector<PictureRecipe> recipes;
  // Seeds run on across the depths: with 21 sizes, the first picture of depth 4 has seed 22. A
  // size or depth put in the middle renames and changes the pictures after it.
  std::uint64_t seed = 1;
  for (const auto& d : depths) {
    for (const auto& s : sizes) recipes.push_back(PictureRecipe{d.depth, d.masks565, s.first, s.second, seed++});
  }
  return recipes;
}

Bytes MakePicture(const PictureRecipe& r) {
  Random random(r.seed);
  // Depth 4 gives 16 indices; 0 marks pictures that store colours directly.
  const int indexCount = r.depth <= 8 ? 1 << r.depth : 0;
  const std::vector<Rgb8> pixels = Paint(r, random, indexCount);

  Bytes table;  // palette or masks
  if (indexCount > 0) {
    for (int i = 0; i < indexCount; ++i) {
      AppendColor(table, ColorQuad{static_cast<std::uint8_t>(random.Below(256)),
                                   static_cast<std::uint8_t>(random.Below(256)),
                                   static_cast<std::uint8_t>(random.Below(256)), 0});
    }
  } else if (r.depth == 16 && r.masks565) {
    // The masks stand in the order red, green, blue, directly after the headers.
    for (std::uint32_t mask : {0xF800u, 0x07E0u, 0x001Fu}) Append32(table, mask);
  }
  const std::uint64_t rowBytes = RowBytes(r.width, r.depth);
  BmpFields fields;
  fields.biWidth = r.width;
  fields.biHeight = r.height;
  fields.biBitCount = static_cast<std::uint16_t>(r.depth);
  fields.biCompression = r.depth == 16 && r.masks565 ? 3 : 0;
  // The pixels follow the table: 16 palette entries of 4 bytes put them at 54 + 64 = 118.
  fields.bfOffBits = static_cast<std::uint32_t>(54 + table.size());
  fields.biSizeImage = static_cast<std::uint32_t>(rowBytes * r.height);
  fields.bfSize = fields.bfOffBits + fields.biSizeImage;
  fields.biXPelsPerMeter = fields.biYPelsPerMeter = 2835;

  Bytes bytes = HeaderBytes(fields);
  bytes.insert(bytes.end(), table.begin(), table.end());
  for (int y = r.height - 1; y >= 0; --y) {  // bottom-up
    // Starting from zeros sets the padding and lets the packed depths below OR their bits in.
    Bytes row(rowBytes, 0);
    for (int x = 0; x < r.width; ++x) {
      const Rgb8& p = pixels[static_cast<std::size_t>(y) * r.width + x];
      switch (r.depth) {
        case 1:
        case 4:
        case 8: {
          const int bit = x * r.depth;
          // The leftmost pixel takes the highest bits. At 4 bits, x = 2 starts at bit 8 and shifts
          // by 4 into the upper half of byte 1; x = 3 shifts by 0 into the lower half.
          row[bit / 8] |= static_cast<std::uint8_t>(p.red << (8 - r.depth - bit % 8));
          break;
        }
        case 16: {
          // Channels lose their low bits to fit: red 200 becomes 25 in five bits, green 200
          // becomes 50 in six.
          const std::uint32_t value =
              r.masks565 ? (p.red >> 3) << 11 | (p.green >> 2) << 5 | p.blue >> 3
                         : (p.red >> 3) << 10 | (p.green >> 3) << 5 | p.blue >> 3;
          row[2 * x] = static_cast<std::uint8_t>(value);
          row[2 * x + 1] = static_cast<std::uint8_t>(value >> 8);
          break;
        }
        default: {
          const std::size_t at = static_cast<std::size_t>(x) * (r.depth / 8);
          row[at] = static_cast<std::uint8_t>(p.blue);
          row[at + 1] = static_cast<std::uint8_t>(p.green);
          row[at + 2] = static_cast<std::uint8_t>(p.red);
          if (r.depth == 32) row[at + 3] = static_cast<std::uint8_t>(random.Below(256));  // alpha plays no part
        }
      }
    }
    bytes.insert(bytes.end(), row.begin(), row.end());
  }
  return bytes;
}

}  // namespace bmptrace::testing

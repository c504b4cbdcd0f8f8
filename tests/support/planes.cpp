/*
 * Holds a trace state with three planes of one size and moves whole planes in and out as plain
 * values. The constructor stores the width and height in the state, and Fill and Cells take their
 * loop bounds from there, so a test that changes them must keep them within the planes.
 */
#include "support/planes.h"

#include <stdexcept>

namespace bmptrace::testing {

namespace {

template <typename Cell>
void Fill(const TraceState& state, Plane<Cell>& plane, Cell value) {
  for (std::uint32_t x = 0; x < state.width; ++x) {
    for (std::uint32_t y = 0; y < state.height; ++y) plane.At(x, y) = value;
  }
}

template <typename Cell>
std::vector<Cell> Cells(const TraceState& state, const Plane<Cell>& plane) {
  std::vector<Cell> cells;
  for (std::uint32_t x = 0; x < state.width; ++x) {
    // Cell (x, y) lands at x * height + y: at height 3, cell (2, 1) is element 7.
    for (std::uint32_t y = 0; y < state.height; ++y) cells.push_back(plane.At(x, y));
  }
  return cells;
}

}  // namespace

PlanesFixture::PlanesFixture(std::uint32_t width, std::uint32_t height) {
  state.width = width;
  state.height = height;
  if (!state.intensity.Create(width, height) || !state.direction.Create(width, height) ||
      !state.magnitude.Create(width, height)) {
    throw std::runtime_error("planes do not fit");
  }
}

PlanesFixture::~PlanesFixture() { ReleasePlanes(state); }

// Fill deduces one cell type from plane and value, so both must match. The cast keeps the low
// eight bits: 256 fills with 0.
void PlanesFixture::FillIntensity(std::int32_t value) { Fill(state, state.intensity, static_cast<std::uint8_t>(value)); }
void PlanesFixture::FillMagnitude(std::int32_t value) { Fill(state, state.magnitude, value); }
void PlanesFixture::FillDirection(float value) { Fill(state, state.direction, value); }
std::vector<std::int32_t> PlanesFixture::Intensity() const {
  const std::vector<std::uint8_t> cells = Cells(state, state.intensity);
  // Widening lets tests compare and print intensities as numbers.
  return std::vector<std::int32_t>(cells.begin(), cells.end());
}
std::vector<std::int32_t> PlanesFixture::Magnitude() const { return Cells(state, state.magnitude); }
std::vector<float> PlanesFixture::Direction() const { return Cells(state, state.direction); }

}  // namespace bmptrace::testing

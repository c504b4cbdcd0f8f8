#include "support/planes.h"

#include <stdexcept>

namespace bmptrace::testing {

namespace {

template <typename Cell>
void Fill(Plane<Cell>& plane, Cell value) {
  for (std::uint32_t x = 0; x < traceState.width; ++x) {
    for (std::uint32_t y = 0; y < traceState.height; ++y) plane.At(x, y) = value;
  }
}

template <typename Cell>
std::vector<Cell> Cells(const Plane<Cell>& plane) {
  std::vector<Cell> cells;
  for (std::uint32_t x = 0; x < traceState.width; ++x) {
    for (std::uint32_t y = 0; y < traceState.height; ++y) cells.push_back(plane.At(x, y));
  }
  return cells;
}

}  // namespace

PlanesFixture::PlanesFixture(std::uint32_t width, std::uint32_t height) {
  traceState.width = width;
  traceState.height = height;
  if (!traceState.intensity.Create(width, height) || !traceState.direction.Create(width, height) ||
      !traceState.magnitude.Create(width, height)) {
    throw std::runtime_error("planes do not fit");
  }
}

PlanesFixture::~PlanesFixture() { ReleasePlanes(); }

void PlanesFixture::FillIntensity(std::int32_t value) { Fill(traceState.intensity, value); }
void PlanesFixture::FillMagnitude(std::int32_t value) { Fill(traceState.magnitude, value); }
void PlanesFixture::FillDirection(float value) { Fill(traceState.direction, value); }
std::vector<std::int32_t> PlanesFixture::Intensity() const { return Cells(traceState.intensity); }
std::vector<std::int32_t> PlanesFixture::Magnitude() const { return Cells(traceState.magnitude); }
std::vector<float> PlanesFixture::Direction() const { return Cells(traceState.direction); }

}  // namespace bmptrace::testing

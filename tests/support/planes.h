// A trace state with planes of a given size, for tests of single stages,
// released afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "trace/trace_state.h"

namespace bmptrace::testing {

class PlanesFixture {
 public:
  PlanesFixture(std::uint32_t width, std::uint32_t height);
  ~PlanesFixture();
  PlanesFixture(const PlanesFixture&) = delete;
  PlanesFixture& operator=(const PlanesFixture&) = delete;

  void FillIntensity(std::int32_t value);
  void FillMagnitude(std::int32_t value);
  void FillDirection(float value);
  // Every cell of a plane, column by column.
  std::vector<std::int32_t> Intensity() const;
  std::vector<std::int32_t> Magnitude() const;
  std::vector<float> Direction() const;

  TraceState state;
};

}  // namespace bmptrace::testing

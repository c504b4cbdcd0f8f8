// The building blocks of the four numeric stages, exposed so that each can be
// checked on its own.
#pragma once

#include <cstdint>

#include "trace/plane.h"

namespace bmptrace {

struct TraceState;
struct GreyRowPlaces;

// A kernel of up to 5 × 5 weights: entry [i][j] weighs the cell at x offset
// i - size/2 and y offset j - size/2 from the centre (first index across the
// picture, second down it). A 3 × 3 kernel uses entries [0..2][0..2].
using Kernel = std::int32_t[5][5];

// The Gaussian smoothing kernel; its weights sum to 159.
extern const Kernel kSmoothingKernel;
// The single-precision value nearest to 1/159 (bit pattern 0x3BCE168A),
// slightly below it. Each term is multiplied by it; nothing divides by 159.
constexpr float kSmoothingScale = 0x1.9c2d14p-8f;

// N / 159 for every whole number N from 0 to 159 × 255 (the largest
// weighted sum of a window) is (N × kSmoothingQuotientFactor) >>
// kSmoothingQuotientShift, with no overflow of 32 bits.
constexpr std::uint32_t kSmoothingQuotientFactor = 52759;
constexpr int kSmoothingQuotientShift = 23;

// H: the weighted left column minus the weighted right column.
extern const Kernel kHorizontalKernel;
// V: the weighted row below minus the weighted row above.
extern const Kernel kVerticalKernel;

// 180 / 3.14159 as the double nearest to 57.29582790879778, slightly more than
// 180 / pi: an angle of exactly pi comes out above 180 degrees.
constexpr double kDegreeFactor = 57.29582790879778;

constexpr std::int32_t kLowThreshold = 65;   // weak from here up
constexpr std::int32_t kHighThreshold = 80;  // strong above this

// The weighted sum of `kernel` over `intensity` around (centreX,
// centreY), in single precision: each integer term times `scale` in double,
// added to the running sum in double and rounded back to single precision,
// the terms taken column by column of the window, each column top down. The
// caller keeps the window inside the plane. +0 for a size of 0 or less.
float ConvolveAt(const Plane<std::uint8_t>& intensity, const Kernel& kernel, std::int32_t size, float scale, std::int32_t centreX, std::int32_t centreY);

// The gradient magnitude of responses H and V: V·V + H·H in single precision,
// its double square root rounded to single precision, truncated.
std::int32_t GradientMagnitude(float h, float v);

// The gradient angle in degrees: atan2(V, H) in double times the degree
// factor, rounded to single precision. Its sector, for responses in
// -1020..1020, is the same with any atan2 within 2 ulp (see its definition).
float GradientAngle(float h, float v);

// True when low1 <= angle <= high1 or low2 <= angle <= high2.
bool AngleInRanges(float angle, float low1, float high1, float low2, float high2);

// The direction sector of an angle in degrees: 0, 45, 90 or 135, or -1 when
// the angle lies in none (beyond ±180). Closed sectors, tested in that order.
std::int32_t QuantizeAngle(float angle);

// True when centre is strictly greater than both neighbours.
bool IsLocalMaximum(std::int32_t centre, std::int32_t neighbour1, std::int32_t neighbour2);

// The numeric stages in two forms. The reference form is the literal one:
// cell by cell in the stated order through ConvolveAt, GradientAngle and the
// rest. The fast form computes the same planes bit for bit by other means:
// the smoothing in strips of columns (SmoothIntensityFast), the three edge
// stages as one sweep down the rows (MarkEdgesFast). SmoothIntensity() and
// MarkEdges() run one of them (StageForm).
void SmoothIntensityReference(TraceState& state);
void SmoothIntensityFast(TraceState& state);
void ComputeGradientsReference(TraceState& state);
void SuppressNonMaximaReference(TraceState& state);
void ApplyHysteresisReference(TraceState& state);

// The fast form of ComputeGradients, SuppressNonMaxima and ApplyHysteresis in
// one sweep down the rows, with the same edge map in `intensity`. It keeps
// row y of magnitudes in row y % kMagnitudeRows of the magnitude plane and of
// directions in row y % kDirectionRows of the direction plane, so those planes
// need only that many rows (fewer in a shorter picture); what they hold
// afterwards is of no use.
constexpr std::uint32_t kMagnitudeRows = 8;  // a power of two, at least the 5 the threshold reads
constexpr std::uint32_t kDirectionRows = 2;
// The sweep widens each smoothed row to 32-bit cells once, for the gradients
// of the three rows that read it, into kWidenedRows rows that follow the
// magnitude rows in the magnitude plane.
constexpr std::uint32_t kWidenedRows = 3;
// Inside the ring one cell from the border it keeps instead a byte class of
// each cell for the threshold (edge_class_rows.h), row y in row y %
// kClassRows of kClassRows rows of bytes, four to a row of the magnitude
// plane, after the widened rows.
constexpr std::uint32_t kClassRows = 8;  // a power of two, at least the 5 the threshold reads
// The rows of the sweep's magnitude plane for a picture `height` rows high.
constexpr std::uint32_t SweepMagnitudeRows(std::uint32_t height) {
  return (height < kMagnitudeRows ? height : kMagnitudeRows) + kWidenedRows + kClassRows / 4;
}
// With `places`, every row of the edge map also goes there once final.
void MarkEdgesFast(TraceState& state, const GreyRowPlaces* places = nullptr);

// The fast smoothing's working copy of the cells around a strip, with its
// place in the strip (a StripRun of smoothing_strip.h): on one thread taken
// with the planes, in TraceState, rather than on the stack, so that a call
// into the library needs little of its caller's.
constexpr std::uint64_t kSmoothingRunBytes = 512 * 36 * 2 + 5 * 8 + 2 * 124 * 32;

}  // namespace bmptrace

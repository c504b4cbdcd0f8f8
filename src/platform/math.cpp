/*
 * Forwards each call unchanged to the standard library, so a negative Sqrt argument yields NaN.
 */
#include "platform/math.h"

#include <cmath>

namespace bmptrace::platform {

double Floor(double x) { return std::floor(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Atan2(double y, double x) { return std::atan2(y, x); }

}  // namespace bmptrace::platform

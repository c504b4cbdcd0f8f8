// The three double-precision functions the trace relies on, from the C
// library. floor is exact and sqrt correctly rounded on every IEEE target.
// atan2 is not: no C library promises its correctly rounded value, and they
// differ in the last bits. The trace does not depend on those bits: any value
// within two units in the last place of the one the tests' C library gives
// yields the same directions (see GradientAngle). It needs a result in
// [-pi, pi], +0 for two zero arguments and +pi for y = +0 with x < 0.
#pragma once

namespace bmptrace::platform {

double Floor(double x);
double Sqrt(double x);
double Atan2(double y, double x);

}  // namespace bmptrace::platform

// The four double-precision functions the trace relies on. Each must give the
// exact IEEE result where one exists: floor and ceil are exact, sqrt is
// correctly rounded; atan2 returns a value in [-pi, pi], +0 for two zero
// arguments and +pi for y = +0 with x < 0.
#pragma once

namespace bmptrace::platform {

double Floor(double x);
double Ceil(double x);
double Sqrt(double x);
double Atan2(double y, double x);

}  // namespace bmptrace::platform

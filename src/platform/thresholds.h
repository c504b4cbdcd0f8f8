// Size thresholds that choose between the code for small data and the code
// for large data (bands, chunks, streamed fills, huge pages). Fuzz builds
// lower them, so that the small inputs a fuzzer can afford still reach both
// sides of every such branch; normal builds keep the measured values.
#pragma once

#ifdef BMPTRACE_FUZZ_THRESHOLDS
#define BMPTRACE_THRESHOLD(normal, fuzzing) (fuzzing)
#else
#define BMPTRACE_THRESHOLD(normal, fuzzing) (normal)
#endif

/*
 * Applies the rules for output files before the core trace runs. The output path is checked first,
 * then RunTrace writes through a file sink, so a refused output costs no reading of the input.
 */
#include "export/front_end.h"

#include "export/run_trace.h"
#include "platform/byte_sinks.h"

namespace bmptrace {

Failure TraceIntoFile(TraceState& state, const TraceSettings& settings, const PictureSource& source,
                      const char* outputPath, StageForm form) {
  // A source without a path has no input file to compare, so the options then act through the sink
  // alone.
  if (source.path != nullptr) {
    const Failure refused =
        platform::CheckOutputBeforeTrace(source.path, outputPath, settings.outputOptions, settings.outputMayBeInput);
    if (!refused.ok()) return refused;
  }
  platform::FileSinkState file;
  file.path = outputPath;
  file.options = settings.outputOptions;
  const platform::ByteSink sink = platform::FileSink(file);
  EdgeOutput output;
  output.sink = &sink;
  return RunTrace(state, settings, source, output, form);
}

Failure TraceIntoFile(const TraceSettings& settings, const PictureSource& source, const char* outputPath,
                      StageForm form) {
  TraceState state;
  return TraceIntoFile(state, settings, source, outputPath, form);
}

}  // namespace bmptrace

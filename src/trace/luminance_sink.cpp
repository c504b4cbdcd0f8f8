#include "trace/luminance_sink.h"

#include "platform/cpu_features.h"
#include "trace/picture_transfer.h"

namespace bmptrace {

RowSink LuminanceSink(TraceState& state) {
  RowSink sink;
  sink.owner = &state;
  // The decoder sets every row of an accepted picture (decoded, or white
  // where the file ends early), so the plane needs no zeros first.
  sink.start = [](void* owner, std::int32_t width, std::int32_t height) {
    return static_cast<TraceState*>(owner)->intensity.CreateUnset(static_cast<std::uint32_t>(width),
                                                             static_cast<std::uint32_t>(height));
  };
  sink.row = [](void* owner, std::int32_t y) -> void* {
    return static_cast<TraceState*>(owner)->intensity.Row(static_cast<std::uint32_t>(y));
  };
  sink.grey = SelectLuminance(platform::ActiveCpuForm());
  sink.grey24 = SelectStoredLuminance24(platform::ActiveCpuForm());
  sink.grey32 = SelectStoredLuminance32(platform::ActiveCpuForm());
  return sink;
}

}  // namespace bmptrace

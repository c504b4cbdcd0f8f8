#include "trace/luminance_sink.h"

#include "platform/cpu_features.h"
#include "trace/picture_transfer.h"

namespace bmptrace {

RowSink LuminanceSink(TraceState& state) {
  RowSink sink;
  sink.owner = &state;
  sink.start = [](void* owner, std::int32_t width, std::int32_t height) {
    return static_cast<TraceState*>(owner)->intensity.Create(static_cast<std::uint32_t>(width),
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

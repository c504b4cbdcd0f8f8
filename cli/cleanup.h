// Removing the temporary files of unfinished outputs when the tool is told to
// end (SIGINT, SIGTERM, SIGHUP) or passes the file size limit (SIGXFSZ): the
// process then ends with that signal, as it would have without the tool's
// handler, and leaves no temporary file behind.
#pragma once

#include <cstddef>

#include "export/front_end.h"

namespace bmptrace::tool {

// Makes room for the temporary files of `workers` tracers and installs the
// handlers; a signal that the tool was started with ignored stays ignored.
// Called once, before any worker runs.
void RemoveTemporariesOnSignals(std::size_t workers);

// Puts the handlers back as they were and releases the room, once every
// worker has finished.
void StopRemovingTemporaries();

// What the tracer of worker `worker` (below the count given above) is to
// report its temporary files to.
const platform::OutputWatch* TemporaryFileWatch(std::size_t worker);

}  // namespace bmptrace::tool

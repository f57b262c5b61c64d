// The start-up trace: time-stamped phase lines the program writes when KRV_TRACE asks for them.
#pragma once

#include <string_view>

#include "report/report.h"

namespace krv::report {

// Whether a trace is being written. The first call reads KRV_TRACE: a file name (created afresh),
// "-" for standard error, unset or empty for no trace. Without one, a trace call costs this check alone.
bool tracing();

// One line "krv-trace <wall clock, ns since the epoch> <ms since the first line> <phase>[ <detail>]".
// The wall clock is there so that a script can set the line beside its own `date +%s%N` stamps; the
// phase is one word. Safe from any thread; each line is written whole and flushed at once, so that a
// process that is killed keeps every line it wrote.
void trace(std::string_view phase, std::string_view detail = {});

// Where the lines go from now on, instead of what KRV_TRACE says: a file name, "-" for standard error,
// empty for none. Returns false (and traces nothing) when the file cannot be created.
bool start_trace(std::string_view target);
// For tests: every line to `sink` instead; an empty sink turns the trace off.
void set_trace_sink(ReportSink sink);

}  // namespace krv::report

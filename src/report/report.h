// The program's failure lines: one line on standard output for a failed refresh, load or save.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace krv::report {

// Writes "<what>: <reason>" as one line, for example "Error saving data: 1920x1080.csv: Permission
// denied". There is no log file and no level: these lines are the whole of the program's reporting.
// Safe from any thread; each line is written whole.
void report_error(std::string_view what, std::string_view reason);

// Where the lines go: standard output unless replaced. Returns the sink it replaces, so a test can put it
// back; an empty sink restores standard output.
using ReportSink = std::function<void(const std::string& line)>;
ReportSink set_report_sink(ReportSink sink);

}  // namespace krv::report

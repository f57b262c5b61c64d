// Writes the program's failure lines to standard output or to the sink a test put in its place.
#include "report/report.h"

#include <iostream>
#include <mutex>
#include <utility>

namespace krv::report {
namespace {

std::mutex& sink_mutex() {
    static std::mutex mutex;
    return mutex;
}

ReportSink& current_sink() {
    static ReportSink sink;
    return sink;
}

}  // namespace

void report_error(std::string_view what, std::string_view reason) {
    std::string line;
    line.reserve(what.size() + 2 + reason.size());
    line.append(what).append(": ").append(reason);
    std::lock_guard guard(sink_mutex());
    if (current_sink()) {
        current_sink()(line);
    } else {
        // Flushed at once: the line must be there even when the process ends abruptly afterwards.
        std::cout << line << std::endl;
    }
}

ReportSink set_report_sink(ReportSink sink) {
    std::lock_guard guard(sink_mutex());
    return std::exchange(current_sink(), std::move(sink));
}

}  // namespace krv::report

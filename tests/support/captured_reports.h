// Collects the program's failure lines while a test runs, instead of letting them reach standard output.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "report/report.h"

namespace krv::test {

class CapturedReports {
  public:
    CapturedReports()
        : previous_(report::set_report_sink([this](const std::string& line) {
              std::lock_guard guard(mutex_);
              lines_.push_back(line);
          })) {}
    ~CapturedReports() { report::set_report_sink(std::move(previous_)); }
    CapturedReports(const CapturedReports&) = delete;
    CapturedReports& operator=(const CapturedReports&) = delete;

    std::vector<std::string> lines() const {
        std::lock_guard guard(mutex_);
        return lines_;
    }
    // The lines reported since the last take, which are then forgotten.
    std::vector<std::string> take() {
        std::lock_guard guard(mutex_);
        return std::exchange(lines_, {});
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    report::ReportSink previous_;
};

}  // namespace krv::test

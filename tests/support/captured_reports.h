// Collects the program's failure lines while a test runs, instead of letting them reach standard output.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "inventory/report.h"

namespace krv::test {

class CapturedReports {
  public:
    CapturedReports()
        : previous_(inventory::set_report_sink([this](const std::string& line) {
              std::lock_guard guard(mutex_);
              lines_.push_back(line);
          })) {}
    ~CapturedReports() { inventory::set_report_sink(std::move(previous_)); }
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
    inventory::ReportSink previous_;
};

}  // namespace krv::test

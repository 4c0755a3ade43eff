// A progress bar on one line of standard error, redrawn in place, for commands that read a
// large input.
#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>

namespace kelvor::cli {

class ProgressBar {
 public:
  // totalBytes: the input's size, 0 when unknown (a pipe): the bar then shows only counts.
  ProgressBar(std::ostream& err, std::uintmax_t totalBytes)
      : m_err(err), m_total(totalBytes), m_start(std::chrono::steady_clock::now()) {}

  // points written so far, bytesRead of the input so far.
  void Draw(std::uint64_t points, std::uint64_t bytesRead);
  // Ends the bar's line, when one was drawn.
  void Finish();

 private:
  std::ostream& m_err;
  std::uintmax_t m_total;
  std::chrono::steady_clock::time_point m_start;
  bool m_drawn = false;
};

}  // namespace kelvor::cli

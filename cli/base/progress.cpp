#include "base/progress.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>

namespace kelvor::cli {

void ProgressBar::Draw(std::uint64_t points, std::uint64_t bytesRead) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
  const double rate = seconds > 0 ? static_cast<double>(points) / seconds : 0;
  char line[160];
  if (m_total > 0) {
    const double fraction =
        std::min(1.0, static_cast<double>(bytesRead) / static_cast<double>(m_total));
    constexpr int kWidth = 30;
    const int filled = static_cast<int>(fraction * kWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kWidth, '-');
    std::snprintf(line, sizeof line, "\r[%s] %3d%%  %llu points  %.0f points/s ", bar.c_str(),
                  static_cast<int>(fraction * 100), static_cast<unsigned long long>(points), rate);
  } else {
    std::snprintf(line, sizeof line, "\r%llu points  %.0f points/s ",
                  static_cast<unsigned long long>(points), rate);
  }
  m_err << line << std::flush;
  m_drawn = true;
}

void ProgressBar::Finish() {
  if (m_drawn) m_err << '\n';
}

}  // namespace kelvor::cli

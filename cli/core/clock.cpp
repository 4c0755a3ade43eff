/*
 * Answers today's date through a replaceable function held in an atomic, where null means the
 * system clock.
 */
#include "core/clock.h"

#include <atomic>
#include <ctime>

namespace kelvor::cli {
namespace {

std::atomic<ClockFunction> g_clock{nullptr};

}  // namespace

Day SystemToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // On failure the result is the all-zero Day, whose month 0 is no real date.
  if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr) return {};
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

Day Today() {
  const ClockFunction clock = g_clock.load();
  return clock != nullptr ? clock() : SystemToday();
}

void SetClock(ClockFunction clock) {
  g_clock.store(clock);
}

}  // namespace kelvor::cli

/*
 * Reads the local year and month from the system clock, unless a ScopedClockOverride has put a
 * fixed value in its place.
 */
#include "platform/clock.h"

#include <ctime>

namespace kelvor::platform {
namespace {

std::optional<LocalYearMonth> g_override;

}  // namespace

LocalYearMonth CurrentLocalYearMonth() {
  if (g_override) return *g_override;
  const std::time_t now = std::time(nullptr);
  LocalYearMonth result;
  std::tm parts{};
  if (localtime_r(&now, &parts) != nullptr) result.month = parts.tm_mon + 1;
  parts = std::tm{};
  if (localtime_r(&now, &parts) != nullptr) result.year = parts.tm_year + 1900;
  return result;
}

ScopedClockOverride::ScopedClockOverride(LocalYearMonth fixed) : m_previous(g_override) {
  g_override = fixed;
}

ScopedClockOverride::~ScopedClockOverride() {
  // Putting back the earlier value lets overrides nest, as long as they end in reverse order.
  g_override = m_previous;
}

}  // namespace kelvor::platform

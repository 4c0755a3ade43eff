// The model's snapshots in time and the reader's error message.
#include <algorithm>
#include <utility>

#include "field_model.h"

namespace kelvor::fieldmodel {

Model::Model(std::string name, int degree, double validFrom, double validTo,
             std::vector<Segment> segments)
    : m_name(std::move(name)),
      m_degree(degree),
      m_validFrom(validFrom),
      m_validTo(validTo),
      m_segments(std::move(segments)) {}

const Model::Segment& Model::SegmentAt(double decimalYear) const {
  // The last segment whose start is at or before the date; the first one for an earlier date.
  const auto after =
      std::upper_bound(m_segments.begin() + 1, m_segments.end(), decimalYear,
                       [](double year, const Segment& segment) { return year < segment.start; });
  return *(after - 1);
}

std::string ReadError::Message() const {
  if (line <= 0) return file + ": " + reason;
  return file + " line " + std::to_string(line) + ": " + reason;
}

}  // namespace kelvor::fieldmodel

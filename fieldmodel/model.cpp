// The model's snapshots in time and the reader's error message.
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "field_model.h"

namespace kelvor::fieldmodel {

Model::Model(std::string name, int degree, double validFrom, double validTo,
             std::vector<Segment> segments)
    : m_name(std::move(name)),
      m_degree(degree),
      m_validFrom(validFrom),
      m_validTo(validTo),
      m_segments(std::move(segments)) {
  // The evaluator relies on these; the readers make no other kind of model.
  const auto complete = [&](const Segment& segment) {
    const std::size_t terms = Terms(m_degree);
    return segment.g.size() == terms && segment.h.size() == terms && segment.dg.size() == terms &&
           segment.dh.size() == terms;
  };
  if (m_degree < 1 || m_degree > kMaxDegree || m_segments.empty() ||
      !std::all_of(m_segments.begin(), m_segments.end(), complete))
    throw std::invalid_argument("a model needs a degree of 1.." + std::to_string(kMaxDegree) +
                                " and at least one segment of coefficients of that degree");
}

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

// The WMM coefficient file: a header line "epoch name [anything]", one line "n m g h dg dh" per
// Gauss coefficient (nT, nT/yr; blank lines allowed between them) and a terminator line whose
// first four characters are "9999"; nothing after it is read. The model is one snapshot at the
// epoch with its secular variation, published for five years from the epoch.
#include <fstream>

#include "reader_support.h"

namespace kelvor::fieldmodel {
namespace {

using detail::Failure;
using detail::Quote;

constexpr double kCofValidYears = 5;

// Why the header line cannot be used, or empty; the epoch and the name otherwise.
std::string HeaderProblem(std::string_view line, double& epoch, std::string& name) {
  const std::vector<std::string_view> fields = BlankSeparatedFields(line, 2);
  if (fields.empty() || !detail::ReadNumber(fields[0], epoch))
    return "no epoch at the start of the header line";
  if (!(epoch >= 1 && epoch < 10000))
    return "the epoch " + std::string(fields[0]) + " is outside [1, 10000)";
  if (fields.size() < 2) return "the header has no model name after the epoch";
  // A file that starts with its coefficients ("1 0 -29351.8 ...") has lost its header.
  double number = 0;
  if (detail::ReadNumber(fields[1], number))
    return "the header begins with two numbers, not with the epoch and the model's name";
  if (fields[1].size() > kModelNameLimit)
    return "the model name " + Quote(fields[1]) + " is longer than " +
           std::to_string(kModelNameLimit) + " characters";
  name = std::string(fields[1]);
  return {};
}

// Why a coefficient line cannot be used, or empty; its degree, order and values otherwise.
std::string LineProblem(std::string_view line, long& n, long& m, double (&values)[4]) {
  const std::vector<std::string_view> fields = BlankSeparatedFields(line, 7);
  if (fields.size() != 6)
    return std::string(fields.size() > 6 ? "more than six" : std::to_string(fields.size())) +
           " fields, not the six of a coefficient line (n m g h dg dh)";
  if (!detail::ReadInteger(fields[0], n))
    return "the degree n " + Quote(fields[0]) + " is not a whole number";
  if (!detail::ReadInteger(fields[1], m))
    return "the order m " + Quote(fields[1]) + " is not a whole number";
  if (std::string problem = detail::DegreeOrderProblem(n, m, 1, kMaxDegree, false);
      !problem.empty())
    return problem;
  static constexpr const char* kNames[] = {"g", "h", "dg", "dh"};
  for (std::size_t i = 0; i < 4; ++i)
    if (!detail::ReadNumber(fields[i + 2], values[i]))
      return std::string(kNames[i]) + " " + Quote(fields[i + 2]) + " is not a finite number";
  return {};
}

// The model from the collected coefficients (each stored as value, rate).
Model MakeModel(const detail::CoefficientTable& table, int degree, double epoch, std::string name) {
  const std::size_t terms = Model::Terms(degree);
  Model::Segment segment{epoch, std::vector<double>(terms), std::vector<double>(terms),
                         std::vector<double>(terms), std::vector<double>(terms)};
  for (int m = 0; m <= degree; ++m)
    for (int n = std::max(m, 1); n <= degree; ++n) {
      const std::size_t to = Model::Index(degree, n, m);
      segment.g[to] = table.Value(n, m, false, 0);
      segment.dg[to] = table.Value(n, m, false, 1);
      // h(n, 0) multiplies sin(0): whatever the file gives, it has no term.
      segment.h[to] = m == 0 ? 0 : table.Value(n, m, true, 0);
      segment.dh[to] = m == 0 ? 0 : table.Value(n, m, true, 1);
    }
  std::vector<Model::Segment> segments;
  segments.push_back(std::move(segment));
  return Model(std::move(name), degree, epoch, epoch + kCofValidYears, std::move(segments));
}

}  // namespace

ReadResult ReadCof(std::istream& in, const std::string& file) {
  detail::LineReader reader(in);
  std::string line;
  const auto status = reader.Next(line);
  if (status == detail::LineReader::Status::kEnd) return Failure(file, 1, "no header line");
  if (status == detail::LineReader::Status::kProblem)
    return Failure(file, reader.Number(), reader.Problem());
  double epoch = 0;
  std::string name;
  if (std::string problem = HeaderProblem(line, epoch, name); !problem.empty())
    return Failure(file, 1, problem);

  detail::CoefficientTable table(2);
  int degree = 0;
  ReadError pending;  // a bad line, reported unless the file ends right after it (then cut off)
  while (true) {
    const auto next = reader.Next(line);
    if (next == detail::LineReader::Status::kEnd)
      return Failure(file, reader.Number() + 1,
                     "the file ends before its terminator line (9999...)");
    if (next == detail::LineReader::Status::kProblem)
      return Failure(file, reader.Number(), reader.Problem());
    if (pending.line != 0) return {std::nullopt, pending};
    if (line.starts_with("9999")) break;
    if (detail::IsBlankLine(line)) continue;
    long n = 0, m = 0;
    double values[4] = {};
    std::string problem = LineProblem(line, n, m, values);
    if (problem.empty())
      problem = table.Store(static_cast<int>(n), static_cast<int>(m), false, {values[0], values[2]},
                            reader.Number());
    if (problem.empty())
      table.Store(static_cast<int>(n), static_cast<int>(m), true, {values[1], values[3]},
                  reader.Number());
    if (!problem.empty())
      pending = {file, reader.Number(), problem};
    else
      degree = std::max(degree, static_cast<int>(n));
  }
  if (degree == 0)
    return Failure(file, reader.Number(), "no coefficient lines before the terminator");
  if (const std::string missing = table.Missing(1, degree); !missing.empty())
    return Failure(file, reader.Number(),
                   "the coefficient " + missing + " is missing: a model of degree " +
                       std::to_string(degree) + " needs every order of every degree up to it");
  return {MakeModel(table, degree, epoch, std::move(name)), {}};
}

ReadResult ReadCofFile(const std::string& path) {
  std::ifstream in;
  if (const auto problem = detail::OpenProblem(path, in)) return Failure(path, 0, *problem);
  return ReadCof(in, path);
}

}  // namespace kelvor::fieldmodel

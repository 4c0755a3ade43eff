// The SHC file: lines beginning with '#' are comments; the first other line is the header
// "nmin nmax ntimes order steps start end" (degrees nmin..nmax, ntimes snapshots, order 2 for
// piecewise linear in time, valid from start to end); the next holds the ntimes snapshot epochs in
// increasing order, the first and the last at start and end; then one line "n m v1 ... v_ntimes"
// per coefficient in nT, where m >= 0 is g(n, m) and m < 0 is h(n, |m|). Degrees below nmin are
// zero.
#include <charconv>
#include <filesystem>
#include <fstream>

#include "reader_support.h"

namespace kelvor::fieldmodel {
namespace {

using detail::Failure;
using detail::Quote;

// Filled in two steps: HeaderProblem sets the numbers, EpochsProblem the epochs. The steps value
// must be a whole number but is not kept.
struct ShcHeader {
  long nmin = 0, nmax = 0, ntimes = 0, order = 0;
  double start = 0, end = 0;
  std::vector<double> epochs;
};

// The shortest text that reads back as the same value: 1900, 2027.5.
std::string Text(double value) {
  char buffer[32];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// Snapshots a header may declare: each epoch takes at least two characters of its line.
constexpr long kMostSnapshots = static_cast<long>(kLineLimit / 2);

// Returns the reason the header is refused, or empty. The fields are stored before their ranges
// are checked, so header is usable only after an empty result.
std::string HeaderProblem(std::string_view line, ShcHeader& header) {
  // Asks for one field more than wanted, so that eight or more are told from seven.
  const std::vector<std::string_view> fields = BlankSeparatedFields(line, 8);
  if (fields.size() != 7)
    return "the header needs the seven values nmin nmax ntimes order steps start end, not " +
           std::string(fields.size() > 7 ? "more" : std::to_string(fields.size()));
  static constexpr const char* kNames[] = {"nmin", "nmax", "ntimes", "order", "steps"};
  long whole[5] = {};
  for (std::size_t i = 0; i < 5; ++i)
    if (!detail::ReadInteger(fields[i], whole[i]))
      return std::string(kNames[i]) + " " + Quote(fields[i]) + " is not a whole number";
  if (!detail::ReadNumber(fields[5], header.start) || !detail::ReadNumber(fields[6], header.end))
    return "the valid range " + Quote(fields[5]) + " to " + Quote(fields[6]) +
           " is not two finite numbers";
  header.nmin = whole[0];
  header.nmax = whole[1];
  header.ntimes = whole[2];
  header.order = whole[3];
  // Gives 1 <= nmin <= nmax <= kMaxDegree, which the later casts to int and the size of the
  // coefficient table rest on.
  if (header.nmin < 1 || header.nmin > header.nmax || header.nmax > kMaxDegree)
    return "the degrees nmin " + std::to_string(header.nmin) + " to nmax " +
           std::to_string(header.nmax) + " are not within 1.." + std::to_string(kMaxDegree);
  // Bounds the table before it is allocated, as a header could declare any count.
  if (header.ntimes < 1 || header.ntimes > kMostSnapshots)
    return "ntimes " + std::to_string(header.ntimes) + " is not within 1.." +
           std::to_string(kMostSnapshots);
  // Order 1 passes only with a single snapshot, where there is nothing to interpolate.
  if (header.order != 2 && !(header.ntimes == 1 && header.order == 1))
    return "order " + std::to_string(header.order) +
           " is not 2: the library interpolates linearly between snapshots";
  if (header.start > header.end)
    return "the valid range starts after it ends (" + std::string(fields[5]) + " > " +
           std::string(fields[6]) + ")";
  return {};
}

std::string EpochsProblem(std::string_view line, ShcHeader& header) {
  const auto count = static_cast<std::size_t>(header.ntimes);
  const std::vector<std::string_view> fields = BlankSeparatedFields(line, count + 1);
  if (fields.size() != count)
    return "the epoch line has " +
           (fields.size() > count ? "more than " + std::to_string(count)
                                  : std::to_string(fields.size())) +
           " values, not the " + std::to_string(count) + " the header declares";
  header.epochs.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (!detail::ReadNumber(fields[i], header.epochs[i]))
      return "the epoch " + Quote(fields[i]) + " is not a finite number";
    if (i > 0 && !(header.epochs[i] > header.epochs[i - 1]))
      return "the epoch " + std::string(fields[i]) + " does not follow the one before it";
  }
  // The model runs from its first snapshot to its last: a header that says otherwise (a first
  // snapshot of 1899 under a header of 1900) would give the model one epoch where it is described
  // and another where it is computed.
  if (header.start != header.epochs.front() || header.end != header.epochs.back())
    return "the valid range of the header, " + Text(header.start) + " to " + Text(header.end) +
           ", is not that of the snapshot epochs, " + Text(header.epochs.front()) + " to " +
           Text(header.epochs.back());
  return {};
}

// Why a coefficient line cannot be used, or empty; its degree, order and values otherwise.
std::string LineProblem(std::string_view line, const ShcHeader& header, long& n, long& m,
                        std::vector<double>& values) {
  const auto count = static_cast<std::size_t>(header.ntimes) + 2;
  const std::vector<std::string_view> fields = BlankSeparatedFields(line, count + 1);
  if (fields.size() != count)
    return (fields.size() > count ? "more than " + std::to_string(count)
                                  : std::to_string(fields.size())) +
           " fields, not the " + std::to_string(count) +
           " of a coefficient line (n m and a value for each snapshot)";
  if (!detail::ReadInteger(fields[0], n))
    return "the degree n " + Quote(fields[0]) + " is not a whole number";
  if (!detail::ReadInteger(fields[1], m))
    return "the order m " + Quote(fields[1]) + " is not a whole number";
  // Checked while n and m are still long, since ReadShc narrows them to int and Store indexes with
  // them.
  if (std::string problem = detail::DegreeOrderProblem(n, m, static_cast<int>(header.nmin),
                                                       static_cast<int>(header.nmax), true);
      !problem.empty())
    return problem;
  values.resize(count - 2);
  for (std::size_t i = 2; i < count; ++i)
    if (!detail::ReadNumber(fields[i], values[i - 2]))
      return "the value " + Quote(fields[i]) + " is not a finite number";
  return {};
}

// The model: one segment from each snapshot to the next, with its slope (a single snapshot has
// no change in time).
Model MakeModel(const detail::CoefficientTable& table, const ShcHeader& header, std::string name) {
  const int degree = static_cast<int>(header.nmax);
  const std::size_t terms = Model::Terms(degree);
  const int last = static_cast<int>(header.ntimes) - 1;
  std::vector<Model::Segment> segments;
  for (int s = 0; s < std::max(last, 1); ++s) {
    const auto i = static_cast<std::size_t>(s);
    const double span = last > 0 ? header.epochs[i + 1] - header.epochs[i] : 1;
    Model::Segment segment{header.epochs[i], std::vector<double>(terms), std::vector<double>(terms),
                           std::vector<double>(terms), std::vector<double>(terms)};
    for (int m = 0; m <= degree; ++m)
      for (int n = m; n <= degree; ++n) {
        const std::size_t k = Model::Index(degree, n, m);
        segment.g[k] = table.Value(n, m, false, s);
        segment.h[k] = table.Value(n, m, true, s);
        if (last == 0) continue;
        segment.dg[k] = (table.Value(n, m, false, s + 1) - segment.g[k]) / span;
        segment.dh[k] = (table.Value(n, m, true, s + 1) - segment.h[k]) / span;
      }
    segments.push_back(std::move(segment));
  }
  return Model(std::move(name), degree, header.start, header.end, std::move(segments));
}

bool IsComment(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t");
  return first != std::string_view::npos && line[first] == '#';
}

}  // namespace

ReadResult ReadShc(std::istream& in, const std::string& file) {
  detail::LineReader reader(in);
  std::string line;
  ShcHeader header;
  std::optional<detail::CoefficientTable> table;
  int stage = 0;  // 0 before the header, 1 before the epochs, 2 in the coefficients
  while (true) {
    const auto status = reader.Next(line);
    if (status == detail::LineReader::Status::kEnd) break;
    if (status == detail::LineReader::Status::kProblem)
      return Failure(file, reader.Number(), reader.Problem());
    if (IsComment(line) || detail::IsBlankLine(line)) continue;
    std::string problem;
    long n = 0, m = 0;
    std::vector<double> values;
    if (stage == 0) {
      problem = HeaderProblem(line, header);
    } else if (stage == 1) {
      problem = EpochsProblem(line, header);
      table.emplace(static_cast<int>(header.ntimes));
    } else {
      problem = LineProblem(line, header, n, m, values);
      if (problem.empty())
        problem = table->Store(static_cast<int>(n), static_cast<int>(m < 0 ? -m : m), m < 0, values,
                               reader.Number());
    }
    if (!problem.empty()) return Failure(file, reader.Number(), problem);
    stage = std::min(stage + 1, 2);
  }
  const long after = reader.Number() + 1;
  if (stage < 2)
    return Failure(file, after,
                   stage == 0 ? "the file ends before its header line (nmin nmax ntimes order "
                                "steps start end)"
                              : "the file ends before its line of snapshot epochs");
  if (const std::string missing =
          table->Missing(static_cast<int>(header.nmin), static_cast<int>(header.nmax));
      !missing.empty())
    return Failure(file, after, "the file ends without the coefficient " + missing);
  return {MakeModel(*table, header, std::filesystem::path(file).stem().string()), {}};
}

ReadResult ReadShcFile(const std::string& path) {
  std::ifstream in;
  if (const auto problem = detail::OpenProblem(path, in)) return Failure(path, 0, *problem);
  return ReadShc(in, path);
}

// Anything but .shc in either case, a path without an extension included, goes to ReadCofFile.
// Only A to Z are lowered, by hand, so the locale has no say.
ReadResult ReadModelFile(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension == ".shc" ? ReadShcFile(path) : ReadCofFile(path);
}

}  // namespace kelvor::fieldmodel

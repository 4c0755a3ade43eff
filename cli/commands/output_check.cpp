#include "commands/output_check.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include "core/library.h"
#include "geomag/shipped_models.h"
#include "run/fd_streams.h"
#include "wmm_calculator.h"

namespace kelvor::cli {

std::vector<NamedFile> DataFiles(const GlobalOptions& global) {
  std::string directory = global.data_dir.empty() ? GetModuleDirectory() : global.data_dir;
  if (!directory.empty() && directory.back() != '/') directory += '/';
  std::vector<std::string> names = {"WMM.COF", "EGM9615.BIN", "models/uncertainty.csv"};
  for (const ShippedModel& model : ShippedModels()) {
    names.emplace_back(model.file);
    if (!model.test_values.empty()) names.emplace_back(model.test_values);
  }
  std::vector<NamedFile> files;
  for (const std::string& name : names) {
    const std::string path = directory + name;
    // A data file that is missing is nothing an output could overwrite.
    if (FileIdentity id = IdentityOfInput(path); id.exists)
      files.push_back({"", "the data file " + path, id});
  }
  return files;
}

FileIdentity IdentityOfStandardOutput(const Io& io) {
  const auto* buffer = dynamic_cast<const FdOutputBuffer*>(io.out.rdbuf());
  return buffer != nullptr ? IdentityOfDescriptor(buffer->Fd()) : FileIdentity{};
}

FileIdentity IdentityOfStandardInput(const Io& io) {
  const auto* buffer = dynamic_cast<const FdInputBuffer*>(io.in.rdbuf());
  return buffer != nullptr ? IdentityOfDescriptor(buffer->Fd()) : FileIdentity{};
}

Failure CheckOutputs(const CommandContext& context, const std::vector<OutputOption>& files,
                     bool standardOutput, std::vector<NamedFile> inputs) {
  const GlobalOptions& global = context.global;
  std::vector<NamedFile> outputs;
  if (standardOutput)
    outputs.push_back({"", "standard output", IdentityOfStandardOutput(context.io)});
  for (const OutputOption& file : files)
    outputs.push_back({file.option, file.path, IdentityOfOutputPath(file.path)});
  // An output can only be an input that is a regular file, and then is that file (OutputClash
  // compares with regular inputs alone): when no output is one (standard output a terminal, a pipe
  // or /dev/null), the data files need not be looked up, a stat of each on every start.
  const bool regularOutput = std::any_of(outputs.begin(), outputs.end(),
                                         [](const NamedFile& f) { return f.identity.regular; });
  if (regularOutput && !global.cof.empty())
    inputs.push_back({"", "the coefficient file --cof " + global.cof, IdentityOfInput(global.cof)});
  if (regularOutput)
    for (NamedFile& data : DataFiles(global)) inputs.push_back(std::move(data));
  if (const std::string clash = OutputClash(outputs, inputs); !clash.empty())
    return {FailureKind::kUsage, clash, 0};
  return {};
}

}  // namespace kelvor::cli

#include "gis/target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/library.h"
#include "kelvor_version.h"
#include "text/text.h"

namespace kelvor::cli {

MetadataItems ProvenanceItems(const Provenance& provenance) {
  MetadataItems items = {{"model", provenance.model.name},
                         {"model_epoch", Shortest(provenance.model.epoch)},
                         {"kelvor_version", KELVOR_VERSION},
                         {"decimal_year", Shortest(provenance.decimal_year)}};
  if (!provenance.date.empty()) items.emplace_back("date", provenance.date);
  items.emplace_back("height", Shortest(provenance.height));
  items.emplace_back("height_ref", std::string(HeightRefName(provenance.height_ref)));
  return items;
}

GdalTarget::~GdalTarget() {
  if (m_derived) ::unlink(m_path.c_str());
  RemoveDirectory();
}

void GdalTarget::RemoveDirectory() {
  if (m_directory.empty()) return;
  // Whatever the driver left beside its file (a journal) goes with it.
  std::error_code ec;
  std::filesystem::remove_all(m_directory, ec);
  m_directory.clear();
}

namespace {

std::string NeedsRegularFile(const std::string& path, const std::string& what) {
  return "cannot write " + path + ": " + what +
         " needs a regular file, not standard output, a pipe or a device";
}

}  // namespace

bool GdalTarget::Accepts(const std::string& path, const std::string& what, std::string& error) {
  OutputPlan plan;
  if (!PlanOutput(path, plan, error)) return false;
  if (plan.kind == OutputPlan::Kind::kReplace) return true;
  error = NeedsRegularFile(path, what);
  return false;
}

bool GdalTarget::Prepare(OutputFile& file, const std::string& path, const std::string& what,
                         const std::string& extension, std::string& error) {
  if (file.Plan().kind != OutputPlan::Kind::kReplace || file.TemporaryPath().empty()) {
    error = NeedsRegularFile(path, what);
    return false;
  }
  m_file = &file;
  m_userPath = path;
  m_derived = !extension.empty();
  if (!m_derived) {
    m_path = file.TemporaryPath();
    return true;
  }
  // A name GDAL creates itself is made in a directory of this process's own (mkdtemp: new, mode
  // 0700), beside the temporary file and so on its file system: nobody else can put a link there.
  std::string directory = file.TemporaryPath() + "-XXXXXX";
  if (::mkdtemp(directory.data()) == nullptr) {
    error = WriteProblem(path, errno);
    m_derived = false;
    return false;
  }
  m_directory = directory;
  m_path = m_directory + "/output." + extension;
  return true;
}

bool GdalTarget::Finish(std::string& error) {
  const std::string& temporary = m_file->TemporaryPath();
  if (m_derived && std::rename(m_path.c_str(), temporary.c_str()) != 0) {
    error = WriteProblem(m_userPath, errno);
    return false;
  }
  m_derived = false;
  m_path = temporary;
  RemoveDirectory();
  struct stat chosen {};
  if (::fstat(m_file->Fd(), &chosen) != 0) return true;
  if (::chown(temporary.c_str(), chosen.st_uid, chosen.st_gid) != 0) {
    // Not permitted: the file stays this user's, as any rewritten file would.
  }
  ::chmod(temporary.c_str(), chosen.st_mode & 07777);
  return true;
}

}  // namespace kelvor::cli

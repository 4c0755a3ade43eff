#include "map/gmt_page.h"

#include <fstream>
#include <sstream>
#include <utility>

#include "map/process_scope.h"

namespace kelvor::cli {
GmtPage::GmtPage(GmtSession& session, const std::string& directory, std::vector<std::string> frame,
                 const std::atomic<int>& cancel)
    : m_session(session), m_dir(directory + "/"), m_frame(std::move(frame)), m_cancel(cancel) {}

bool GmtPage::Write(const std::string& name, const std::string& text) {
  const std::string path = Path(name);
  std::ofstream file(path, std::ios::binary);
  file << text;
  file.close();
  if (!file) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

bool GmtPage::Stopped() {
  if (m_cancel.load() == 0) return false;
  error = "interrupted by signal " + std::to_string(m_cancel.load());
  return true;
}

bool GmtPage::Layer(const char* module, GmtSession::Grid grid, std::vector<std::string> args,
                    bool last) {
  args.insert(args.begin(), m_frame.begin(), m_frame.end());
  const std::string ps = Path("map.ps");
  if (!m_started)
    args.insert(args.end(), {"-K", "->" + ps});
  else if (last)
    args.insert(args.end(), {"-O", "->>" + ps});
  else
    args.insert(args.end(), {"-O", "-K", "->>" + ps});
  m_started = true;
  const bool ok = grid < 0 ? m_session.Call(module, std::move(args), error)
                           : m_session.CallOnGrid(module, grid, std::move(args), error);
  return ok && !Stopped();
}

bool GmtPage::Convert(PictureFormat format, std::string& pictureFile) {
  const bool pdf = format == PictureFormat::kPdf;
  // psconvert writes its bounding box and intermediate EPS into the working directory, and
  // Ghostscript its own files into TMPDIR: both kept in the page's directory, private and removed
  // with it, whatever the user's directory (read-only, or a relative TMPDIR). Nothing else of the
  // drawing runs meanwhile, and every path it uses is absolute.
  const ScopedWorkingDirectory inPage(m_dir);
  const ScopedEnv tmpdir("TMPDIR", m_dir);
  if (!m_session.Call("psconvert",
                      {Path("map.ps"), pdf ? "-Tf" : "-Tg", "-A+m0.3c",
                       "-E" + std::to_string(static_cast<int>(kPngDpi)), "-F" + Path("map")},
                      error) ||
      Stopped())
    return false;
  pictureFile = Path(pdf ? "map.pdf" : "map.png");
  return true;
}

bool GmtPage::PictureCorner(double& left, double& bottom) {
  const ScopedWorkingDirectory inPage(m_dir);
  const ScopedEnv tmpdir("TMPDIR", m_dir);
  if (!m_session.Call("psconvert", {Path("map.ps"), "-Te", "-A+m0.3c", "-F" + Path("corner")},
                      error) ||
      Stopped())
    return false;
  std::ifstream eps(Path("corner.eps"));
  std::string line;
  while (std::getline(eps, line)) {
    // "-41.8241 -199.342 translate": the drawing moved so that the crop's corner is at 0 0.
    std::istringstream words(line);
    double x = 0, y = 0;
    std::string word, rest;
    if (words >> x >> y >> word && word == "translate" && !(words >> rest)) {
      left = -x;
      bottom = -y;
      return true;
    }
  }
  error = "psconvert gave no offset of the cropped page";
  return false;
}

Failure GmtPage::Outcome(bool drawn) const {
  if (drawn) return {};
  if (const int signal = m_cancel.load(); signal != 0)
    return {FailureKind::kInterrupted, error, signal};
  return {FailureKind::kOutputWrite, error, 0};
}

}  // namespace kelvor::cli

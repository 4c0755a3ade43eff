// A PostScript page drawn with GMT's classic modules, one layer after the other, then converted
// to the picture: what a map and a time series share.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "core/failure.h"
#include "map/gmt_session.h"
#include "map/picture.h"

namespace kelvor::cli {

// The page of one drawing in directory (private to it, see PrivateDirectory). Every step returns
// false with error set, or when cancel holds a signal; Outcome then says which.
class GmtPage {
 public:
  // frame: the arguments every layer starts with (-R and -J).
  GmtPage(GmtSession& session, const std::string& directory, std::vector<std::string> frame,
          const std::atomic<int>& cancel);

  // A file in the directory.
  std::string Path(const std::string& name) const { return m_dir + name; }
  // Writes text into the file name of the directory.
  bool Write(const std::string& name, const std::string& text);
  // Runs module (on grid, when one is given) with the frame, args and the page's flags: the first
  // layer starts the page, the last one ends it.
  bool Layer(const char* module, GmtSession::Grid grid, std::vector<std::string> args,
             bool last = false);
  // The page to PNG (200 dpi) or PDF, cropped to the drawing with a small margin; pictureFile is
  // set to the picture made in the directory.
  bool Convert(PictureFormat format, std::string& pictureFile);
  // The page point (points, from the page's lower-left corner) at the lower-left corner of the
  // picture Convert made: where its crop to the drawing began. psconvert crops an EPS copy
  // alike and shifts its drawing by minus that point, which is read back from it. The page
  // must be portrait (PS_PAGE_ORIENTATION), so that page and picture axes agree.
  bool PictureCorner(double& left, double& bottom);
  // The dots per inch of a PNG picture.
  static constexpr double kPngDpi = 200;

  // None when drawn; kInterrupted once cancel holds a signal; otherwise kOutputWrite with error.
  Failure Outcome(bool drawn) const;

  // True, with error set, once cancel holds a signal.
  bool Stopped();

  std::string error;

 private:
  GmtSession& m_session;
  const std::string m_dir;
  const std::vector<std::string> m_frame;
  const std::atomic<int>& m_cancel;
  bool m_started = false;
};

}  // namespace kelvor::cli

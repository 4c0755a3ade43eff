// The web page's files: GET and HEAD of a file under the web directory, with its Content-Type;
// nothing outside it, no hidden file, no directory listing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>

#include "server/service.h"

namespace kelvor::server {
namespace {

// 256 MiB, or 268435456 bytes. A file is read whole into memory before it is sent, so this also
// bounds what one request can take.
constexpr off_t kMaxFileBytes = 256 * 1024 * 1024;

std::string ContentTypeOf(const std::string& path) {
  static const std::map<std::string, std::string> kTypes = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"geojson", "application/geo+json"},
      {"map", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"txt", "text/plain; charset=utf-8"},
      {"csv", "text/csv; charset=utf-8"},
      {"xml", "application/xml"},
      {"wasm", "application/wasm"},
      {"pdf", "application/pdf"}};
  const std::size_t dot = path.rfind('.');
  // A dot followed by a slash belongs to a directory: "/srv/site.d/README" has no extension of its
  // own.
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
    return "application/octet-stream";
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto it = kTypes.find(ext);
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

void NotFound(httplib::Response& response) {
  response.status = 404;
  response.set_content("404 not found\n", "text/plain; charset=utf-8");
}

// The file a path names below root (a resolved directory), or empty: a segment "..", a hidden
// name or one with a NUL or backslash, or a file whose real path (links followed) is outside root.
std::string FileOf(const std::string& root, const std::string& path) {
  // An empty root means that no directory is served, so each path ends as 404.
  if (root.empty() || path.empty() || path[0] != '/') return {};
  std::string relative;
  std::size_t begin = 1;
  // Empty segments are dropped, so "/a//b.css" gives "a/b.css". At the last segment find returns
  // npos, which min cuts to the path's size, and begin then passes the end.
  while (begin <= path.size()) {
    const std::size_t end = std::min(path.find('/', begin), path.size());
    const std::string segment = path.substr(begin, end - begin);
    begin = end + 1;
    if (segment.empty()) continue;
    // The leading dot covers ".", ".." and hidden names at once. A NUL would cut the name short at
    // c_str() below.
    if (segment[0] == '.' || segment.find('\0') != std::string::npos ||
        segment.find('\\') != std::string::npos)
      return {};
    relative += (relative.empty() ? "" : "/") + segment;
  }
  // "/" becomes "index.html" and "/docs/" becomes "docs/index.html". "/docs" without the slash
  // resolves to the directory itself, which the regular-file check later turns into 404.
  if (relative.empty() || path.back() == '/')
    relative += (relative.empty() ? "" : "/") + std::string("index.html");
  const std::string joined = root + "/" + relative;
  char real[PATH_MAX];
  if (::realpath(joined.c_str(), real) == nullptr) return {};
  const std::string resolved = real;
  // The slash after the prefix matters: with root "/srv/web", the path "/srv/web2/a" starts the
  // same but has "2" at that place and is refused.
  if (resolved.size() <= root.size() || resolved.compare(0, root.size(), root) != 0 ||
      resolved[root.size()] != '/')
    return {};
  return resolved;
}

}  // namespace

void RegisterStaticFiles(httplib::Server& server, const std::string& web_dir) {
  std::string root;
  char real[PATH_MAX];
  // Resolved once, at registration, because FileOf compares it with resolved paths. If this fails,
  // root stays empty.
  if (!web_dir.empty() && ::realpath(web_dir.c_str(), real) != nullptr) root = real;
  server.Get(".*", [root](const httplib::Request& request, httplib::Response& response) {
    const std::string file = FileOf(root, request.path);
    if (file.empty()) return NotFound(response);
    // The path is already free of links, so O_NOFOLLOW fails only if the last name has become a
    // link since it was resolved.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return NotFound(response);
    struct stat st {};
    // Checked on the open descriptor, so that type and size belong to the very file that is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) {
      ::close(fd);
      return NotFound(response);
    }
    std::string body(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    // read may return fewer bytes than asked for, hence the loop; it stops early on an error or
    // the end of the file.
    while (got < body.size()) {
      const ssize_t n = ::read(fd, body.data() + got, body.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // A file that shrank or failed while being read is answered with 404, not sent in part.
    if (got != body.size()) return NotFound(response);
    response.set_header("X-Content-Type-Options", "nosniff");
    // Browsers may keep a copy but must check with the server before using it again.
    response.set_header("Cache-Control", "no-cache");
    response.set_content(std::move(body), ContentTypeOf(file));
  });
}

}  // namespace kelvor::server

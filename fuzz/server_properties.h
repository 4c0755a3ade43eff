// What every answer of kelvor-server must be, whatever the request: one request's bytes, as a
// client sends them, go through the server's own parsing, routing, parameters, library calls and
// response writing (HttpServer::process_request on a stream in memory, no socket), and the answer
// is checked. Used by fuzz_server_request and by the regression test of its findings.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "kelvor/catalogue.h"
#include "server/http_server.h"
#include "server/service.h"

namespace kelvor::fuzz {

// Text that is only in a file beside the web directory: an answer that holds it served a file
// from outside the page's own.
inline constexpr std::string_view kOutsideMarker = "kelvor-fuzz-outside-the-web-directory";

// A request's bytes in, the answer's bytes out (at most kMaxAnswer kept).
class MemoryStream final : public httplib::Stream {
 public:
  static constexpr std::size_t kMaxAnswer = 64 << 20;
  explicit MemoryStream(std::string_view in) : m_in(in) {}

  bool is_readable() const override { return m_at < m_in.size(); }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, std::size_t size) override {
    const std::size_t n = std::min(size, m_in.size() - m_at);
    std::memcpy(ptr, m_in.data() + m_at, n);
    m_at += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, std::size_t size) override {
    const std::size_t room = kMaxAnswer - std::min(kMaxAnswer, out.size());
    out.append(ptr, std::min(size, room));
    truncated = truncated || size > room;
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 40000;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 8080;
  }
  socket_t socket() const override { return INVALID_SOCKET; }

  std::string out;
  bool truncated = false;

 private:
  std::string_view m_in;
  std::size_t m_at = 0;
};

// kelvor-server's HTTP server with its service, answering one request from memory.
class RequestHarness : public server::HttpServer {
 public:
  // dataDir: the models; scratch: a directory for the web page's files (made here).
  RequestHarness(const std::string& dataDir, const std::string& scratch)
      : HttpServer(OneWorker()), m_service(geomag::Catalogue::Open(dataDir), Options(scratch)) {
    m_service.Register(*this);
    // cpp-httplib stops a streamed answer once its server has no listening socket; this one
    // never listens, so an unbound socket stands in for it.
    svr_sock_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  }
  ~RequestHarness() override {
    const socket_t sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) ::close(sock);
  }

  // The answer's bytes, empty when the server wrote none (a request line that never ended).
  std::string Answer(std::string_view request, bool& truncated) {
    MemoryStream stream(request);
    bool closed = false;
    process_request(stream, true, closed, [](httplib::Request&) {});
    truncated = stream.truncated;
    return std::move(stream.out);
  }

 private:
  static server::Limits OneWorker() {
    server::Limits limits;
    limits.threads = 1;
    return limits;
  }
  // The web page: index.html, a link out of the directory and, beside the directory, a file
  // that must never be served. Grids are kept small, so that one input stays quick under the
  // sanitizers.
  static server::ServiceOptions Options(const std::string& scratch) {
    const std::string web = scratch + "web";
    ::mkdir(web.c_str(), 0700);
    std::ofstream(web + "/index.html") << "<!doctype html><title>kelvor</title>\n";
    std::ofstream(scratch + "outside.txt") << kOutsideMarker << "\n";
    [[maybe_unused]] const int linked = ::symlink("../outside.txt", (web + "/out.txt").c_str());
    server::ServiceOptions options;
    options.web_dir = web;
    options.grid_threads = 1;
    options.max_grid_nodes = 4000;
    return options;
  }

  server::Service m_service;
};

// The body of a chunked answer put together; false when the chunks are malformed.
inline bool Unchunk(std::string_view text, std::string& body) {
  body.clear();
  for (;;) {
    const std::size_t line = text.find("\r\n");
    if (line == std::string_view::npos) return false;
    const std::string size(text.substr(0, line));
    char* end = nullptr;
    const unsigned long n = std::strtoul(size.c_str(), &end, 16);
    if (end == size.c_str() || text.size() < line + 2 + n + 2) return false;
    if (n == 0) return true;
    body.append(text.substr(line + 2, n));
    text.remove_prefix(line + 2 + n + 2);
  }
}

// What is wrong with an answer, or empty: it must be one HTTP/1.1 status line, headers and a
// body; no 5xx (bad input is the client's fault: a 4xx with its reason, which a 4xx body must
// hold, except the answer to a HEAD, which has no body); a JSON body must be JSON (a NaN or a
// cut-off text is not); and nothing of a file outside the web directory.
inline std::string CheckAnswer(std::string_view request, const std::string& answer,
                               bool truncated) {
  // The method: the request line's first word (cpp-httplib splits it at blanks, skipping runs).
  const std::size_t method = std::min(request.find_first_not_of(' '), request.size());
  const bool head = request.substr(method, 5) == "HEAD ";
  if (answer.empty()) return {};
  if (answer.size() < 13 || answer.compare(0, 9, "HTTP/1.1 ") != 0)
    return "no status line: " + answer.substr(0, 40);
  const int status = std::atoi(answer.substr(9, 3).c_str());
  if (status < 100 || status > 599) return "status " + answer.substr(9, 3);
  if (status >= 500 && status != 501 && status != 503) return "answered " + answer.substr(0, 200);
  // (A message may quote the request: the marker counts only when the request lacks it.)
  if (answer.find(kOutsideMarker) != std::string::npos &&
      request.find(kOutsideMarker) == std::string_view::npos)
    return "served a file from outside the web directory";
  const std::size_t headersEnd = answer.find("\r\n\r\n");
  if (headersEnd == std::string::npos) return "the headers do not end";
  if (head) return {};  // headers alone, those of the GET (Content-Length, chunked and all)
  const std::string headers = answer.substr(0, headersEnd + 2);
  std::string body = answer.substr(headersEnd + 4);
  if (headers.find("Transfer-Encoding: chunked\r\n") != std::string::npos && !truncated &&
      !Unchunk(answer.substr(headersEnd + 4), body))
    return "malformed chunks";
  if (status >= 400 && status < 500 && body.empty() &&
      headers.find("Content-Length: 0\r\n") == std::string::npos)
    return "a " + std::to_string(status) + " without a reason";
  if (headers.find("Content-Type: application/json") != std::string::npos && !truncated &&
      !body.empty() && !nlohmann::json::accept(body))
    return "not JSON: " + body.substr(0, 200);
  return {};
}

}  // namespace kelvor::fuzz

// What the server's tests share: the service on a free loopback port in this process, a client
// for it, and kelvor-cli's output for the same request.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "kelvor/catalogue.h"
#include "server/http_server.h"
#include "server/service.h"

namespace kelvor::server::testing {

inline std::shared_ptr<const geomag::Catalogue> TestCatalogue() {
  static const auto catalogue = geomag::Catalogue::Open(KELVOR_TEST_DATA_DIR);
  return catalogue;
}

// The service on 127.0.0.1 and a free port, served on its own thread until destroyed.
class RunningServer {
 public:
  explicit RunningServer(ServiceOptions options = {}, Limits limits = {})
      : m_server(limits), m_service(TestCatalogue(), std::move(options)) {
    m_service.Register(m_server);
    m_port = m_server.Bind("127.0.0.1", 0);
    if (m_port > 0) m_thread = std::thread([this] { m_server.Serve(); });
    // Serve() sets is_running() as it enters its loop; the socket already queues connections.
    while (m_port > 0 && !m_server.is_running()) std::this_thread::yield();
  }
  ~RunningServer() {
    m_server.Stop();
    if (m_thread.joinable()) m_thread.join();
  }
  int port() const { return m_port; }
  httplib::Client Client() const {
    httplib::Client client("127.0.0.1", m_port);
    client.set_read_timeout(30, 0);
    client.set_url_encode(false);  // targets are sent as written, escapes and all
    return client;
  }

 private:
  HttpServer m_server;
  Service m_service;
  int m_port = -1;
  std::thread m_thread;
};

// The standard output of the built kelvor-cli with these arguments (each passed as one word).
inline std::string RunCli(const std::vector<std::string>& args) {
  std::string command = "'" KELVOR_CLI_PATH "'";
  for (const std::string& arg : args) {
    std::string quoted = "'";
    for (const char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += " " + quoted + "'";
  }
  command += " 2>/dev/null";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// JSON Lines as the JSON array the server writes for the same rows.
inline std::string AsArray(const std::string& lines) {
  std::string out = "[";
  std::size_t begin = 0;
  while (begin < lines.size()) {
    const std::size_t end = lines.find('\n', begin);
    out += (begin > 0 ? ",\n" : "") + lines.substr(begin, end - begin);
    begin = end == std::string::npos ? lines.size() : end + 1;
  }
  return out + "]\n";
}

}  // namespace kelvor::server::testing

// The HTTP server under kelvor-server: cpp-httplib's request parsing and routing on connections
// whose every limit is bounded here.
//
// - A fixed pool of worker threads, each serving one connection at a time; at most as many
//   connections again wait for a worker, and a connection beyond that is answered 503 at once
//   and closed (the accepting thread never blocks on a client).
// - A request (line, headers and body) must arrive whole within request_timeout of the
//   connection's start or of the previous response's end, and within header_bytes + body_bytes;
//   each read or write makes progress within io_timeout; a response is written within
//   response_timeout. A client that breaks a limit is disconnected: one that sends a byte a
//   second holds a worker for request_timeout at most.
// - Writes are gathered and sent when the response is complete (before the next read), so that
//   a response leaves in one send.
// - Stop() closes the listening socket: the connections finish the request they are in and are
//   closed, and Serve() returns once every worker is done.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include <httplib.h>

namespace kelvor::server {

struct Limits {
  unsigned threads = 4;  // workers; as many connections again may wait
  std::chrono::milliseconds request_timeout{10'000};
  std::chrono::milliseconds response_timeout{60'000};
  std::chrono::milliseconds io_timeout{5'000};
  std::chrono::milliseconds keep_alive_timeout{5'000};
  std::size_t keep_alive_requests = 100;
  std::size_t header_bytes = 16 * 1024;  // request line and headers
  std::size_t body_bytes = 64 * 1024;
};

class HttpServer : public httplib::Server {
 public:
  explicit HttpServer(const Limits& limits);

  // Binds host:port (port 0: any free port) and listens; the port, or -1 when it cannot be bound.
  int Bind(const std::string& host, int port);
  // Serves until Stop(); false when the server was not bound.
  bool Serve();
  // Safe from any thread (not from a signal handler).
  void Stop();

  const Limits& limits() const { return m_limits; }

 private:
  bool process_and_close_socket(socket_t sock) override;

  Limits m_limits;
  // When Stop() was called (steady clock, ns), 0 before: a connection waiting for its first
  // request gets a moment more to send it, then is closed.
  std::atomic<std::int64_t> m_stoppedAt{0};
};

}  // namespace kelvor::server

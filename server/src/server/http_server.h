// The HTTP server under kelvor-server: cpp-httplib's request parsing and routing on connections
// whose every limit is bounded here.
//
// - A connection waits in a waiting room (one epoll thread) until its request line and headers
//   have arrived whole; only then does a worker of a fixed pool take it, answer it, and give it
//   back to the waiting room for its next request. A slow or idle client therefore holds no
//   worker: a thousand of them do not keep a fast client waiting. At most `waiting` connections
//   wait in the room, and as many whose request has arrived wait for a worker; one beyond either
//   is answered 503 at once and closed (the accepting thread never blocks on a client).
// - The request line and headers must arrive within request_timeout of the connection's start
//   (or keep_alive_timeout of the previous response's end) and within header_bytes; the body
//   within request_timeout of the headers and body_bytes; each read or write makes progress
//   within io_timeout; a response is written within response_timeout. A client that breaks a
//   limit is disconnected.
// - Writes are gathered and sent when the response is complete, so that a response leaves in
//   one send.
// - Stop() closes the listening socket and the idle connections; a connection whose request has
//   begun has a second more to send it; the requests being answered are finished; then Serve()
//   returns.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <httplib.h>

namespace kelvor::server {

struct Limits {
  unsigned threads = 4;        // workers, each answering one request at a time
  std::size_t waiting = 4096;  // connections in the waiting room (each an open file)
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
  ~HttpServer() override;

  // Binds host:port (port 0: any free port) and listens; the port, or -1 when it cannot be bound.
  int Bind(const std::string& host, int port);
  // Serves until Stop(); false when the server was not bound.
  bool Serve();
  // Safe from any thread (not from a signal handler).
  void Stop();

  const Limits& limits() const { return m_limits; }

  struct Machinery;
  struct Peer;

 private:
  bool process_and_close_socket(socket_t sock) override;
  // Answers the requests of a connection whose next request's headers are in `pending`, then
  // gives it back to the waiting room or closes it.
  void Answer(int sock, std::string pending, std::size_t served, std::unique_ptr<const Peer> peer);

  Limits m_limits;
  // When Stop() was called (steady clock, ns), 0 before.
  std::atomic<std::int64_t> m_stoppedAt{0};
  std::unique_ptr<Machinery> m_machinery;
};

}  // namespace kelvor::server

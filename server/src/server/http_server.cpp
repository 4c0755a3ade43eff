#include "server/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvor::server {
namespace {

using Clock = std::chrono::steady_clock;

// Set on the accepting thread while it turns away a connection the pool has no room for.
thread_local bool t_turnAway = false;

// A fixed pool of workers with a bounded queue: a task beyond the workers' and the queue's room is
// run at once on the calling (accepting) thread with t_turnAway set, which makes it answer 503
// and close.
class BoundedPool final : public httplib::TaskQueue {
 public:
  BoundedPool(unsigned threads, std::size_t queued) : m_room(queued) {
    for (unsigned i = 0; i < threads; ++i) m_threads.emplace_back([this] { Work(); });
  }

  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(m_mutex);
      // Connections being served and waiting, counted together: a worker that has just been
      // woken and not yet taken its task leaves its place to the queue meanwhile.
      if (m_busy + m_tasks.size() < m_threads.size() + m_room) {
        m_tasks.push_back(std::move(fn));
        m_ready.notify_one();
        return;
      }
    }
    t_turnAway = true;
    fn();
    t_turnAway = false;
  }

  // Runs what is queued, then joins the workers.
  void shutdown() override {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_ready.notify_all();
    for (std::thread& t : m_threads) t.join();
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
        if (m_tasks.empty()) return;
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
        ++m_busy;
      }
      task();
      std::lock_guard lock(m_mutex);
      --m_busy;
    }
  }

  const std::size_t m_room;
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<std::function<void()>> m_tasks;
  bool m_stopping = false;
  std::size_t m_busy = 0;  // workers serving a connection
  std::vector<std::thread> m_threads;
};

int MillisecondsUntil(Clock::time_point deadline, std::chrono::milliseconds cap) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, std::min(left, cap).count()));
}

void AddressOf(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    port = ntohs(a.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
    port = ntohs(a.sin6_port);
  }
  ip = text;
}

// How long one blocking receive or send waits before the deadlines and a stop are looked at
// again (the socket's SO_RCVTIMEO and SO_SNDTIMEO).
constexpr std::chrono::milliseconds kSlice{100};

// One connection's socket under the limits: reads are buffered and counted against the request's
// deadline and byte budget; writes are gathered and flushed before the next read and at the end.
// Each receive and send is one blocking call that returns within kSlice, so that a connection
// costs no poll() per request.
class LimitedStream final : public httplib::Stream {
 public:
  LimitedStream(int fd, const Limits& limits) : m_fd(fd), m_limits(limits) {
    m_out.reserve(16 * 1024);
    const timeval slice{0, static_cast<suseconds_t>(kSlice.count() * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &slice, sizeof slice);
  }

  // A new request may begin: its deadline counts from now.
  void BeginRequest(Clock::time_point start) {
    m_requestDeadline = start + m_limits.request_timeout;
    m_requestBytes = 0;
    m_headerEnd = 0;
    m_inHeader = true;
    m_writing = false;
  }
  bool HasBufferedInput() const { return m_begin < m_end; }

  // Waits for the next request's first bytes until `until` or until `stopping` says so; false
  // when none came.
  template <class Stopping>
  bool WaitForRequest(Clock::time_point until, Stopping stopping) {
    if (HasBufferedInput()) return true;
    if (!Flush()) return false;
    return Fill(std::min(until, m_requestDeadline), stopping);
  }

  bool is_readable() const override { return HasBufferedInput() || PollReadable(); }
  bool is_writable() const override { return !m_failed; }

  ssize_t read(char* ptr, std::size_t size) override {
    if (!HasBufferedInput()) {
      if (!Flush()) return -1;
      if (!Fill(m_requestDeadline, [] { return false; })) return -1;
    }
    const std::size_t n = std::min(size, m_end - m_begin);
    std::memcpy(ptr, m_in + m_begin, n);
    m_begin += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, std::size_t size) override {
    if (m_failed) return -1;
    if (!m_writing) {
      m_writing = true;
      m_responseDeadline = Clock::now() + m_limits.response_timeout;
    }
    if (m_out.size() + size > kGather && !Flush()) return -1;
    if (size > kGather) return SendAll(ptr, size) ? static_cast<ssize_t>(size) : -1;
    m_out.append(ptr, size);
    return static_cast<ssize_t>(size);
  }

  // Sends what is gathered; false when the client does not take it in time.
  bool Flush() {
    if (m_out.empty()) return !m_failed;
    const bool ok = SendAll(m_out.data(), m_out.size());
    m_out.clear();
    return ok;
  }

  // The addresses are asked of the system once a connection, not once a request.
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    if (m_remotePort < 0) {
      sockaddr_storage address{};
      socklen_t length = sizeof address;
      if (getpeername(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        AddressOf(address, m_remoteIp, m_remotePort);
    }
    ip = m_remoteIp;
    port = m_remotePort;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    if (m_localPort < 0) {
      sockaddr_storage address{};
      socklen_t length = sizeof address;
      if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        AddressOf(address, m_localIp, m_localPort);
    }
    ip = m_localIp;
    port = m_localPort;
  }
  socket_t socket() const override { return m_fd; }

 private:
  static constexpr std::size_t kGather = 64 * 1024;

  bool PollReadable() const {
    pollfd p{m_fd, POLLIN, 0};
    const int ms = MillisecondsUntil(m_requestDeadline, m_limits.io_timeout);
    return ms > 0 && ::poll(&p, 1, ms) > 0;
  }

  // Receives what arrives before `until` (and within the read timeout), or nothing when
  // `stopping` turns true meanwhile.
  template <class Stopping>
  bool Fill(Clock::time_point until, Stopping stopping) {
    if (m_requestBytes >= m_limits.header_bytes + m_limits.body_bytes) return false;
    const Clock::time_point quiet = Clock::now() + m_limits.io_timeout;
    for (;;) {
      const ssize_t n = ::recv(m_fd, m_in, sizeof m_in, 0);
      if (n > 0) {
        m_begin = 0;
        m_end = static_cast<std::size_t>(n);
        m_requestBytes += m_end;
        return WithinHeaderBudget();
      }
      if (n == 0) return false;
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return false;
      const Clock::time_point now = Clock::now();
      if (now >= until || now >= quiet || stopping()) return false;
    }
  }

  // Follows the request line and headers to the blank line that ends them ("\r\n\r\n", or
  // "\n\n"): more than header_bytes before it ends the connection.
  bool WithinHeaderBudget() {
    for (std::size_t i = m_begin; m_inHeader && i < m_end; ++i) {
      const char c = m_in[i];
      if (c == '\n') {
        if (m_lineLength == 0) m_inHeader = false;
        m_lineLength = 0;
      } else if (c != '\r') {
        ++m_lineLength;
      }
      ++m_headerEnd;
    }
    if (!m_inHeader) m_lineLength = 0;
    return !m_inHeader || m_headerEnd <= m_limits.header_bytes;
  }

  bool SendAll(const char* data, std::size_t size) {
    Clock::time_point quiet = Clock::now() + m_limits.io_timeout;
    while (size > 0) {
      const ssize_t n = ::send(m_fd, data, size, MSG_NOSIGNAL);
      if (n > 0) {
        data += n;
        size -= static_cast<std::size_t>(n);
        quiet = Clock::now() + m_limits.io_timeout;
        continue;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        const Clock::time_point now = Clock::now();
        if (now < quiet && now < m_responseDeadline) continue;
      }
      m_failed = true;
      return false;
    }
    return true;
  }

  const int m_fd;
  const Limits& m_limits;
  char m_in[4096];
  std::size_t m_begin = 0, m_end = 0;
  std::size_t m_requestBytes = 0;
  std::size_t m_headerEnd = 0;   // bytes of the request line and headers seen so far
  std::size_t m_lineLength = 0;  // of the header line being read, without its line end
  bool m_inHeader = true;
  Clock::time_point m_requestDeadline{};
  Clock::time_point m_responseDeadline = Clock::time_point::max();
  bool m_writing = false;
  bool m_failed = false;
  std::string m_out;
  mutable std::string m_remoteIp, m_localIp;
  mutable int m_remotePort = -1, m_localPort = -1;
};

// Answers 503 without reading the request and closes: the pool and its queue are full.
void TurnAway(int fd) {
  static constexpr char kBusy[] =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 43\r\n"
      "Retry-After: 1\r\nConnection: close\r\n\r\nkelvor-server: too many connections, retry\n";
  static_assert(sizeof("kelvor-server: too many connections, retry\n") - 1 == 43);
  [[maybe_unused]] const ssize_t sent =
      ::send(fd, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

}  // namespace

HttpServer::HttpServer(const Limits& limits) : m_limits(limits) {
  const unsigned threads = std::max(1u, limits.threads);
  new_task_queue = [threads] { return new BoundedPool(threads, threads); };
  set_payload_max_length(limits.body_bytes);
  // SO_REUSEADDR only: cpp-httplib's default adds SO_REUSEPORT, which lets a second process bind
  // the same port and take a share of its connections.
  set_socket_options([](socket_t sock) {
    const int on = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  });
  set_keep_alive_max_count(limits.keep_alive_requests);
  // The accepting loop looks at the listening socket this often, so that Stop() is noticed.
  set_idle_interval(0, 100'000);
}

int HttpServer::Bind(const std::string& host, int port) {
  int bound = -1;
  if (port == 0)
    bound = bind_to_any_port(host);
  else if (bind_to_port(host, port))
    bound = port;
  // cpp-httplib listens with a backlog of 5; a burst of connections (a benchmark, a page loading
  // its files) needs more before the accepting thread takes them.
  if (bound > 0) ::listen(svr_sock_, 1024);
  return bound;
}

bool HttpServer::Serve() {
  return listen_after_bind();
}

void HttpServer::Stop() {
  m_stoppedAt = Clock::now().time_since_epoch().count();
  stop();
}

bool HttpServer::process_and_close_socket(socket_t sock) {
  if (t_turnAway) {
    TurnAway(sock);
    return false;
  }
  const int on = 1;
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  LimitedStream stream(sock, m_limits);
  stream.BeginRequest(Clock::now());
  bool ok = true;
  // Stopping: an idle keep-alive connection is closed at once; a new one has a second more to
  // send the request it came for.
  auto stopping = [this](std::size_t served) {
    return [this, served] {
      const std::int64_t stopped = m_stoppedAt;
      return stopped != 0 &&
             (served > 0 ||
              Clock::now() > Clock::time_point(Clock::duration(stopped)) + std::chrono::seconds(1));
    };
  };
  for (std::size_t served = 0; served < m_limits.keep_alive_requests; ++served) {
    const Clock::time_point idle =
        served == 0 ? Clock::time_point::max() : Clock::now() + m_limits.keep_alive_timeout;
    if (!stream.WaitForRequest(idle, stopping(served))) break;
    const bool last = served + 1 == m_limits.keep_alive_requests || svr_sock_ == INVALID_SOCKET;
    bool closed = false;
    ok = process_request(stream, last, closed, [](httplib::Request&) {});
    if (!stream.Flush()) ok = false;
    if (!ok || closed || last) break;
    stream.BeginRequest(Clock::now());
  }
  stream.Flush();
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace kelvor::server

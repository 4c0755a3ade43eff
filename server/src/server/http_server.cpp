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

// A fixed pool of workers with a bounded queue: a task beyond the queue's room is run at once on
// the calling (accepting) thread with t_turnAway set, which makes it answer 503 and close.
class BoundedPool final : public httplib::TaskQueue {
 public:
  BoundedPool(unsigned threads, std::size_t queued) : m_room(queued) {
    for (unsigned i = 0; i < threads; ++i) m_threads.emplace_back([this] { Work(); });
  }

  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(m_mutex);
      if (m_tasks.size() < m_room) {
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
      }
      task();
    }
  }

  const std::size_t m_room;
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::deque<std::function<void()>> m_tasks;
  bool m_stopping = false;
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

// One connection's socket under the limits: reads are buffered and counted against the request's
// deadline and byte budget; writes are gathered and flushed before the next read and at the end.
class LimitedStream final : public httplib::Stream {
 public:
  LimitedStream(int fd, const Limits& limits) : m_fd(fd), m_limits(limits) {
    m_out.reserve(16 * 1024);
  }

  // A new request may begin: its deadline counts from now.
  void BeginRequest(Clock::time_point start) {
    m_requestDeadline = start + m_limits.request_timeout;
    m_requestBytes = 0;
    m_writing = false;
  }
  Clock::time_point RequestDeadline() const { return m_requestDeadline; }
  bool HasBufferedInput() const { return m_begin < m_end; }

  bool is_readable() const override { return HasBufferedInput() || Poll(POLLIN) > 0; }
  bool is_writable() const override { return m_failed ? false : true; }

  ssize_t read(char* ptr, std::size_t size) override {
    if (!HasBufferedInput()) {
      if (!Flush()) return -1;
      if (!Fill()) return -1;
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

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      AddressOf(address, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      AddressOf(address, ip, port);
  }
  socket_t socket() const override { return m_fd; }

 private:
  static constexpr std::size_t kGather = 64 * 1024;

  int Poll(short events) const {
    pollfd p{m_fd, events, 0};
    const int ms = MillisecondsUntil(m_requestDeadline, m_limits.io_timeout);
    if (ms <= 0) return 0;
    int r;
    do r = ::poll(&p, 1, ms);
    while (r < 0 && errno == EINTR);
    return r;
  }

  // Reads what has arrived, waiting within the request's deadline and the read timeout.
  bool Fill() {
    if (m_requestBytes >= m_limits.header_bytes + m_limits.body_bytes) return false;
    if (Poll(POLLIN) <= 0) return false;
    ssize_t n;
    do n = ::recv(m_fd, m_in, sizeof m_in, 0);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    m_begin = 0;
    m_end = static_cast<std::size_t>(n);
    m_requestBytes += m_end;
    return true;
  }

  bool SendAll(const char* data, std::size_t size) {
    while (size > 0) {
      ssize_t n = ::send(m_fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd p{m_fd, POLLOUT, 0};
        const int ms = MillisecondsUntil(m_responseDeadline, m_limits.io_timeout);
        int r = ms > 0 ? ::poll(&p, 1, ms) : 0;
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return Fail();
        continue;
      }
      if (n <= 0) return Fail();
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  bool Fail() {
    m_failed = true;
    return false;
  }

  const int m_fd;
  const Limits& m_limits;
  char m_in[4096];
  std::size_t m_begin = 0, m_end = 0;
  std::size_t m_requestBytes = 0;
  Clock::time_point m_requestDeadline{};
  Clock::time_point m_responseDeadline{};
  bool m_writing = false;
  bool m_failed = false;
  std::string m_out;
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
  for (std::size_t served = 0; served < m_limits.keep_alive_requests; ++served) {
    // Waits for the next request in short slices, so that a stop is noticed at once.
    const auto idleDeadline = served == 0 ? stream.RequestDeadline()
                                          : std::min(stream.RequestDeadline(),
                                                     Clock::now() + m_limits.keep_alive_timeout);
    bool ready = stream.HasBufferedInput();
    while (!ready) {
      if (const std::int64_t stopped = m_stoppedAt; stopped != 0) {
        // Stopping: an idle keep-alive connection is closed; a new one has a second to speak.
        if (served > 0 ||
            Clock::now() > Clock::time_point(Clock::duration(stopped)) + std::chrono::seconds(1))
          break;
      }
      const int ms = MillisecondsUntil(idleDeadline, std::chrono::milliseconds(100));
      if (ms <= 0) break;
      pollfd p{sock, POLLIN, 0};
      const int r = ::poll(&p, 1, ms);
      if (r < 0 && errno != EINTR) break;
      ready = r > 0;
    }
    if (!ready) break;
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

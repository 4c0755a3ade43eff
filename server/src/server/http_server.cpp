#include "server/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kelvor::server {
namespace {

using Clock = std::chrono::steady_clock;

// A fixed pool of workers with a bounded queue of tasks (connections whose request has arrived),
// each handed to `run` on a worker: one beyond the workers' and the queue's room is refused (its
// caller answers 503 and closes). A task is a value, so that queueing one allocates nothing.
template <typename Task>
class WorkerPool {
 public:
  WorkerPool(unsigned threads, std::size_t queued, std::function<void(Task)> run)
      : m_room(queued), m_run(std::move(run)) {
    for (unsigned i = 0; i < threads; ++i) m_threads.emplace_back([this] { Work(); });
  }
  ~WorkerPool() { Shutdown(); }

  // The task back, untouched, when there is no room for it.
  std::optional<Task> Enqueue(Task task) {
    std::lock_guard lock(m_mutex);
    // Connections being served and waiting, counted together: a worker that has just been woken
    // and not yet taken its task leaves its place to the queue meanwhile.
    if (m_stopping || m_busy + m_tasks.size() >= m_threads.size() + m_room) return task;
    m_tasks.push_back(std::move(task));
    m_queued.store(m_tasks.size(), std::memory_order_relaxed);
    m_ready.notify_one();
    return std::nullopt;
  }

  // Whether a task waits for a worker (without the lock: a hint that may be a moment old).
  bool HasQueued() const { return m_queued.load(std::memory_order_relaxed) != 0; }

  // Waits until no task is queued or running.
  void WaitIdle() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_busy == 0 && m_tasks.empty(); });
  }

  // Runs what is queued, then joins the workers.
  void Shutdown() {
    {
      std::lock_guard lock(m_mutex);
      if (m_stopping) return;
      m_stopping = true;
    }
    m_ready.notify_all();
    for (std::thread& t : m_threads) t.join();
  }

 private:
  void Work() {
    for (;;) {
      std::optional<Task> task;
      {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
        if (m_tasks.empty()) return;
        task.emplace(std::move(m_tasks.front()));
        m_tasks.pop_front();
        m_queued.store(m_tasks.size(), std::memory_order_relaxed);
        ++m_busy;
      }
      m_run(std::move(*task));
      std::lock_guard lock(m_mutex);
      if (--m_busy == 0 && m_tasks.empty()) m_idle.notify_all();
    }
  }

  const std::size_t m_room;
  const std::function<void(Task)> m_run;
  std::mutex m_mutex;
  std::condition_variable m_ready, m_idle;
  std::deque<Task> m_tasks;
  std::atomic<std::size_t> m_queued{0};
  bool m_stopping = false;
  std::size_t m_busy = 0;  // workers serving a connection
  std::vector<std::thread> m_threads;
};

// What cpp-httplib's accepting loop hands its connections to: each is taken on the accepting
// thread itself into the waiting room (HttpServer::process_and_close_socket), which costs no
// worker and never blocks.
class AcceptQueue final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

// Where the request line and headers end in text: the offset after the blank line ("\r\n\r\n"
// or "\n\n"), or npos.
std::size_t HeaderEnd(std::string_view text) {
  for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) {
    if (i + 1 < text.size() && text[i + 1] == '\n') return i + 2;
    if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') return i + 3;
  }
  return std::string_view::npos;
}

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

}  // namespace

// The addresses of a connection's two ends, looked up once when it is accepted (each request
// names them, and a lookup is two system calls and two formattings).
struct HttpServer::Peer {
  std::string remote_ip, local_ip;
  int remote_port = 0, local_port = 0;

  static Peer Of(int fd) {
    Peer peer;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      AddressOf(address, peer.remote_ip, peer.remote_port);
    length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      AddressOf(address, peer.local_ip, peer.local_port);
    return peer;
  }
};

namespace {

using Peer = HttpServer::Peer;
using PeerPtr = std::unique_ptr<const Peer>;

// A connection whose request has arrived, on its way to a worker.
struct Visit {
  int fd = -1;
  std::string pending;
  std::size_t served = 0;
  PeerPtr peer;
};

// How long one blocking receive or send waits before the deadlines and a stop are looked at
// again (the socket's SO_RCVTIMEO and SO_SNDTIMEO).
constexpr std::chrono::milliseconds kSlice{100};
// How long a worker with nothing else to do waits for a connection's next request before it gives
// the connection back to the waiting room: a client that keeps its connection busy (its next
// request follows the answer within a round trip) stays on its worker.
constexpr std::chrono::microseconds kLinger{200};

// One connection's socket while a worker answers it: reads are buffered (beginning with what the
// waiting room received) and counted against the request's deadline and byte budget; writes are
// gathered and flushed before the next read and at the end. Each receive and send is one blocking
// call that returns within kSlice.
class LimitedStream final : public httplib::Stream {
 public:
  LimitedStream(int fd, const Limits& limits, std::string pending, const Peer& peer)
      : m_fd(fd), m_limits(limits), m_peer(peer), m_in(std::move(pending)) {
    m_out.reserve(16 * 1024);
  }

  // A new request begins: its deadline counts from now.
  void BeginRequest(Clock::time_point start) {
    m_requestDeadline = start + m_limits.request_timeout;
    m_requestBytes = 0;
    m_writing = false;
  }
  std::string_view Unread() const { return std::string_view(m_in).substr(m_begin); }
  std::string TakeUnread() {
    std::string rest = m_in.substr(m_begin);
    m_in.clear();
    m_begin = 0;
    return rest;
  }
  // Receives what arrives within `wait` without blocking longer; false when nothing came or the
  // connection ended.
  bool ReceiveWithin(std::chrono::microseconds wait) {
    pollfd p{m_fd, POLLIN, 0};
    const timespec timeout{0, static_cast<long>(wait.count() * 1000)};
    if (::ppoll(&p, 1, &timeout, nullptr) <= 0) return false;
    char chunk[4096];
    const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n <= 0) return false;
    Compact();
    m_in.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  bool is_readable() const override { return m_begin < m_in.size() || PollReadable(); }
  bool is_writable() const override { return !m_failed; }

  ssize_t read(char* ptr, std::size_t size) override {
    if (m_begin == m_in.size()) {
      if (!Flush()) return -1;
      if (!Fill()) return -1;
    }
    const std::size_t n = std::min(size, m_in.size() - m_begin);
    std::memcpy(ptr, m_in.data() + m_begin, n);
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
    ip = m_peer.remote_ip;
    port = m_peer.remote_port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = m_peer.local_ip;
    port = m_peer.local_port;
  }
  socket_t socket() const override { return m_fd; }

 private:
  static constexpr std::size_t kGather = 64 * 1024;

  bool PollReadable() const {
    pollfd p{m_fd, POLLIN, 0};
    const int ms = MillisecondsUntil(m_requestDeadline, m_limits.io_timeout);
    return ms > 0 && ::poll(&p, 1, ms) > 0;
  }

  void Compact() {
    if (m_begin == 0) return;
    m_in.erase(0, m_begin);
    m_begin = 0;
  }

  // Receives what arrives before the request's deadline and within the read timeout.
  bool Fill() {
    if (m_requestBytes >= m_limits.header_bytes + m_limits.body_bytes) return false;
    const Clock::time_point quiet = Clock::now() + m_limits.io_timeout;
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
      if (n > 0) {
        m_in.assign(chunk, static_cast<std::size_t>(n));
        m_begin = 0;
        m_requestBytes += static_cast<std::size_t>(n);
        return true;
      }
      if (n == 0) return false;
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return false;
      const Clock::time_point now = Clock::now();
      if (now >= m_requestDeadline || now >= quiet) return false;
    }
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
  const Peer& m_peer;
  std::string m_in;  // received, from m_begin on not yet read
  std::size_t m_begin = 0;
  std::size_t m_requestBytes = 0;
  Clock::time_point m_requestDeadline{};
  Clock::time_point m_responseDeadline = Clock::time_point::max();
  bool m_writing = false;
  bool m_failed = false;
  std::string m_out;
};

void CloseConnection(int fd) {
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

// The connections waiting for their next request's headers, on one epoll thread: each receives
// into its own pending text until the blank line after the headers, then goes to `ready`; one
// that passes its deadline, closes, or sends more than header_bytes of headers is closed.
class WaitingRoom {
 public:
  using Ready = std::function<void(Visit visit)>;

  WaitingRoom(const Limits& limits, Ready ready, const std::atomic<std::int64_t>& stoppedAt)
      : m_limits(limits),
        m_ready(std::move(ready)),
        m_stoppedAt(stoppedAt),
        m_epoll(::epoll_create1(EPOLL_CLOEXEC)) {}
  ~WaitingRoom() {
    Stop();
    for (auto& [fd, guest] : m_guests) CloseConnection(fd);
    ::close(m_epoll);
  }

  void Start() {
    if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
  }
  void Stop() {
    m_quit = true;
    if (m_thread.joinable()) m_thread.join();
  }
  bool Empty() {
    std::lock_guard lock(m_mutex);
    return m_guests.empty();
  }

  // Takes a connection until its next request's headers arrive (or `deadline`); false, the
  // connection untouched, when the room is full or stopping.
  bool Park(int fd, std::string pending, std::size_t served, Clock::time_point deadline,
            PeerPtr& peer) {
    std::lock_guard lock(m_mutex);
    if (m_stoppedAt != 0 || m_guests.size() >= m_limits.waiting) return false;
    if (!pending.empty()) deadline = Clock::now() + m_limits.request_timeout;
    m_guests[fd] = {std::move(pending), served, deadline, std::move(peer)};
    if (!Arm(fd)) {
      const auto it = m_guests.find(fd);
      peer = std::move(it->second.peer);  // the connection stays its caller's, whole
      m_guests.erase(it);
      return false;
    }
    return true;
  }

 private:
  struct Guest {
    std::string pending;
    std::size_t served = 0;
    Clock::time_point deadline;
    PeerPtr peer;
  };

  void Run() {
    epoll_event events[64];
    while (!m_quit) {
      const int n = ::epoll_wait(m_epoll, events, 64, 50);
      for (int i = 0; i < n; ++i) Receive(events[i].data.fd);
      Sweep();
    }
  }

  // Takes what has arrived on fd; the connection goes on when its headers are whole.
  void Receive(int fd) {
    std::unique_lock lock(m_mutex);
    const auto it = m_guests.find(fd);
    if (it == m_guests.end()) return;
    Guest& guest = it->second;
    const bool wasEmpty = guest.pending.empty();
    bool ended = false;
    char chunk[4096];
    for (;;) {
      const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (got > 0) {
        guest.pending.append(chunk, static_cast<std::size_t>(got));
        if (guest.pending.size() > m_limits.header_bytes) break;
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      ended = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
      break;
    }
    const std::size_t end = HeaderEnd(guest.pending);
    if (end == std::string::npos && (ended || guest.pending.size() > m_limits.header_bytes)) {
      Leave(it);
      lock.unlock();
      CloseConnection(fd);
      return;
    }
    if (end == std::string::npos) {
      // The first bytes of a request: it has request_timeout from now to arrive whole.
      if (wasEmpty && !guest.pending.empty())
        guest.deadline = Clock::now() + m_limits.request_timeout;
      if (!Arm(fd)) {
        Leave(it);
        lock.unlock();
        CloseConnection(fd);
      }
      return;
    }
    Visit visit{fd, std::move(guest.pending), guest.served, std::move(guest.peer)};
    Leave(it);
    lock.unlock();
    m_ready(std::move(visit));
  }

  // Closes the connections past their deadline, and when stopping the idle ones at once and the
  // others a second after the stop.
  void Sweep() {
    const Clock::time_point now = Clock::now();
    const std::int64_t stopped = m_stoppedAt;
    const bool graceOver =
        stopped != 0 && now > Clock::time_point(Clock::duration(stopped)) + std::chrono::seconds(1);
    std::vector<int> closing;
    {
      std::lock_guard lock(m_mutex);
      for (auto it = m_guests.begin(); it != m_guests.end();) {
        const Guest& g = it->second;
        const bool idle = g.served > 0 && g.pending.empty();
        if (now >= g.deadline || graceOver || (stopped != 0 && idle)) {
          closing.push_back(it->first);
          it = m_guests.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (const int fd : closing) CloseConnection(fd);
  }

  // Watches fd for one event. A connection stays in the epoll set between its visits (one-shot:
  // an event disarms it, closing the socket removes it), so that a keep-alive request costs one
  // epoll_ctl, not two.
  bool Arm(int fd) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLET | EPOLLONESHOT;
    event.data.fd = fd;
    return ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &event) == 0 ||
           (errno == ENOENT && ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) == 0);
  }

  void Leave(std::unordered_map<int, Guest>::iterator it) { m_guests.erase(it); }

  const Limits& m_limits;
  Ready m_ready;
  const std::atomic<std::int64_t>& m_stoppedAt;
  const int m_epoll;
  std::mutex m_mutex;
  std::unordered_map<int, Guest> m_guests;
  std::atomic<bool> m_quit{false};
  std::thread m_thread;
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

namespace {

// The status of the last answer this worker wrote, from cpp-httplib's logger: a request it refused
// before reading its body (413) leaves that body on the connection, where it is no request.
thread_local int t_lastStatus = 0;

}  // namespace

struct HttpServer::Machinery {
  Machinery(HttpServer& server, const Limits& limits)
      : pool(std::max(1u, limits.threads), limits.waiting,
             [&server](Visit visit) {
               server.Answer(visit.fd, std::move(visit.pending), visit.served,
                             std::move(visit.peer));
             }),
        room(
            limits,
            [this](Visit visit) {
              if (std::optional<Visit> refused = pool.Enqueue(std::move(visit)))
                TurnAway(refused->fd);
            },
            server.m_stoppedAt) {}

  WorkerPool<Visit> pool;
  WaitingRoom room;
};

HttpServer::HttpServer(const Limits& limits)
    : m_limits(limits), m_machinery(std::make_unique<Machinery>(*this, m_limits)) {
  new_task_queue = [] { return new AcceptQueue(); };
  set_payload_max_length(limits.body_bytes);
  set_logger(
      [](const httplib::Request&, const httplib::Response& res) { t_lastStatus = res.status; });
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

HttpServer::~HttpServer() {
  m_machinery->room.Stop();
  m_machinery->pool.Shutdown();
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
  m_machinery->room.Start();
  const bool ok = listen_after_bind();
  // Stopped: the waiting room closes its idle connections and, within a second, sends on or
  // closes the others; then the workers finish what they answer, streamed answers included
  // (cpp-httplib cuts a streamed answer short once its server is stopped, so it is stopped only
  // now).
  while (!m_machinery->room.Empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  m_machinery->pool.WaitIdle();
  m_machinery->room.Stop();
  stop();
  return ok || m_stoppedAt != 0;
}

void HttpServer::Stop() {
  std::int64_t expected = 0;
  if (!m_stoppedAt.compare_exchange_strong(expected, Clock::now().time_since_epoch().count()))
    return;
  // Stops accepting: the accepting loop ends when the listening socket fails.
  const socket_t listening = svr_sock_;
  if (listening != INVALID_SOCKET) ::shutdown(listening, SHUT_RDWR);
}

// A new connection, on the accepting thread: to the waiting room until its request has arrived.
bool HttpServer::process_and_close_socket(socket_t sock) {
  const int on = 1;
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const timeval slice{0, static_cast<suseconds_t>(kSlice.count() * 1000)};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
  setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &slice, sizeof slice);
  PeerPtr peer = std::make_unique<const Peer>(Peer::Of(sock));
  if (!m_machinery->room.Park(sock, {}, 0, Clock::now() + m_limits.request_timeout, peer)) {
    TurnAway(sock);
    return false;
  }
  return true;
}

void HttpServer::Answer(int sock, std::string pending, std::size_t served,
                        std::unique_ptr<const Peer> peer) {
  LimitedStream stream(sock, m_limits, std::move(pending), *peer);
  for (;;) {
    stream.BeginRequest(Clock::now());
    const bool last = served + 1 >= m_limits.keep_alive_requests || m_stoppedAt != 0;
    bool closed = false;
    t_lastStatus = 0;
    bool ok = process_request(stream, last, closed, [](httplib::Request&) {});
    ok = stream.Flush() && ok;
    ++served;
    // A body too large is refused unread: what follows it on the connection is not a request.
    if (!ok || closed || last || t_lastStatus == 413) break;
    // The next request on this worker when it is here already or comes at once; else the
    // connection waits for it in the room. No more than a header's budget is gathered so: a
    // client that keeps sending without ending its headers is closed below.
    bool whole = HeaderEnd(stream.Unread()) != std::string::npos;
    while (!whole && stream.Unread().size() <= m_limits.header_bytes &&
           !m_machinery->pool.HasQueued() && stream.ReceiveWithin(kLinger))
      whole = HeaderEnd(stream.Unread()) != std::string::npos;
    if (whole) continue;
    if (stream.Unread().size() > m_limits.header_bytes) break;
    if (m_machinery->room.Park(sock, stream.TakeUnread(), served,
                               Clock::now() + m_limits.keep_alive_timeout, peer))
      return;
    break;
  }
  stream.Flush();
  CloseConnection(sock);
}

}  // namespace kelvor::server

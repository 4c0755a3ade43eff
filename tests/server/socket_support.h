// A raw TCP client for the tests that send what cpp-httplib's client would not: broken, huge or
// slow requests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace kelvor::server::testing {

class RawConnection {
 public:
  explicit RawConnection(int port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() { ::close(m_fd); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return m_connected; }
  // False once the peer has closed or reset the connection.
  bool Send(const std::string& data) {
    return ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(data.size());
  }
  // What arrives until the peer closes, nothing more comes within `quiet`, or (when given) at
  // least `enough` bytes have come.
  std::string Receive(std::chrono::milliseconds quiet = std::chrono::milliseconds(5000),
                      std::size_t enough = 0) {
    std::string out;
    char buffer[65536];
    while (enough == 0 || out.size() < enough) {
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
      const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        m_closed = true;
        break;
      }
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
  }
  // Whether the peer has closed the connection (what it sent before is read and dropped).
  bool ClosedByPeer(std::chrono::milliseconds wait) {
    Receive(wait);
    return m_closed;
  }

 private:
  int m_fd = -1;
  bool m_connected = false;
  bool m_closed = false;
};

}  // namespace kelvor::server::testing

// kelvor-server as a program: its listening line, its refusals of bad options, and its stop on
// SIGTERM and SIGINT, which finishes the request in flight and exits 0.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "server_support.h"
#include "socket_support.h"

extern char** environ;

namespace kelvor::server::testing {
namespace {

using namespace std::chrono_literals;

// The program started with these arguments, its standard error read from a pipe.
class ServerProcess {
 public:
  explicit ServerProcess(std::vector<std::string> args) {
    args.insert(args.begin(), KELVOR_SERVER_PATH);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    m_stderr = fds[0];
  }
  ~ServerProcess() {
    if (m_pid > 0 && !m_reaped) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_stderr >= 0) ::close(m_stderr);
  }

  // The first line on standard error, without its line end.
  std::string FirstLine() {
    std::string line;
    char c;
    while (::read(m_stderr, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  void Signal(int signal) { ::kill(m_pid, signal); }
  // The exit status, or -1 when it ended otherwise (a signal).
  int Wait() {
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_reaped = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t m_pid = -1;
  int m_stderr = -1;
  bool m_reaped = false;
};

int PortOf(const std::string& line) {
  std::smatch m;
  const std::regex listening(R"(^kelvor-server: listening on http://127\.0\.0\.1:([0-9]+)/$)");
  return std::regex_match(line, m, listening) ? std::stoi(m[1]) : -1;
}

TEST(
    Process,
    writes_the_listening_line_with_the_real_port_and_stops_on_sigterm_finishing_the_request_in_flight) {
  ServerProcess server({"--listen", "127.0.0.1:0", "--threads", "2"});
  const std::string line = server.FirstLine();
  const int port = PortOf(line);
  ASSERT_GT(port, 0) << line;
  httplib::Client client("127.0.0.1", port);
  EXPECT_EQ(client.Get("/healthz")->status, 200);

  // Half a request, then the signal, then the rest: it is answered in full.
  RawConnection inFlight(port);
  ASSERT_TRUE(inFlight.Send("GET /api/v1/geoid?lat=1&lon=2 HTTP/1.1\r\nHost: x\r\n"));
  std::this_thread::sleep_for(100ms);
  server.Signal(SIGTERM);
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(inFlight.Send("Connection: close\r\n\r\n"));
  const std::string answer = inFlight.Receive();
  EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_NE(answer.find("\"geoid_height\""), std::string::npos);
  EXPECT_EQ(server.Wait(), 0);
  // It no longer accepts.
  EXPECT_FALSE(RawConnection(port).connected());
}

TEST(Process, a_streamed_grid_in_flight_at_sigterm_is_sent_whole) {
  ServerProcess server({"--listen", "127.0.0.1:0"});
  const int port = PortOf(server.FirstLine());
  ASSERT_GT(port, 0);
  RawConnection grid(port);
  ASSERT_TRUE(
      grid.Send("GET /api/v1/grid?region=-180/180/-90/90&step=0.5 HTTP/1.1\r\nHost: x\r\n"
                "Connection: close\r\n\r\n"));
  // Its first bytes: the answer has begun (a sanitizer build on a busy machine takes seconds).
  std::string answer = grid.Receive(30000ms, 1);
  ASSERT_FALSE(answer.empty());
  server.Signal(SIGTERM);
  answer += grid.Receive();
  EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK");
  // The last node and the end of the chunked body.
  EXPECT_NE(answer.find("{\"latitude\":-90,\"longitude\":180,"), std::string::npos);
  EXPECT_TRUE(answer.ends_with("]\n\r\n0\r\n\r\n")) << answer.substr(answer.size() - 40);
  EXPECT_EQ(server.Wait(), 0);
}

TEST(Process, stops_on_sigint_with_an_idle_keep_alive_connection_open) {
  ServerProcess server({"--listen", "127.0.0.1:0"});
  const int port = PortOf(server.FirstLine());
  ASSERT_GT(port, 0);
  RawConnection idle(port);
  ASSERT_TRUE(idle.Send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(idle.Receive(300ms).substr(0, 15), "HTTP/1.1 200 OK");
  server.Signal(SIGINT);
  EXPECT_EQ(server.Wait(), 0);
  EXPECT_TRUE(idle.ClosedByPeer(1000ms));
}

TEST(Process, refuses_bad_options_and_a_port_in_use_with_one_line) {
  const std::pair<std::vector<std::string>, int> cases[] = {
      {{"--listen", "localhost"}, 2},
      {{"--listen", "127.0.0.1:99999"}, 2},
      {{"--threads", "0"}, 2},
      {{"--no-such-option"}, 2},
      {{"--data-dir", "/nonexistent", "--listen", "127.0.0.1:0"}, 1},
  };
  for (const auto& [args, status] : cases) {
    SCOPED_TRACE(args.front() + " " + args.back());
    ServerProcess server(args);
    const std::string line = server.FirstLine();
    EXPECT_FALSE(line.empty());
    EXPECT_EQ(server.Wait(), status);
  }
  ServerProcess first({"--listen", "127.0.0.1:0"});
  const int port = PortOf(first.FirstLine());
  ASSERT_GT(port, 0);
  ServerProcess second({"--listen", "127.0.0.1:" + std::to_string(port)});
  EXPECT_EQ(second.FirstLine(),
            "kelvor-server: cannot listen on 127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(second.Wait(), 1);
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(), 0);
}

}  // namespace
}  // namespace kelvor::server::testing

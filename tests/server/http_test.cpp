// The HTTP side under abuse: the web page's files and nothing else, and every limit on a
// connection (URI, headers, body, slow clients, a full pool) answered or enforced without
// stopping anyone else from being served.
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "server_support.h"
#include "socket_support.h"

namespace kelvor::server::testing {
namespace {

using namespace std::chrono_literals;

// A web directory with a page, a script, a nested file, a hidden file, a link to a file outside
// it and one to a file inside; and a file beside it that must never be served.
class WebDirectory {
 public:
  WebDirectory() {
    char pattern[] = "/tmp/kelvor-server-test-XXXXXX";
    m_base = ::mkdtemp(pattern);
    m_root = m_base + "/web";
    std::filesystem::create_directories(m_root + "/assets/deep");
    Write(m_root + "/index.html", "<!DOCTYPE html><title>Kelvor</title>");
    Write(m_root + "/assets/app.js", "console.log(1);");
    Write(m_root + "/assets/style.css", "body{}");
    Write(m_root + "/assets/deep/world.json", "{}");
    Write(m_root + "/.hidden", "hidden");
    Write(m_base + "/secret.txt", "secret");
    std::filesystem::create_symlink(m_base + "/secret.txt", m_root + "/out.txt");
    std::filesystem::create_symlink(m_root + "/assets/app.js", m_root + "/in.js");
    std::filesystem::create_directory_symlink(m_base, m_root + "/up");
  }
  ~WebDirectory() { std::filesystem::remove_all(m_base); }
  const std::string& root() const { return m_root; }

 private:
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
  }
  std::string m_base, m_root;
};

TEST(StaticFiles, serves_the_page_files_and_nothing_outside_them) {
  WebDirectory web;
  ServiceOptions options;
  options.web_dir = web.root();
  RunningServer server(options);
  const struct {
    const char* path;
    int status;
    const char* type;
  } cases[] = {
      {"/", 200, "text/html; charset=utf-8"},
      {"/index.html", 200, "text/html; charset=utf-8"},
      {"/assets/app.js", 200, "text/javascript; charset=utf-8"},
      {"/assets/style.css", 200, "text/css; charset=utf-8"},
      {"/assets//deep/world.json", 200, "application/json"},
      {"/in.js", 200, "text/javascript; charset=utf-8"},  // a link that stays inside
      {"/assets", 404, nullptr},                          // no listing
      {"/assets/", 404, nullptr},
      {"/missing.html", 404, nullptr},
      {"/.hidden", 404, nullptr},
      {"/out.txt", 404, nullptr},  // a link out of the directory
      {"/up/secret.txt", 404, nullptr},
      {"/../secret.txt", 404, nullptr},
      {"/assets/../../secret.txt", 404, nullptr},
      {"/%2e%2e/secret.txt", 404, nullptr},
      {"/assets/%2E%2E/%2E%2E/secret.txt", 404, nullptr},
      {"/assets/..%2F..%2Fsecret.txt", 404, nullptr},
      {"/assets%5C..%5C..%5Csecret.txt", 404, nullptr},
      {"/index.html%00.js", 404, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    RawConnection connection(server.port());
    ASSERT_TRUE(connection.Send(std::string("GET ") + c.path +
                                " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    const std::string response = connection.Receive();
    EXPECT_EQ(response.substr(0, 12), "HTTP/1.1 " + std::to_string(c.status));
    EXPECT_EQ(response.find("secret"), std::string::npos);
    if (c.type) {
      EXPECT_NE(response.find(std::string("Content-Type: ") + c.type), std::string::npos);
    }
  }
  const auto head = server.Client().Head("/assets/app.js");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_TRUE(head->body.empty());
  // The API and the health check are not files.
  EXPECT_EQ(server.Client().Get("/healthz")->status, 200);
  EXPECT_EQ(server.Client().Get("/api/v1/index.html")->status, 404);
}

TEST(StaticFiles, without_a_web_directory_every_page_is_not_found) {
  RunningServer server;
  EXPECT_EQ(server.Client().Get("/")->status, 404);
  EXPECT_EQ(server.Client().Get("/etc/passwd")->status, 404);
}

TEST(Limits, oversized_requests_are_refused_and_the_server_goes_on) {
  RunningServer server;
  auto client = server.Client();
  // A request line past 8192 bytes.
  const auto longUri = client.Get("/api/v1/field?lat=1&lon=2&pad=" + std::string(9000, 'x'));
  ASSERT_TRUE(longUri);
  EXPECT_EQ(longUri->status, 414);
  // A form body past the limit.
  const auto bigBody = client.Post("/geomag-web/calculators/calculateDeclination",
                                   "lat1=1&lon1=2&pad=" + std::string(100'000, 'x'),
                                   "application/x-www-form-urlencoded");
  ASSERT_TRUE(bigBody);
  EXPECT_EQ(bigBody->status, 413);
  // Headers beyond the budget: the connection is closed with no answer but a refusal.
  {
    RawConnection connection(server.port());
    std::string request = "GET /healthz HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 40; ++i)
      request += "X-Pad-" + std::to_string(i) + ": " + std::string(1000, 'y') + "\r\n";
    request += "\r\n";
    connection.Send(request);
    const std::string response = connection.Receive(1000ms);
    EXPECT_EQ(response.find("200 OK"), std::string::npos);
  }
  // Garbage instead of a request line.
  {
    RawConnection connection(server.port());
    connection.Send("\x01\x02 NOT HTTP\r\n\r\n");
    EXPECT_EQ(connection.Receive(1000ms).substr(0, 12), "HTTP/1.1 400");
  }
  EXPECT_EQ(client.Get("/healthz")->status, 200);
}

// A body past the limit is refused before it is read, and the connection closed: the client
// that goes on sending (an endless body, or a body that holds requests of its own) is answered once
// and neither holds a worker nor fills the server's memory with what it sends.
TEST(Limits, a_body_past_the_limit_ends_its_connection_however_long_it_goes_on) {
  RunningServer server;
  RawConnection connection(server.port());
  ASSERT_TRUE(connection.Send(
      "POST /geomag-web/calculators/calculateDeclination HTTP/1.1\r\nHost: x\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 100000000000\r\n\r\n"));
  // What would be a request of its own, then zeros, as long as the server takes them.
  const std::string zeros(64 * 1024, '\0');
  const std::string smuggled = "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n";
  // The server closes the connection: a send fails (within 20 s, however much it would take).
  const auto start = std::chrono::steady_clock::now();
  bool refused = !connection.Send(smuggled + zeros);
  while (!refused && std::chrono::steady_clock::now() - start < 20s)
    refused = !connection.Send(zeros);
  EXPECT_TRUE(refused) << "the server went on reading the endless body";
  const std::string answer = connection.Receive(2000ms);
  if (!answer.empty()) {  // a reset may drop the answer before it is read
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 413") << answer.substr(0, 80);
    EXPECT_EQ(answer.find("HTTP/1.1", 12), std::string::npos) << "a second answer";
  }
  EXPECT_EQ(server.Client().Get("/healthz")->status, 200);
}

TEST(Limits, a_client_sending_a_byte_at_a_time_is_dropped_at_the_request_deadline) {
  Limits limits;
  limits.request_timeout = 500ms;
  RunningServer server({}, limits);
  RawConnection slow(server.port());
  const std::string request =
      "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(100, 'z');
  std::size_t sent = 0;
  for (; sent < request.size(); ++sent) {
    if (!slow.Send(request.substr(sent, 1))) break;
    std::this_thread::sleep_for(20ms);  // 100 bytes take two seconds: four times the deadline
  }
  EXPECT_TRUE(slow.ClosedByPeer(2000ms));
  EXPECT_EQ(server.Client().Get("/healthz")->status, 200);
}

TEST(Limits, idle_and_slow_connections_hold_no_worker_and_a_fast_client_is_served) {
  Limits limits;
  limits.threads = 1;  // one worker for everyone
  RunningServer server({}, limits);
  std::vector<std::unique_ptr<RawConnection>> crowd;
  for (int i = 0; i < 300; ++i) {
    crowd.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(crowd.back()->connected());
    // Half of them idle, half in the middle of their headers.
    if (i % 2) crowd.back()->Send("GET /healthz HTTP/1.1\r\nHost: x\r\nX-Slow: ");
  }
  // A keep-alive client between its requests holds no worker either.
  RawConnection kept(server.port());
  kept.Send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(kept.Receive(300ms).substr(0, 15), "HTTP/1.1 200 OK");
  for (int i = 0; i < 3; ++i) {
    const auto r = server.Client().Get("/api/v1/geoid?lat=1&lon=2");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
  }
  // The slow ones are still answered when they finish.
  crowd[1]->Send("z\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(crowd[1]->Receive().substr(0, 15), "HTTP/1.1 200 OK");
}

TEST(Limits, a_connection_beyond_the_waiting_room_is_answered503_at_once) {
  Limits limits;
  limits.waiting = 2;
  RunningServer server({}, limits);
  RawConnection first(server.port()), second(server.port());
  std::this_thread::sleep_for(200ms);  // both taken into the room
  RawConnection third(server.port());
  EXPECT_EQ(third.Receive(2000ms).substr(0, 12), "HTTP/1.1 503");
  first.Send("GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(first.Receive().substr(0, 15), "HTTP/1.1 200 OK");
}

TEST(Limits, keep_alive_serves_requests_on_one_connection_and_a_closed_peer_harms_nothing) {
  RunningServer server;
  RawConnection connection(server.port());
  const std::string request = "GET /api/v1/geoid?lat=1&lon=2 HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_TRUE(connection.Send(request + request + request));
  const std::string answers = connection.Receive(500ms);
  std::size_t count = 0;
  for (std::size_t at = answers.find("HTTP/1.1 200"); at != std::string::npos;
       at = answers.find("HTTP/1.1 200", at + 1))
    ++count;
  EXPECT_EQ(count, 3u);
  // A client that asks for a large answer and goes away before reading it.
  for (int i = 0; i < 5; ++i) {
    RawConnection gone(server.port());
    gone.Send("GET /api/v1/grid?region=-180/180/-90/90&step=1 HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  EXPECT_EQ(server.Client().Get("/healthz")->status, 200);
}

}  // namespace
}  // namespace kelvor::server::testing

// kelvor-server: Kelvor's calculations over HTTP, offline (see docs/server.md).
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>

#include <CLI/CLI.hpp>

#include "kelvor/error.h"
#include "kelvor/version.h"
#include "server/http_server.h"
#include "server/service.h"

namespace {

// The directory of the running program (its data files are there, as kelvor-cli's).
std::string ProgramDirectory() {
  // The error_code overload reports a failed read through ec instead of throwing, so a system
  // without a readable /proc gives "." (the current directory).
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

// The installed page (share/kelvor/web beside bin/), else the build tree's (web/dist beside
// bin/ of the build), else none.
std::string DefaultWebDirectory(const std::string& program) {
  std::error_code ec;
  // The order is the preference. For a program in /usr/local/bin the first candidate is
  // /usr/local/share/kelvor/web; web/dist is tried only if that is not a directory.
  for (const char* relative : {"../share/kelvor/web", "../web/dist"}) {
    const std::filesystem::path dir = std::filesystem::path(program) / relative;
    if (std::filesystem::is_directory(dir, ec)) return std::filesystem::weakly_canonical(dir, ec);
  }
  return {};
}

// "HOST:PORT" or "[V6]:PORT"; false for anything else.
bool SplitListen(const std::string& text, std::string& host, int& port) {
  // The last colon splits the text, because an IPv6 host has colons of its own: "[::1]:0" gives
  // the host "[::1]" and the digits "0".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 == text.size()) return false;
  host = text.substr(0, colon);
  // The brackets only separate the address from the port, so the host is handed on without them:
  // "[::1]" becomes "::1".
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (host.empty()) return false;
  const std::string digits = text.substr(colon + 1);
  // Checked before std::stoi, which would accept a sign, leading blanks or trailing text, and
  // would throw on no digits or on overflow. Five digits reach 99999 at most, so 70000 is still
  // parsed, and it is the range test below that refuses it.
  if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  port = std::stoi(digits);
  return port <= 65535;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"kelvor-server: Kelvor's geomagnetic calculations over HTTP, offline"};
  std::string listen = "127.0.0.1:8080";
  std::string dataDir;
  std::string webDir;
  // hardware_concurrency() may return 0 when the count is unknown; at least one worker is needed.
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::string> keys;
  double requestTimeout = 10;
  app.add_option("--listen", listen, "HOST:PORT to listen on (port 0: any free port)")
      ->capture_default_str();
  app.add_option("--data-dir", dataDir,
                 "Directory of the models and EGM9615.BIN (default: the "
                 "program's own)");
  app.add_option("--web-dir", webDir, "Directory of the web page's files");
  app.add_option("--threads", threads, "Worker threads")
      ->check(CLI::Range(1u, 1024u))
      ->capture_default_str();
  app.add_option("--key", keys, "A key the makers' API requires (may be repeated)");
  app.add_option("--request-timeout", requestTimeout,
                 "Seconds a client has to send a whole request")
      ->check(CLI::Range(0.1, 3600.0))
      ->capture_default_str();
  app.set_version_flag("--version", std::string("kelvor-server ") + KELVOR_VERSION_STRING);
  // CLI11 also throws for --help and --version, so exit() prints either the text asked for or the
  // error, and returns the matching exit status.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  std::string host;
  int port = 0;
  if (!SplitListen(listen, host, port)) {
    std::cerr << "kelvor-server: --listen must be HOST:PORT (127.0.0.1:8080, [::1]:0), not \""
              << listen << "\"\n";
    return 2;
  }
  for (const std::string& key : keys)
    if (key.empty()) {
      std::cerr << "kelvor-server: --key must not be empty\n";
      return 2;
    }

  const std::string program = ProgramDirectory();
  std::shared_ptr<const kelvor::geomag::Catalogue> catalogue;
  try {
    catalogue = kelvor::geomag::Catalogue::Open(dataDir.empty() ? program : dataDir);
  } catch (const kelvor::geomag::Error& e) {
    std::cerr << "kelvor-server: " << e.what() << "\n";
    return 1;
  }

  // SIGINT and SIGTERM are taken by one thread (every other thread has them blocked), which
  // stops the server; a client that closes its connection early must not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // A new thread inherits its creator's signal mask, so this must come before any thread that
  // could otherwise take the signal. sigwait below also needs both signals blocked.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  kelvor::server::Limits limits;
  limits.threads = threads;
  // Fractions of a second survive to the millisecond: 0.1 becomes 100 ms, the default 10 becomes
  // 10000 ms.
  limits.request_timeout = std::chrono::milliseconds(static_cast<long>(requestTimeout * 1000));
  kelvor::server::HttpServer server(limits);
  kelvor::server::ServiceOptions options;
  options.keys = keys;
  options.web_dir = webDir.empty() ? DefaultWebDirectory(program) : webDir;
  // One grid computation uses at most four threads, and no more than --threads: 16 gives 4, 2
  // gives 2.
  options.grid_threads = std::min(threads, 4u);
  kelvor::server::Service service(catalogue, options);
  service.Register(server);

  // The bound port is kept apart from the one asked for, since port 0 lets the system choose; the
  // line printed below shows the real one.
  const int bound = server.Bind(host, port);
  if (bound < 0) {
    std::cerr << "kelvor-server: cannot listen on " << listen << "\n";
    return 1;
  }
  std::atomic<bool> done{false};
  // Detached rather than joined: if Serve() returns without a signal, this thread is still waiting
  // in sigwait and a join would never end.
  std::thread([&server, &done, stopSignals] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    // Serve() may not have begun yet: stop once it runs.
    while (!server.is_running() && !done)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server.Stop();
  }).detach();

  // A URL needs the brackets that SplitListen removed; only an IPv6 host still contains a colon.
  const bool v6 = host.find(':') != std::string::npos;
  std::fprintf(stderr, "kelvor-server: listening on http://%s%s%s:%d/\n", v6 ? "[" : "",
               host.c_str(), v6 ? "]" : "", bound);
  std::fflush(stderr);
  const bool ok = server.Serve();
  // Ends the waiting loop of the signal thread if the server stopped running before that loop saw
  // it run.
  done = true;
  return ok ? 0 : 1;
}

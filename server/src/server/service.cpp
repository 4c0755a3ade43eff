/*
 * Binds the catalogue and options to the HTTP routes, gives each worker thread its own
 * calculators, and turns exceptions from handlers into error answers. Handlers run concurrently,
 * so the catalogue is shared as const while calculators are kept per thread and need no lock. The
 * service has to outlive the server it registers on, since route handlers refer back to it.
 */
#include "server/service.h"

#include <map>
#include <new>

namespace kelvor::server {

Service::Service(std::shared_ptr<const geomag::Catalogue> catalogue, ServiceOptions options)
    : m_catalogue(std::move(catalogue)), m_options(std::move(options)) {}

// The reference points into a map whose entries do not move, so it stays valid when more choices
// are added. It ends when this thread asks a service with another catalogue, which empties the
// cache.
geomag::Calculator& Service::CalculatorFor(const geomag::ModelChoice& choice) const {
  struct Cache {
    const geomag::Catalogue* owner = nullptr;
    std::map<std::pair<int, std::string>, geomag::Calculator> calculators;
  };
  thread_local Cache cache;
  if (cache.owner != m_catalogue.get()) {
    cache.calculators.clear();
    cache.owner = m_catalogue.get();
  }
  // The upper-case copy serves only as the key: "wmm2025" and "WMM2025" share one calculator,
  // which is built from the choice as first given.
  std::string name = choice.name_or_path;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::pair<int, std::string> key{static_cast<int>(choice.kind), name};
  auto it = cache.calculators.find(key);
  if (it == cache.calculators.end())
    it = cache.calculators.emplace(key, geomag::Calculator(m_catalogue, choice)).first;
  return it->second;
}

void Service::Register(httplib::Server& server) {
  server.Get("/healthz", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("ok\n", "text/plain");
  });
  RegisterApiV1(server, *this);
  RegisterMakersApi(server, *this);
  RegisterWebService(server, *this);
  // Comes last because its pattern matches any path and cpp-httplib takes the first route that
  // matches.
  RegisterStaticFiles(server, m_options.web_dir);
  // The reason of cpp-httplib's own refusals (a request it cannot parse, a body or URI too long).
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    // A handler's own error text arrives here too and must be kept.
    if (!response.body.empty()) return;
    const int status = response.status;
    const char* reason = status == 400   ? "bad request"
                         : status == 404 ? "not found"
                         : status == 405 ? "method not allowed"
                         : status == 413 ? "request body too large"
                         : status == 414 ? "request URI too long"
                         : status == 416 ? "range not satisfiable"
                                         : "error";
    response.set_content(std::to_string(status) + " " + reason + "\n", "text/plain");
  });
}

httplib::Server::Handler Guarded(
    std::function<void(const httplib::Request&, httplib::Response&)> fn, Failure fail) {
  // The bad_alloc clause must stay ahead of std::exception, its base class, or running out of
  // memory would be answered with 500 instead of 503.
  return [fn = std::move(fn), fail = std::move(fail)](const httplib::Request& request,
                                                      httplib::Response& response) {
    try {
      fn(request, response);
    } catch (const RequestError& e) {
      fail(e, response);
    } catch (const geomag::Error& e) {
      fail(FromLibrary(e), response);
    } catch (const std::bad_alloc&) {
      fail({503, "resources", "the server has no memory for this request now"}, response);
    } catch (const std::exception& e) {
      fail({500, "internal", std::string("internal error: ") + e.what()}, response);
    }
  };
}

}  // namespace kelvor::server

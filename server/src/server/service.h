// kelvor-server's answers: the routes of Kelvor's API (/api/v1/), the model makers' calculator
// API (/geomag-web/calculators/), the other maker's web service (/web_service/GMModels/), the
// health check and the web page's files, on one catalogue of models shared by every worker.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <httplib.h>

#include "kelvor/catalogue.h"
#include "kelvor/field.h"
#include "server/params.h"

namespace kelvor::server {

// The most dates one request may ask for, and by default the most grid nodes (times dates).
inline constexpr std::size_t kMaxDates = 10'000;
inline constexpr std::size_t kMaxGridNodes = 1'000'000;

struct ServiceOptions {
  std::vector<std::string> keys;  // the makers' API's keys; empty: any key, or none, is taken
  std::string web_dir;            // the web page's files; empty: none are served
  unsigned grid_threads = 1;      // threads a grid's nodes are computed on
  // Where a GeoTIFF is made before it is sent (each in a directory of its own, removed at once);
  // empty: $TMPDIR, else /tmp.
  std::string temp_dir;
  std::size_t max_grid_nodes = kMaxGridNodes;  // grid nodes (times dates) one request may ask for
};

class Service {
 public:
  Service(std::shared_ptr<const geomag::Catalogue> catalogue, ServiceOptions options);

  // Adds every route to the server.
  void Register(httplib::Server& server);

  const std::shared_ptr<const geomag::Catalogue>& catalogue() const { return m_catalogue; }
  const ServiceOptions& options() const { return m_options; }

  // This thread's calculator for a model choice: each worker keeps one per choice, so that the
  // model's evaluator stays on the last date it computed.
  geomag::Calculator& CalculatorFor(const geomag::ModelChoice& choice) const;

 private:
  std::shared_ptr<const geomag::Catalogue> m_catalogue;
  ServiceOptions m_options;
};

// The routes of each part (api_v1.cpp, makers.cpp, web_service.cpp, static_files.cpp).
void RegisterApiV1(httplib::Server& server, const Service& service);
void RegisterMakersApi(httplib::Server& server, const Service& service);
void RegisterWebService(httplib::Server& server, const Service& service);
void RegisterStaticFiles(httplib::Server& server, const std::string& web_dir);

// A handler that answers a RequestError, a library Error or a failed allocation with `fail`
// instead of letting it escape (cpp-httplib would answer 500 with no reason).
using Failure = std::function<void(const RequestError&, httplib::Response&)>;
httplib::Server::Handler Guarded(
    std::function<void(const httplib::Request&, httplib::Response&)> fn, Failure fail);

}  // namespace kelvor::server

// The OpenAPI 3 document of Kelvor's API (/api/v1/openapi.json) and a page of it for people.
#pragma once

#include <string>
#include <string_view>

namespace kelvor::server {

std::string_view OpenApiDocument();
// The document as HTML: each path with its summary and parameters.
std::string OpenApiPage();

}  // namespace kelvor::server

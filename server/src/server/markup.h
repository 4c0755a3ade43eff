// XML and HTML text: escaping and the frame of the server's pages.
#pragma once

#include <string>
#include <string_view>

namespace kelvor::server {

// Text as XML or HTML character data or an attribute value: & < > " ' escaped, control
// characters XML does not allow (all below 0x20 but tab, line feed and carriage return) dropped,
// and bytes that are not UTF-8 replaced by U+FFFD, so that the document stays well-formed.
std::string EscapeXml(std::string_view text);

// The head of a plain page with a title (escaped), up to <body>, and its end.
std::string PageStart(std::string_view title);
std::string PageEnd();

}  // namespace kelvor::server

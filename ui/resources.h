// The calculator's resources (dialog templates 100 and 102, string 101, icon 128) and the
// address its documentation link shows.
#pragma once

#include <QString>

// The installed documentation (README.md under <prefix>/share/doc/kelvor; this path is that of a
// /usr installation). The engine's message for a geoid file of the wrong byte order names the same
// file as a file: URL; the link shows the plain path, which fits its line, and opens it as one.
inline constexpr const char* kDocumentationAddress = "/usr/share/doc/kelvor/README.md";

// Adds the calculator's resources to kelvor::platform::AppResources(); runs once however often
// it is called.
void RegisterKelvorResources();

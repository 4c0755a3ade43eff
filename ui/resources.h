// The calculator's resources (dialog templates 100 and 102, string 101, icon 128) and the
// address its documentation link shows.
#pragma once

#include <QString>

// The installed documentation; the same address is named in the engine's message for a geoid
// file of the wrong byte order.
inline constexpr const char* kDocumentationAddress = "/usr/share/doc/kelvor/README.md";

// Adds the calculator's resources to kelvor::platform::AppResources(); runs once however often
// it is called.
void RegisterKelvorResources();

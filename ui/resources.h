// The calculator's resources (dialog templates 100 and 102, string 101, icon 128) and the
// address its documentation link shows.
#pragma once

#include <QString>

// The documentation README.md found from the executable's directory (kelvor::DocumentationPath:
// the installed copy under <prefix>/share/doc/kelvor, or the build tree's own). The engine's
// message for a geoid file of the wrong byte order names the same file as a file: URL; the link
// shows the plain path and opens it as a local file.
QString DocumentationAddress();

// Adds the calculator's resources to kelvor::platform::AppResources(); runs once however often
// it is called.
void RegisterKelvorResources();

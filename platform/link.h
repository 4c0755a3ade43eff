// Opening a link's address with the desktop's default handler.
#pragma once

#include <QString>

namespace kelvor::platform {

// Opens the address with the desktop's handler for its scheme (QDesktopServices, never a shell
// command line). An absolute path without a scheme is taken as a local file. false when the
// address is not a valid URL or no handler accepted it.
bool OpenLink(const QString& address);

}  // namespace kelvor::platform

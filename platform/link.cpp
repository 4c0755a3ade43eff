/*
 * Turns an address into a URL and hands it to the desktop.
 */
#include "platform/link.h"

#include <QDesktopServices>
#include <QUrl>

namespace kelvor::platform {

bool OpenLink(const QString& address) {
  const QString trimmed = address.trimmed();
  const QUrl url =
      trimmed.startsWith(u'/') ? QUrl::fromLocalFile(trimmed) : QUrl(trimmed, QUrl::StrictMode);
  // Plain text such as readme.txt can parse as a relative URL, so a scheme is required too.
  if (!url.isValid() || url.scheme().isEmpty()) return false;
  return QDesktopServices::openUrl(url);
}

}  // namespace kelvor::platform

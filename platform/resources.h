// The application's resources: dialog templates, the string table and icons, looked up by id.
// The program registers its resources once at start; the layer and the program load them by id.
#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

#include <map>

#include "platform/dialog_template.h"

namespace kelvor::platform {

class ResourceTable {
 public:
  void AddDialog(DialogTemplate dialogTemplate);
  // The template with that id, or nullptr.
  const DialogTemplate* FindDialog(int id) const;

  void AddString(int id, QString text);
  void RemoveString(int id);
  // The string with that id; empty when there is none.
  QString LoadString(int id) const;

  // One icon from image files of several sizes (Qt resource paths or file paths).
  void AddIcon(int id, QStringList files);
  // The icon with that id; a null icon when there is none.
  QIcon LoadIcon(int id) const;

 private:
  std::map<int, DialogTemplate> m_dialogs;
  std::map<int, QString> m_strings;
  std::map<int, QStringList> m_icons;
};

// The one table of the running program.
ResourceTable& AppResources();

// Shortcuts on AppResources().
QString LoadString(int id);
QIcon LoadIcon(int id);

}  // namespace kelvor::platform

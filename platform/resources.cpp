/*
 * Keeps dialog templates, strings and icon file lists in three maps keyed by id, inside one table
 * that AppResources creates on its first call; the free functions forward to it. Adding under an
 * id already present replaces the earlier entry. An icon is stored as file names and put together
 * at each load.
 */
#include "platform/resources.h"

#include <utility>

namespace kelvor::platform {

void ResourceTable::AddDialog(DialogTemplate dialogTemplate) {
  // Copied out first, so that the key does not refer into the object being moved from.
  const int id = dialogTemplate.id;
  m_dialogs.insert_or_assign(id, std::move(dialogTemplate));
}

const DialogTemplate* ResourceTable::FindDialog(int id) const {
  const auto it = m_dialogs.find(id);
  // Points into the map itself: adding other ids leaves it valid, adding the same id again changes
  // what it points to.
  return it == m_dialogs.end() ? nullptr : &it->second;
}

void ResourceTable::AddString(int id, QString text) {
  m_strings.insert_or_assign(id, std::move(text));
}

void ResourceTable::RemoveString(int id) {
  m_strings.erase(id);
}

QString ResourceTable::LoadString(int id) const {
  const auto it = m_strings.find(id);
  return it == m_strings.end() ? QString() : it->second;
}

void ResourceTable::AddIcon(int id, QStringList files) {
  m_icons.insert_or_assign(id, std::move(files));
}

QIcon ResourceTable::LoadIcon(int id) const {
  const auto it = m_icons.find(id);
  if (it == m_icons.end()) return {};
  QIcon icon;
  for (const QString& file : it->second) icon.addFile(file);
  return icon;
}

ResourceTable& AppResources() {
  static ResourceTable table;
  return table;
}

QString LoadString(int id) {
  return AppResources().LoadString(id);
}

QIcon LoadIcon(int id) {
  return AppResources().LoadIcon(id);
}

}  // namespace kelvor::platform

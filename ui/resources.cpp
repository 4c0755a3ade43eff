// The calculator's resource script: both dialog templates (dialog units), the string table and
// the icon.
#include "resources.h"

#include <QFile>
#include <QtGlobal>

#include <string>

#include "platform/dialog_template.h"
#include "platform/resources.h"
#include "resource.h"
#include "wmm_calculator.h"

namespace {

using kelvor::platform::ControlKind;
using kelvor::platform::ControlTemplate;
using kelvor::platform::DialogTemplate;
using kelvor::platform::IDC_STATIC;
using kelvor::platform::IDOK;
namespace style = kelvor::platform;

// Style of an ordinary edit field: framed, a tab stop, scrolling horizontally.
constexpr std::uint32_t kEditStyle = style::kBorder | style::kTabStop | style::kAutoHScroll;

// Builds one control entry. The text is decoded from UTF-8, so Chinese literals can be passed
// directly, and the rectangle is x, y, width, height in dialog units. Fields without a parameter
// here, such as iconId, keep their defaults unless the caller sets them afterwards.
ControlTemplate Control(int id, ControlKind kind, const char* text, QRect rect,
                        std::uint32_t styleFlags) {
  ControlTemplate control;
  control.id = id;
  control.kind = kind;
  control.text = QString::fromUtf8(text);
  control.rect = rect;
  control.style = styleFlags;
  return control;
}

// The message box sets the margins: 7 + 161 = 168 leaves 7 units of the 175 width, and 67 + 20 =
// 87 leaves 7 of the 94 height. Resizing it means changing the dialog rectangle too.
DialogTemplate MainDialog() {
  DialogTemplate dialog;
  dialog.id = IDD_KELVOR_DIALOG;
  dialog.caption = QStringLiteral("Ostrin [2010-2015] 磁偏角计算器");
  dialog.rect = QRect(0, 0, 175, 94);
  dialog.controls = {
      Control(IDOK, ControlKind::PushButton, "计算", {115, 7, 50, 14},
              style::kTabStop | style::kDefault),
      Control(IDC_ABOUT, ControlKind::PushButton, "关于", {115, 25, 50, 14}, style::kTabStop),
      Control(IDC_STATIC, ControlKind::Label, "经度：", {13, 7, 22, 8}, style::kGroup),
      Control(IDC_STATIC, ControlKind::Label, "纬度：", {13, 27, 22, 8}, style::kGroup),
      Control(IDC_STATIC, ControlKind::Label, "磁偏角：", {7, 47, 28, 8}, style::kGroup),
      Control(IDC_LONGITUDE, ControlKind::Edit, "", {34, 7, 72, 12}, kEditStyle),
      Control(IDC_LATITUDE, ControlKind::Edit, "", {34, 26, 72, 12}, kEditStyle),
      Control(IDC_DECLINATION, ControlKind::Edit, "", {34, 45, 72, 12}, kEditStyle),
      Control(IDC_MESSAGE, ControlKind::Edit, "", {7, 67, 161, 20},
              style::kBorder | style::kVScroll | style::kTabStop | style::kMultiLine |
                  style::kAutoVScroll | style::kReadOnly | style::kWantReturn),
  };
  return dialog;
}

DialogTemplate AboutBox() {
  DialogTemplate dialog;
  dialog.id = IDD_ABOUTBOX;
  dialog.caption = QStringLiteral("关于 Ostrin[2010-2015]磁偏角计算器");
  dialog.rect = QRect(0, 0, 171, 87);
  ControlTemplate icon = Control(IDC_STATIC, ControlKind::Icon, "", {14, 14, 20, 20}, 0);
  // Must equal the id that RegisterOnce() passes to AddIcon().
  icon.iconId = IDR_MAINFRAME;
  // The link has no address of its own (empty url, prefix and tooltip): it opens its text.
  ControlTemplate link =
      Control(IDC_DOC_LINK, ControlKind::Link, "", {42, 51, 110, 11}, style::kTabStop);
  // The path is worked out when the template is built, during registration, not each time the box
  // opens.
  link.text = DocumentationAddress();
  // The list copies icon and link, so both must be complete before this point.
  dialog.controls = {
      icon,
      Control(IDC_STATIC, ControlKind::Label, "Ostrin[2010-2015] 1.0 版", {42, 14, 114, 8},
              style::kGroup | style::kNoPrefix),
      Control(IDC_LEGAL_NOTICE, ControlKind::Label, "版权所有 © 2026 Kelvor 开发者",
              {42, 28, 114, 8}, style::kGroup),
      Control(IDOK, ControlKind::PushButton, "确定", {114, 66, 50, 14},
              style::kGroup | style::kTabStop | style::kDefault),
      Control(IDC_CONTACT, ControlKind::Label, "使用说明：", {43, 39, 42, 8}, style::kGroup),
      link,
  };
  return dialog;
}

// Has no guard against repetition; RegisterKelvorResources() provides it.
void RegisterOnce() {
  auto& table = kelvor::platform::AppResources();
  table.AddDialog(MainDialog());
  table.AddDialog(AboutBox());
  // The ampersand marks A as the item's access key.
  table.AddString(IDS_ABOUTBOX, QStringLiteral("关于 Kelvor(&A)..."));
  QStringList icons;
  // Size 16 gives :/kelvor/icons/kelvor-16.png; a size added here needs a matching file in the
  // compiled Qt resources.
  for (const int size : {16, 24, 32, 48, 256})
    icons << QStringLiteral(":/kelvor/icons/kelvor-%1.png").arg(size);
  table.AddIcon(IDR_MAINFRAME, icons);
}

}  // namespace

QString DocumentationAddress() {
  const std::string path = kelvor::DocumentationPath(GetModuleDirectory());
  // File names are bytes in the local 8-bit encoding; QUrl::fromLocalFile encodes them back.
  return QFile::decodeName(QByteArray::fromStdString(path));
}

void RegisterKelvorResources() {
  // Initialisation of a local static runs once even when threads race: later callers wait, then
  // skip the lambda.
  static const bool registered = [] {
    // Qt's macro declares a function and so cannot be used inside a namespace, which is why it
    // stands here and not in RegisterOnce(). It keeps the icon files available even when they are
    // linked from a static library.
    Q_INIT_RESOURCE(kelvor);
    RegisterOnce();
    return true;
  }();
  (void)registered;
}

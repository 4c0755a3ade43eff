// Resource ids of the desktop calculator: dialog templates, strings, the icon, controls and the
// window-menu command.
#pragma once

inline constexpr int IDD_ABOUTBOX = 100;       // template of the about box
inline constexpr int IDS_ABOUTBOX = 101;       // text of the about item of the window menu
inline constexpr int IDD_KELVOR_DIALOG = 102;  // template of the main dialog
inline constexpr int IDR_MAINFRAME = 128;      // the application icon

// Main dialog.
inline constexpr int IDC_LONGITUDE = 1000;    // edit: longitude, decimal degrees, east positive
inline constexpr int IDC_LATITUDE = 1001;     // edit: latitude, decimal degrees, north positive
inline constexpr int IDC_DECLINATION = 1002;  // edit: declination, degrees, east positive
inline constexpr int IDC_MESSAGE = 1003;      // read-only multi-line edit: the engine's messages
inline constexpr int IDC_ABOUT = 1007;        // push button: opens the about box

// About box.
inline constexpr int IDC_LEGAL_NOTICE = 1005;  // label: year and maker
inline constexpr int IDC_CONTACT = 1006;       // label: where to read more
inline constexpr int IDC_DOC_LINK = 1008;      // link: the documentation's address

// Window-menu command of the about item. Window commands keep their low four bits for the
// system, so any command in 0x0010..0x001F means this one.
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;

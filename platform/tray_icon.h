// The server's icon in the desktop's notification area (the tray).
#pragma once

namespace lumivo {

// Mouse message that a tray icon reports for a left-button release over it (the Win32 value).
inline constexpr unsigned kTrayLeftButtonUp = 0x202;

class ITrayIcon {
  public:
    virtual ~ITrayIcon() = default;
    // Shows the icon; true when a tray host shows it (false where the desktop has no tray).
    // Adding an icon that is shown already changes nothing.
    virtual bool Add() = 0;
    // Removes the icon; harmless when it is not shown.
    virtual void Delete() = 0;
};

}  // namespace lumivo

// The actions a window asks of the desktop and the machine that a test must
// not really perform: opening a folder in the file manager, powering the
// computer off, and the file-system type of a folder (the CD/DVD refusal).
// The program uses SystemActions(); tests hand the windows an observer.
//
// Threads: main thread.
#pragma once

#include <string>

namespace zelvo::ui {

class SystemActions {
 public:
  virtual ~SystemActions() = default;
  // Opens a folder with the desktop's handler; maximised is a hint.
  virtual void OpenFolder(const std::string& folder, bool maximised) = 0;
  // Opens an address (help, web page) with the desktop's handler.
  virtual void OpenAddress(const std::string& url) = 0;
  // Asks the session's login manager to power the machine off. False with a
  // reason when no way was accepted.
  virtual bool PowerOff(std::string& error) = 0;
  // True when the folder lies on a CD/DVD file system (ISO 9660 or UDF).
  virtual bool IsOnOpticalDisc(const std::string& folder) = 0;
};

// The real desktop: xdg-open through QDesktopServices, logind's PowerOff over
// D-Bus with "systemctl poweroff" as the fallback, statfs for the file system.
SystemActions& DesktopSystemActions();

// statfs's file-system type of the folder or its nearest existing parent:
// ISO 9660 and UDF count as optical discs.
bool IsOpticalFileSystemType(long type);

}  // namespace zelvo::ui

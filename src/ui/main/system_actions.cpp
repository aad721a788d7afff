/*
 * Implements SystemActions for the real desktop. A single Desktop object, created on the first
 * call to DesktopSystemActions, opens folders and addresses through QDesktopServices, asks logind
 * over D-Bus to power off with systemctl as the fallback, and compares a folder's statfs type with
 * the ISO 9660 and UDF numbers.
 */
#include "ui/main/system_actions.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QProcess>
#include <QUrl>
#include <sys/statfs.h>

#include <filesystem>

namespace zelvo::ui {

namespace {

constexpr long kIso9660Magic = 0x9660;
constexpr long kUdfMagic = 0x15013346;

class Desktop final : public SystemActions {
 public:
  // The maximised hint is ignored; the desktop's handler decides how the folder window opens.
  void OpenFolder(const std::string& folder, bool) override {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
  }
  void OpenAddress(const std::string& url) override { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); }
  bool PowerOff(std::string& error) override {
    QDBusInterface login("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                         QDBusConnection::systemBus());
    if (login.isValid()) {
      // false: no interactive authorisation prompt; the session's policy decides.
      const QDBusMessage reply = login.call("PowerOff", false);
      if (reply.type() != QDBusMessage::ErrorMessage) return true;
      error = reply.errorMessage().toStdString();
    } else {
      error = login.lastError().message().toStdString();
    }
    // Reached only when the D-Bus call failed; starting systemctl counts as accepted, and if that
    // fails too, error keeps the D-Bus reason.
    if (QProcess::startDetached("systemctl", {"poweroff"})) return true;
    if (error.empty()) error = "Neither the login manager nor systemctl accepted the power-off request";
    return false;
  }
  bool IsOnOpticalDisc(const std::string& folder) override {
    std::filesystem::path p(folder);
    std::error_code ec;
    // Walks up to the nearest existing ancestor, since the folder may not exist yet; the root is
    // its own parent, which ends the loop.
    while (!p.empty() && !std::filesystem::exists(p, ec)) {
      if (p == p.parent_path()) break;
      p = p.parent_path();
    }
    struct statfs info {};
    if (::statfs(p.c_str(), &info) != 0) return false;
    return IsOpticalFileSystemType(static_cast<long>(info.f_type));
  }
};

}  // namespace

bool IsOpticalFileSystemType(long type) { return type == kIso9660Magic || type == kUdfMagic; }

SystemActions& DesktopSystemActions() {
  static Desktop desktop;
  return desktop;
}

}  // namespace zelvo::ui

/*
 * Finds the LibAV folder beside the executable and loads the preview player's media libraries from
 * it, skipping the load when they are already in place.
 */
#include "ui/edit/edit_rows.h"

#include <QCoreApplication>

#include "player/preview_player.h"

namespace zelvo::ui {

std::string LibAvFolder() { return (QCoreApplication::applicationDirPath() + "/LibAV").toStdString(); }

bool EnsurePlayerLibraries(std::string* error) {
  if (PreviewPlayer::IsMediaLibraryLoaded()) return true;
  std::string text;
  const bool ok = PreviewPlayer::LoadMediaLibraries(LibAvFolder(), text);
  if (!ok && error) *error = text;
  return ok;
}

}  // namespace zelvo::ui

#pragma once

#include <QString>

#include "app/AppState.h"
#include "app/UiText.h"

namespace zrkview {

class MainWindow;

/// Caption of the message that holds a command off while other work runs.
inline constexpr UiText BUSY_CAPTION = QT_TRANSLATE_NOOP("zrkview", "提示");

/// The message that names what the window is busy with; empty when idle.
QString BusyText(Busy busy);

/// True when the window is busy with a load, a search, an unpack-all or an export; then tells
/// the user what runs and that the command must wait. Commands that read or change the entry
/// table call this first, so that no worker ever sees the table change under it.
bool RefuseWhileBusy(MainWindow& window);

}  // namespace zrkview

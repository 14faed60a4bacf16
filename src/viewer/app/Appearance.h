#pragma once

class QApplication;

namespace zrkview {

/// Gives the application a style and a font that draws Chinese well wherever it runs.
void ApplyAppearance(QApplication& app);

}  // namespace zrkview

#pragma once

#include <QWidget>
#include <vector>

#include "app/MainControls.h"

class QMainWindow;

namespace zrkview {

/// Width and height of the main window's design area, between menu bar and status bar.
inline constexpr int DESIGN_WIDTH = 801;
inline constexpr int DESIGN_HEIGHT = 529;

/// The main window's area between the menu bar and the status bar. Controls keep their
/// design places at the design size; when the window grows, the lists take the extra room
/// and the controls below and to their right move along.
class DesignArea : public QWidget {
  Q_OBJECT
 public:
  /// How a control follows a larger window.
  enum Follow { FIXED = 0, GROW_X = 1, GROW_Y = 2, MOVE_X = 4, MOVE_Y = 8, CENTER = 16 };

  explicit DesignArea(QWidget* parent = nullptr) : QWidget(parent) {}
  /// Places a control at its design rectangle.
  void Place(QWidget* w, QRect design, int follow = FIXED);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Placed {
    QWidget* widget;
    QRect design;
    int follow;
  };
  std::vector<Placed> placed_;
};

/// Creates every control, menu and the context menu of the main window, at their design
/// places, with their captions and initial states.
void BuildMainControls(QMainWindow& window, MainControls& c);

}  // namespace zrkview

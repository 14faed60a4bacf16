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
  /// Takes back a placed control that was lent to another parent, on top of the others and
  /// where its design rectangle lies at the area's present size. A control lent out is left
  /// alone when the area is resized.
  void Reclaim(QWidget* w);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Placed {
    QWidget* widget;
    QRect design;
    int follow;
  };
  QRect PlaceNow(const Placed& p) const;
  std::vector<Placed> placed_;
};

/// Where the preview lies: at its design place over the lists (the main list, and the search
/// results over either view), or in the folder view's pane beside its list, where it covers
/// no row. A move hides it, since what it showed belongs to the view left behind.
class PreviewPlacement : public QObject {
  Q_OBJECT
 public:
  PreviewPlacement(DesignArea& area, MainControls& c);
  /// True while the preview lies in the folder view's pane.
  bool InPane() const;

 signals:
  /// The preview moved and is hidden; the view in front may show its own row there.
  void Moved();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Update();

  DesignArea& area_;
  MainControls& c_;
};

/// The width the folder view asks for: its tree, a list wide enough for its columns, and the
/// preview pane beside them. The window grows to it when the view is turned on.
int FolderViewWidth(const MainControls& c);

/// Creates every control, menu and the context menu of the main window, at their design
/// places, with their captions and initial states.
void BuildMainControls(QMainWindow& window, MainControls& c);

}  // namespace zrkview

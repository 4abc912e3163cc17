#pragma once

class QWidget;

namespace ui {

// Draws the style's focus frame just inside a widget, for flat buttons whose style shows no sign
// of the keyboard focus. Call it at the end of the widget's paintEvent while it has the focus.
void paintFocusFrame(QWidget &widget);

} // namespace ui

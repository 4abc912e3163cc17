#pragma once

class QWidget;

namespace ui {

// Draws the style's focus frame just inside a widget, for flat buttons whose style shows no sign
// of the keyboard focus. Call it at the end of the widget's paintEvent while it has the focus.
void paintFocusFrame(QWidget &widget);

// The same frame for a widget whose class is not ours to paint (a flat push button, a bar of
// buttons that takes the focus as a whole): drawn over the widget and its children while it has
// the focus.
void showFocusFrame(QWidget &widget);

} // namespace ui

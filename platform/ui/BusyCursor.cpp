/*
 * Sets one override cursor and lets a zero timer take it back, with a static flag that keeps the
 * two calls paired.
 */
#include "BusyCursor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QTimer>

namespace ui {

void showBusyUntilIdle()
{
    static bool shown = false;
    if (shown || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    shown = true;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    // Runs only when control is back in the event loop; calls made before that find shown still
    // set and add no second cursor.
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        QGuiApplication::restoreOverrideCursor();
        shown = false;
    });
}

} // namespace ui

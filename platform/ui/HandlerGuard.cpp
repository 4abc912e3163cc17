/*
 * Runs event handlers behind a catch-all and turns what they throw into a message box and a false
 * result.
 */
#include "HandlerGuard.h"

#include "MessageBox.h"

#include <rtl/Exceptions.h>

namespace ui {

QString messageOf(const std::exception &error)
{
    if (auto *e = dynamic_cast<const rtl::Error *>(&error))
        return e->message();
    return QString::fromLocal8Bit(error.what());
}

bool guard(const std::function<void()> &handler, QWidget *parent) noexcept
{
    try {
        handler();
        return true;
    } catch (const rtl::Abort &) {
        return false;
    } catch (const std::exception &error) {
        // guard is noexcept, so an exception leaving the message box would end the program; it is
        // dropped here.
        try {
            showError(messageOf(error), parent);
        } catch (...) {
        }
        return false;
    } catch (...) {
        try {
            showError(QStringLiteral("Error inesperado"), parent);
        } catch (...) {
        }
        return false;
    }
}

} // namespace ui

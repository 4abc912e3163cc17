/*
 * Opens the user's QSettings, or returns null while no organization name is set.
 */
#include "UserSettings.h"

#include <QCoreApplication>

namespace ui {

std::unique_ptr<QSettings> userSettings()
{
    if (QCoreApplication::organizationName().isEmpty())
        return nullptr;
    return std::make_unique<QSettings>();
}

} // namespace ui

#pragma once

#include <QSettings>

#include <memory>

namespace ui {

// The user's settings of this application (window places, last login, grid widths and colours,
// folders), or null when the application has not named itself (QCoreApplication's organization
// name): tests and embedding hosts that keep no settings then neither read nor write any.
// Never a password.
std::unique_ptr<QSettings> userSettings();

} // namespace ui

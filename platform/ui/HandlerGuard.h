#pragma once

#include <QString>

#include <exception>
#include <functional>

class QWidget;

namespace ui {

// Every event handler runs inside guard(): nothing escapes into Qt's event loop. rtl::Abort ends
// the handler silently; any other exception is shown to the user in the form framework's error
// message box. Returns true when the handler ran to its end.
bool guard(const std::function<void()> &handler, QWidget *parent = nullptr) noexcept;

// The text the form framework shows for an exception.
QString messageOf(const std::exception &error);

} // namespace ui

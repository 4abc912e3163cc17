#pragma once

#include <QString>

#include <functional>

// Where a module's entry points leave an error that they may not throw into a C host: a load that
// failed (it returns no window) or a resize text that is no number. The host installs a handler to
// show the message; without one it goes to stderr.
class ModuleErrorSink
{
public:
    // entryPoint: the export that failed; message: the error's text for the user.
    using Handler = std::function<void(const QString &entryPoint, const QString &message)>;

    // Installs handler (an empty one restores stderr); returns the previous one.
    static Handler setHandler(Handler handler);
    static void report(const QString &entryPoint, const QString &message) noexcept;
};

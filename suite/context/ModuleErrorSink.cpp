#include "ModuleErrorSink.h"

#include <cstdio>

namespace {
ModuleErrorSink::Handler &handler()
{
    static ModuleErrorSink::Handler h;
    return h;
}
} // namespace

ModuleErrorSink::Handler ModuleErrorSink::setHandler(Handler h)
{
    Handler old = std::move(handler());
    handler() = std::move(h);
    return old;
}

void ModuleErrorSink::report(const QString &entryPoint, const QString &message) noexcept
{
    try {
        if (handler()) {
            handler()(entryPoint, message);
            return;
        }
    } catch (...) {
        // A failing handler must not turn one reported error into a crash of the host.
    }
    std::fprintf(stderr, "%s: %s\n", entryPoint.toLocal8Bit().constData(),
                 message.toLocal8Bit().constData());
}

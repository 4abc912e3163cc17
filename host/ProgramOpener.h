#pragma once

#include "HostContext.h"

#include <suite/context/HostServices.h>

// Answers a module's request to open another program of the suite: the program is the module
// library named by the reported path, looked for next to the loaded module; it opens in a task
// host of its own with the same login and the key as its filter condition.
class ProgramOpener
{
public:
    explicit ProgramOpener(HostContext context);

    // The module library for a reported path ("C:\\...\\ZNmJedes.dll", "ZNmJedes", ...), or empty.
    QString libraryFor(const HostServices::ProgramRequest &request) const;
    // The parameter string the opened program receives: its filter on the key.
    static QString filterFor(const HostServices::ProgramRequest &request);

    bool open(const HostServices::ProgramRequest &request) const;

private:
    HostContext m_context;
};

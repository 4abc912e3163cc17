#pragma once

#include <ZUvOzuri/ZUvOzuriExports.h>

#include <QString>

// A module opened with dlopen and its twelve entry points resolved by name. The library stays
// mapped for the rest of the process: the module's classes and constants must outlive every object
// and every text address it handed out.
class ModuleLibrary
{
public:
    ModuleLibrary() = default;
    ModuleLibrary(const ModuleLibrary &) = delete;
    ModuleLibrary &operator=(const ModuleLibrary &) = delete;

    // Opens the library and resolves every entry point. On failure returns false with a message
    // naming the library or the missing entry point.
    bool open(const QString &path);
    bool isOpen() const { return m_handle != nullptr; }
    QString errorString() const { return m_error; }
    QString path() const { return m_path; }

    decltype(&::QOpLoadDll) QOpLoadDll = nullptr;
    decltype(&::QOpLoadDllW) QOpLoadDllW = nullptr;
    decltype(&::QOpUnLoadDll) QOpUnLoadDll = nullptr;
    decltype(&::getServerGuidNet) getServerGuidNet = nullptr;
    decltype(&::getServerNameNet) getServerNameNet = nullptr;
    decltype(&::getServerPublicT) getServerPublicT = nullptr;
    decltype(&::getServerGuidNetW) getServerGuidNetW = nullptr;
    decltype(&::getServerNameNetW) getServerNameNetW = nullptr;
    decltype(&::getServerPublicTW) getServerPublicTW = nullptr;
    decltype(&::CambiarAltura) CambiarAltura = nullptr;
    decltype(&::CambiarTamano) CambiarTamano = nullptr;
    decltype(&::CambiarTamanoW) CambiarTamanoW = nullptr;

private:
    void *m_handle = nullptr;
    QString m_path;
    QString m_error;
};

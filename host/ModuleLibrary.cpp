/*
 * Maps a module into the process and binds its exported functions to the members callers invoke
 * directly. open() either binds them all or leaves them null with an error text, so callers check
 * its result once rather than each pointer.
 */
#include "ModuleLibrary.h"

#include <QFileInfo>

#include <dlfcn.h>

namespace {
// The cast takes its type from the member, and dlsym() knows only names: a function exported with
// another signature would not be noticed here. A missing name is collected instead of ending the
// search, so one message can list them all.
template<class F>
bool resolve(void *handle, const char *name, F &target, QStringList &missing)
{
    target = reinterpret_cast<F>(dlsym(handle, name));
    if (!target)
        missing << QString::fromLatin1(name);
    return target != nullptr;
}
} // namespace

bool ModuleLibrary::open(const QString &path)
{
    m_path = path;
    m_error.clear();
    if (!QFileInfo::exists(path)) {
        m_error = QStringLiteral("No se encontró el módulo %1").arg(path);
        return false;
    }
    // RTLD_NOW makes an unresolved function fail here rather than at its first call. RTLD_LOCAL
    // keeps the module's symbols from resolving references in libraries loaded later.
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        m_error = QStringLiteral("No se pudo cargar el módulo %1: %2")
                      .arg(path, QString::fromLocal8Bit(dlerror()));
        return false;
    }
    QStringList missing;
    resolve(handle, "QOpLoadDll", QOpLoadDll, missing);
    resolve(handle, "QOpLoadDllW", QOpLoadDllW, missing);
    resolve(handle, "QOpUnLoadDll", QOpUnLoadDll, missing);
    resolve(handle, "getServerGuidNet", getServerGuidNet, missing);
    resolve(handle, "getServerNameNet", getServerNameNet, missing);
    resolve(handle, "getServerPublicT", getServerPublicT, missing);
    resolve(handle, "getServerGuidNetW", getServerGuidNetW, missing);
    resolve(handle, "getServerNameNetW", getServerNameNetW, missing);
    resolve(handle, "getServerPublicTW", getServerPublicTW, missing);
    resolve(handle, "CambiarAltura", CambiarAltura, missing);
    resolve(handle, "CambiarTamano", CambiarTamano, missing);
    resolve(handle, "CambiarTamanoW", CambiarTamanoW, missing);
    // One missing name rejects the module. Resetting the pointers leaves none aimed into the
    // library about to be unmapped.
    if (!missing.isEmpty()) {
        QOpLoadDll = nullptr;
        QOpLoadDllW = nullptr;
        QOpUnLoadDll = nullptr;
        getServerGuidNet = getServerNameNet = getServerPublicT = nullptr;
        getServerGuidNetW = getServerNameNetW = getServerPublicTW = nullptr;
        CambiarAltura = nullptr;
        CambiarTamano = nullptr;
        CambiarTamanoW = nullptr;
        m_error = QStringLiteral("El módulo %1 no exporta %2")
                      .arg(path, missing.join(QStringLiteral(", ")));
        // Nothing of it ran yet, so it can be unmapped again.
        dlclose(handle);
        return false;
    }
    m_handle = handle;
    return true;
}

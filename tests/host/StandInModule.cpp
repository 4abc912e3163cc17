// A stand-in module for the host's tests: the twelve entry points over a plain widget, so that the
// host's embedding, resize forwarding and unload can be watched without a server behind the form.
#include <ZUvOzuri/ZUvOzuriExports.h>

#include <QString>
#include <QWidget>

namespace {
// Null except between an accepted load and the next unload, so the resize and unload entry points
// can tell from it whether a form exists.
QWidget *gForm = nullptr;
const char16_t kName[] = u"stand-in";
}

ZUV_EXPORT uint32_t QOpLoadDll(zuv_handle, zuv_bstr, zuv_bstr, zuv_bstr, zuv_bstr, zuv_bstr,
                               zuv_bstr, zuv_bstr, zuv_bstr)
{
    return 0;
}

ZUV_EXPORT uint32_t QOpLoadDllW(zuv_handle host, const zuv_char16 *, const zuv_char16 *,
                                const zuv_char16 *, const zuv_char16 *user, const zuv_char16 *,
                                const zuv_char16 *, const zuv_char16 *, const zuv_char16 *)
{
    // A load for this user is refused with 0 before a form is built, which gives the host's tests
    // a failing load on demand.
    if (QString::fromUtf16(user) == QLatin1String("RECHAZADO"))
        return 0;
    gForm = new QWidget;
    gForm->setObjectName(QStringLiteral("StandInForm"));
    gForm->setWindowTitle(QStringLiteral("Módulo de prueba"));
    // Kept as a property so that a test can compare the handle received with the window id of the
    // host's container.
    gForm->setProperty("host", QVariant::fromValue(quintptr(host)));
    gForm->resize(500, 300);
    // Asking for winId() makes Qt create the native window if there is none yet; the id is then
    // cut to the 32 bits of the return type.
    return uint32_t(gForm->winId());
}

ZUV_EXPORT void QOpUnLoadDll(void)
{
    // Deleting a null pointer does nothing, so an unload after a refused load, or a second unload,
    // has no effect.
    delete gForm;
    gForm = nullptr;
}

ZUV_EXPORT void getServerGuidNet(zuv_bstr *) { }
ZUV_EXPORT void getServerNameNet(zuv_bstr *) { }
ZUV_EXPORT void getServerPublicT(zuv_bstr *) { }
ZUV_EXPORT const zuv_char16 *getServerGuidNetW(const zuv_char16 **)
{
    return kName;
}
ZUV_EXPORT const zuv_char16 *getServerNameNetW(const zuv_char16 **)
{
    return kName;
}
ZUV_EXPORT const zuv_char16 *getServerPublicTW(const zuv_char16 **)
{
    return kName;
}
ZUV_EXPORT void CambiarAltura(int32_t) { }

ZUV_EXPORT void CambiarTamano(int32_t a, int32_t b)
{
    if (gForm) {
        // The requested size is recorded beside the real one, so a test can tell a forwarded
        // resize from one the form got in another way.
        gForm->setProperty("lastResize", QSize(a, b));
        gForm->resize(a, b);
    }
}

ZUV_EXPORT void CambiarTamanoW(const zuv_char16 *, const zuv_char16 *) { }

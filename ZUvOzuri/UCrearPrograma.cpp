#include "UCrearPrograma.h"

#include "SepararParametros.h"

#include <DLLUFORM/TCaptura.h>
#include <DNmAdesi/TDtmNmAdesi.h>
#include <UNmAdesi/TFrmNmAdesi.h>

#include <suite/context/HostServices.h>
#include <suite/context/Ugnnorma.h>

#include <rtl/Bstr.h>
#include <rtl/CountedString.h>
#include <rtl/Exceptions.h>
#include <rtl/Strings.h>
#include <ui/Application.h>
#include <ui/HandlerGuard.h>

#include <QPointer>

#include <proto/ServerIdentity.h>

TfrmFormaMaestro *gFrmPrograma = nullptr;

namespace {

// The server identities live in the module's constant data: the W getters hand out their
// addresses, which stay valid while the library is mapped.
constexpr const char16_t *kServerGUID = serverIdentity::serviceGuidUtf16;
constexpr const char16_t *kServerName = serverIdentity::serviceNameUtf16;
constexpr char16_t kServerGUIDNet[] = u"{A3E17C40-2D6B-4F91-8C0E-5B2D94F7E613}";
constexpr char16_t kServerNameNet[] = u"DAzArovaBD.DAzArova";
constexpr char16_t kPublicKeyToken[] = u"7c15d28a3f04b96e";

QString constantText(const char16_t *text)
{
    return rtl::fromCodeUnits(text);
}

QString wideText(const char16_t *text)
{
    return rtl::fromCodeUnits(text);
}

// The eight texts of a load, copied out of the host's strings before anything else happens, so
// that no pointer into them is kept.
struct HostContext
{
    QString protocol, alias, server, user, password, company, params, versionDate;
};

void storeContext(zuv_handle host, const HostContext &context)
{
    using namespace Ugnnorma;
    gHandleTareas = WId(host);
    ui::Application::instance().setHandle(gHandleTareas);

    gStParSrv = context.server;
    gStParUsu = context.user;
    gStParPas = context.password;
    gStParEmp = context.company;
    gStParHpv = context.params;
    gStAliasCnx = context.alias;

    if (!rtl::trim(gStParHpv).isEmpty())
        SepararParametros(gStParHpv);

    gStProtocolo = context.protocol;

    gStServerGUID = constantText(kServerGUID);
    gStServerName = constantText(kServerName);
    gStServerGUIDNet = constantText(kServerGUIDNet);
    gStServerNameNet = constantText(kServerNameNet);
    gStPublicKeyToken = constantText(kPublicKeyToken);

    // Without ";" the date is empty; with more than one, the date keeps the rest of the text.
    const QStringList versionDate = rtl::splitLimit(context.versionDate, QLatin1Char(';'), 2);
    gStVersionCliente = versionDate.value(0);
    gStFechaCliente = versionDate.value(1);
}

QString messageOf(const std::exception &error)
{
    return ui::messageOf(error);
}

// The load's errors cannot be thrown into a C host: they go to the module error sink, and the
// host sees a load without a window. What was stored and created before the error stays.
uint32_t load(const char *entryPoint, zuv_handle host,
              const std::function<HostContext()> &texts) noexcept
{
    try {
        storeContext(host, texts());
        CrearFormas();
        return uint32_t(gFrmPrograma->winId());
    } catch (const std::exception &error) {
        HostServices::moduleFailed(QString::fromLatin1(entryPoint), messageOf(error));
    } catch (...) {
        HostServices::moduleFailed(QString::fromLatin1(entryPoint),
                                   QStringLiteral("Error inesperado al cargar el módulo"));
    }
    return 0;
}

template<class Resize>
void resize(const char *entryPoint, Resize &&call) noexcept
{
    // The host resizes only while loaded; outside that state a resize does nothing at all.
    if (!gFrmPrograma)
        return;
    try {
        call();
    } catch (const std::exception &error) {
        HostServices::moduleFailed(QString::fromLatin1(entryPoint), messageOf(error));
    } catch (...) {
        HostServices::moduleFailed(QString::fromLatin1(entryPoint),
                                   QStringLiteral("Error inesperado"));
    }
}

void assignCopy(zuv_bstr *variable, const char16_t *constant) noexcept
{
    if (!variable)
        return;
    try {
        rtl::bstrAssign(variable, constantText(constant));
    } catch (...) {
        // Out of memory: the caller's variable keeps what it held.
    }
}

const zuv_char16 *addressOf(const zuv_char16 **variable, const char16_t *constant) noexcept
{
    if (variable)
        *variable = constant;
    return constant;
}

} // namespace

void CrearFormas()
{
    ui::Application &application = ui::Application::instance();
    application.createForm(DtmNmAdesi);
    application.createForm(FrmNmAdesi);
    application.createForm(Captura);
    gFrmPrograma = FrmNmAdesi;
}

ZUV_EXPORT uint32_t QOpLoadDll(zuv_handle host, zuv_bstr protocol, zuv_bstr alias, zuv_bstr server,
                               zuv_bstr user, zuv_bstr password, zuv_bstr company, zuv_bstr params,
                               zuv_bstr versionDate)
{
    return load("QOpLoadDll", host, [&] {
        return HostContext {rtl::bstrToString(protocol), rtl::bstrToString(alias),
                            rtl::bstrToString(server),   rtl::bstrToString(user),
                            rtl::bstrToString(password), rtl::bstrToString(company),
                            rtl::bstrToString(params),   rtl::bstrToString(versionDate)};
    });
}

ZUV_EXPORT uint32_t QOpLoadDllW(zuv_handle host, const zuv_char16 *protocol,
                                const zuv_char16 *alias, const zuv_char16 *server,
                                const zuv_char16 *user, const zuv_char16 *password,
                                const zuv_char16 *company, const zuv_char16 *params,
                                const zuv_char16 *versionDate)
{
    return load("QOpLoadDllW", host, [&] {
        return HostContext {wideText(protocol), wideText(alias),      wideText(server),
                            wideText(user),     wideText(password),   wideText(company),
                            wideText(params),   wideText(versionDate)};
    });
}

ZUV_EXPORT void QOpUnLoadDll(void)
{
    ui::Application &application = ui::Application::instance();
    // Cleared first: whatever the close handlers do, no later call reaches a freed object.
    gFrmPrograma = nullptr;
    if (TFrmNmAdesi *form = std::exchange(FrmNmAdesi, nullptr)) {
        QPointer<TFrmNmAdesi> alive(form);
        // The form is freed whatever its close handling answers; its handlers show their own
        // errors.
        ui::guard([form] { form->Close(); });
        if (alive)
            application.destroy(form);
        else
            application.release(form);
    }
    if (TCaptura *dialog = std::exchange(Captura, nullptr))
        application.destroy(dialog);
    if (TDtmNmAdesi *dataModule = std::exchange(DtmNmAdesi, nullptr))
        application.destroy(dataModule);
}

ZUV_EXPORT void getServerGuidNet(zuv_bstr *value)
{
    assignCopy(value, kServerGUIDNet);
}

ZUV_EXPORT void getServerNameNet(zuv_bstr *value)
{
    assignCopy(value, kServerNameNet);
}

ZUV_EXPORT void getServerPublicT(zuv_bstr *value)
{
    assignCopy(value, kPublicKeyToken);
}

ZUV_EXPORT const zuv_char16 *getServerGuidNetW(const zuv_char16 **value)
{
    return addressOf(value, kServerGUIDNet);
}

ZUV_EXPORT const zuv_char16 *getServerNameNetW(const zuv_char16 **value)
{
    return addressOf(value, kServerNameNet);
}

ZUV_EXPORT const zuv_char16 *getServerPublicTW(const zuv_char16 **value)
{
    return addressOf(value, kPublicKeyToken);
}

ZUV_EXPORT void CambiarAltura(int32_t height)
{
    resize("CambiarAltura", [&] { gFrmPrograma->CambiarAltura(height); });
}

ZUV_EXPORT void CambiarTamano(int32_t a, int32_t b)
{
    resize("CambiarTamano", [&] { gFrmPrograma->CambiarTamano(a, b); });
}

ZUV_EXPORT void CambiarTamanoW(const zuv_char16 *a, const zuv_char16 *b)
{
    resize("CambiarTamanoW", [&] {
        // a first, and b only when a converted: a failure resizes nothing.
        const int first = rtl::strToInt(rtl::counted::toString(a));
        const int second = rtl::strToInt(rtl::counted::toString(b));
        gFrmPrograma->CambiarTamano(first, second);
    });
}

/*
 * Defines the process-wide context values, and setParams swaps the one that owns heap memory.
 */
#include "Ugnnorma.h"

namespace Ugnnorma {

WId gHandleTareas = 0;
QString gStProtocolo;
QString gStAliasCnx;
QString gStParSrv;
QString gStParUsu;
QString gStParPas;
QString gStParEmp;
QString gStParHpv;
rtl::StringList *gSlParams = nullptr;
QString gStServerGUID;
QString gStServerName;
QString gStServerGUIDNet;
QString gStServerNameNet;
QString gStPublicKeyToken;
QString gStVersionCliente;
QString gStFechaCliente;
QString gStNombProg;
std::uint8_t gByParametro = 0;
QString gStCampoLlave;
QString gStCodiUsua;
QString gStPassUsua;
QString gStCodiEmpr;
QString gStTipoUsuario;

void setParams(rtl::StringList *list)
{
    // Without this test, passing the list already held would free it and keep a dangling pointer.
    // Null just drops the list.
    if (list == gSlParams)
        return;
    delete gSlParams;
    gSlParams = list;
}

} // namespace Ugnnorma

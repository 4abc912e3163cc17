#pragma once

#include <rtl/StringList.h>

#include <QString>
#include <QWidget>

#include <cstdint>

// The host-context globals of the suite: written by the module's load call, the parameter parser
// and the master form; shared by every module in the process.
namespace Ugnnorma {

extern WId gHandleTareas;
extern QString gStProtocolo;
extern QString gStAliasCnx;
extern QString gStParSrv;
extern QString gStParUsu;
extern QString gStParPas;
extern QString gStParEmp;
extern QString gStParHpv;
// The suite owns the list and frees the one it replaces (setParams).
extern rtl::StringList *gSlParams;
extern QString gStServerGUID;
extern QString gStServerName;
extern QString gStServerGUIDNet;
extern QString gStServerNameNet;
extern QString gStPublicKeyToken;
extern QString gStVersionCliente;
extern QString gStFechaCliente;
extern QString gStNombProg;
extern std::uint8_t gByParametro;
extern QString gStCampoLlave;
extern QString gStCodiUsua;
extern QString gStPassUsua;
extern QString gStCodiEmpr;
extern QString gStTipoUsuario;

// Stores a new parameter list, freeing the previous one.
void setParams(rtl::StringList *list);

} // namespace Ugnnorma

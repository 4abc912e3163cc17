/*
 * Binds the report to the data module. The lambdas keep a reference and read the pointers when
 * called, because the module builds this member before QryGnEmpre is set.
 */
#include "TDtmNmAdesi.h"
#include "frxRNmAdesi.h"

#include <UNmAdesi/TFrmNmAdesi.h>

#include <suite/context/Ugnnorma.h>

#include <ui/Application.h>

TfrxRNmAdesi::TfrxRNmAdesi(TDtmNmAdesi &dataModule)
    : TfrxRNmAdesi([&dataModule]() -> data::ClientDataSet * { return dataModule.QryGnEmpre; },
                   [&dataModule]() -> data::ClientDataSet * { return dataModule.QryNmAdesi; },
                   [] { return ui::Application::instance().tag(); },
                   [] { return FrmNmAdesi ? FrmNmAdesi->CodiUsua() : Ugnnorma::gStCodiUsua; })
{
}

#pragma once

#include "ZUvOzuriExports.h"

class TfrmFormaMaestro;

// The module's window as the suite's master form: the same object as FrmNmAdesi while loaded,
// unset before the first load and after an unload.
extern TfrmFormaMaestro *gFrmPrograma;

// Creates the data module, the maintenance form and the lookup dialog, in that order, through the
// application object; the form's creation handler reads the data module.
void CrearFormas();

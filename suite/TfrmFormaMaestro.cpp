/*
 * Routes form events through replaceable std::function members: doCreate fires whatever OnCreate
 * holds at that moment.
 */
#include "TfrmFormaMaestro.h"

#include <QCloseEvent>

#include <ui/HandlerGuard.h>

TfrmFormaMaestro::TfrmFormaMaestro(QWidget *parent)
    : QWidget(parent)
{
    // FormCreate is not virtual, so this lambda stays with the base handler until a derived form
    // assigns OnCreate anew.
    OnCreate = [this](QObject *sender) { FormCreate(sender); };
    OnEmpresaChange = [this](QObject *sender) { cmbEmpresaChange(sender); };
}

TfrmFormaMaestro::~TfrmFormaMaestro() = default;

void TfrmFormaMaestro::doCreate()
{
    if (OnCreate)
        OnCreate(this);
}

void TfrmFormaMaestro::FormCreate(QObject *)
{
}

void TfrmFormaMaestro::cmbEmpresaChange(QObject *)
{
}

void TfrmFormaMaestro::CambiarAltura(int height)
{
    // A negative height is requested as 0.
    resize(width(), qMax(0, height));
}

void TfrmFormaMaestro::CambiarTamano(int width, int height)
{
    resize(qMax(0, width), qMax(0, height));
}

bool TfrmFormaMaestro::Close()
{
    return close();
}

void TfrmFormaMaestro::closeEvent(QCloseEvent *event)
{
    event->accept();
}

#include "TFrmNmAdesi.h"

TFrmNmAdesi *FrmNmAdesi = nullptr;

TFrmNmAdesi::TFrmNmAdesi(QWidget *parent)
    : TfrmFormaMaestro(parent)
{
    setObjectName(QStringLiteral("FrmNmAdesi"));
    setWindowTitle(QStringLiteral("GESTION ADMON. REC. HUMANOS - Nómina - Asignaciones"));
    resize(712, 549);
    OnCreate = [this](QObject *sender) { FormCreate(sender); };
}

TFrmNmAdesi::~TFrmNmAdesi() = default;

void TFrmNmAdesi::FormCreate(QObject *sender)
{
    TfrmFormaMaestro::FormCreate(sender);
}

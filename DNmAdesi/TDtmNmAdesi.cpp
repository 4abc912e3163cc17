#include "TDtmNmAdesi.h"

TDtmNmAdesi *DtmNmAdesi = nullptr;

TDtmNmAdesi::TDtmNmAdesi(QObject *owner)
    : QObject(owner)
{
    setObjectName(QStringLiteral("DtmNmAdesi"));
}

TDtmNmAdesi::~TDtmNmAdesi() = default;

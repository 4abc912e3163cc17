#pragma once

#include <QObject>

#include <ui/Application.h>

// The data module of the assignments: every dataset of the module and the report.
class TDtmNmAdesi : public QObject, public ui::Creatable
{
    Q_OBJECT
public:
    explicit TDtmNmAdesi(QObject *owner = nullptr);
    ~TDtmNmAdesi() override;
};

extern TDtmNmAdesi *DtmNmAdesi;

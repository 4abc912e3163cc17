#pragma once

#include <suite/TfrmFormaMaestro.h>

// The module's window: the maintenance of assignments on the suite's master form.
class TFrmNmAdesi : public TfrmFormaMaestro
{
    Q_OBJECT
public:
    explicit TFrmNmAdesi(QWidget *parent = nullptr);
    ~TFrmNmAdesi() override;

    void FormCreate(QObject *sender);
};

extern TFrmNmAdesi *FrmNmAdesi;

#pragma once

#include <QDialog>

#include <ui/Application.h>

// The module's generic lookup dialog.
class TCaptura : public QDialog, public ui::Creatable
{
    Q_OBJECT
public:
    explicit TCaptura(QWidget *owner = nullptr);
    ~TCaptura() override;
};

extern TCaptura *Captura;

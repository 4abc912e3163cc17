#pragma once

#include <QWidget>
#include <functional>

#include <ui/Application.h>

// The suite's master maintenance form: the frame every maintenance module derives from. The host
// embeds its window; the module forwards the host's size changes to it.
class TfrmFormaMaestro : public QWidget, public ui::Creatable
{
    Q_OBJECT
public:
    explicit TfrmFormaMaestro(QWidget *parent = nullptr);
    ~TfrmFormaMaestro() override;

    // The creation event and the company selector's change event, bound by name as the form
    // description binds them; a derived form rebinds them to its own handlers of the same name.
    std::function<void(QObject *sender)> OnCreate;
    std::function<void(QObject *sender)> OnEmpresaChange;

    void FormCreate(QObject *sender);
    void cmbEmpresaChange(QObject *sender);

    // Fit the form into the host's window: a new height, or a new width and height.
    void CambiarAltura(int height);
    void CambiarTamano(int width, int height);

    // Runs the close handling; returns whether the form agreed to close.
    bool Close();

    void doCreate() override;

protected:
    void closeEvent(QCloseEvent *event) override;
};

#pragma once

#include <suite/forms/TfrmFormaMaestro.h>

#include <QString>

class QToolButton;

class QLabel;
class PanelHistorial;
class TFrmEstructura;
class TQInfoAyuda;
class TQNivel;
class TQPField;

namespace ui {
class DBEdit;
}
namespace Ui {
class TFrmNmAdesiPanel;
}

// The module's window: the maintenance of assignments on the suite's master form.
class TFrmNmAdesi : public TfrmFormaMaestro
{
    Q_OBJECT
public:
    explicit TFrmNmAdesi(QWidget *parent = nullptr);
    ~TFrmNmAdesi() override;

    // --- the edit panel, in the order the form declares it -----------------------------------
    ui::DBEdit *DBEdtNomCOD_JEDE = nullptr;
    ui::DBEdit *DBEdtCN1_RMT_ANIV = nullptr;
    ui::DBEdit *DBEdtCN2_RMT_ANIV = nullptr;
    ui::DBEdit *DBEdtCN3_RMT_ANIV = nullptr;
    ui::DBEdit *DBEdtCN4_RMT_ANIV = nullptr;
    ui::DBEdit *DBEdtCN5_RMT_ANIV = nullptr;
    ui::DBEdit *DBEdtCN6_RMT_ANIV = nullptr;
    ui::DBEdit *DBEdtCN8_RMT_ANIV = nullptr;
    QLabel *Label9 = nullptr;
    ui::DBEdit *DBEdtCOD_JEDE = nullptr;
    QLabel *Label10 = nullptr;
    ui::DBEdit *DBEdtNN1_RMT_ANIV = nullptr;
    QLabel *Label11 = nullptr;
    ui::DBEdit *DBEdtNN2_RMT_ANIV = nullptr;
    QLabel *Label12 = nullptr;
    ui::DBEdit *DBEdtNN3_RMT_ANIV = nullptr;
    QLabel *Label13 = nullptr;
    ui::DBEdit *DBEdtNN4_RMT_ANIV = nullptr;
    QLabel *Label15 = nullptr;
    ui::DBEdit *DBEdtNN5_RMT_ANIV = nullptr;
    QLabel *Label17 = nullptr;
    ui::DBEdit *DBEdtNN6_RMT_ANIV = nullptr;
    QLabel *Label18 = nullptr;
    ui::DBEdit *DBEdtNN7_RMT_ANIV = nullptr;
    TQPField *QPFldCOD_JEDE = nullptr;
    QLabel *Label1 = nullptr;
    ui::DBEdit *DBEdit1 = nullptr;
    ui::DBEdit *DBEdit2 = nullptr;
    ui::DBEdit *DBEdit3 = nullptr;
    TQNivel *QNivel1 = nullptr;
    TQInfoAyuda *QInfoAyuda1 = nullptr;

    void FormCreate(QObject *Sender);
    void QPFldCOD_JEDEClick(QObject *Sender);
    void QNivel1Click(QObject *Sender);
    void cmbEmpresaChange(QObject *Sender);
    void spbPreviewClick(QObject *Sender);

    // The structure view of the current company: opened (or brought up and read anew) by the
    // toolbar's button and the tools menu.
    QToolButton *spbEstructura = nullptr;
    void spbEstructuraClick(QObject *Sender);
    TFrmEstructura *estructura() const { return m_estructura; }
    // Moves the form to the company's assignment of that designation, as a double click in the
    // structure view does; pending changes are offered for saving first.
    void seleccionarAsignacion(int empresa, int codJede);

    // The history of the current record, under the edit panel; the toolbar's button and the tools
    // menu show and hide it.
    QToolButton *spbHistorial = nullptr;
    PanelHistorial *PnlHistorial = nullptr;
    // The import of assignments into the current company; the list is read anew after it.
    class TFrmImportar *Importar();
    // Opens the current company's list as it stood at a moment ("Ver a la fecha...").
    class TFrmALaFecha *VerALaFecha();

    // The user code, fixed at creation; the data module's stamps read it.
    QString gStCodUsua;
    // The host's user code as it is now; the report's value callback reads it.
    QString CodiUsua() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ajustarHeredados();
    void configurarGrilla();
    void agregarHerramientas();

    Ui::TFrmNmAdesiPanel *m_panel;
    TFrmEstructura *m_estructura = nullptr;
};

extern TFrmNmAdesi *FrmNmAdesi;

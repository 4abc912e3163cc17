#pragma once

#include <rtl/StringList.h>
#include <ui/Application.h>

#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TOrvaneDBgrid;
class TQNavegador;
class TQPField;
class TQSDBQbe;
class TQsCmbCodigo;

namespace data {
class ClientDataSet;
class DataSource;
class Field;
class RemoteServer;
}

namespace Ui {
class TCaptura;
}

// The module's generic lookup dialog. A caller describes the lookup with a TQPField button and
// calls AbrirCapturaCampo; the dialog runs the request's query through the server's ad-hoc
// provider, lets the user search and pick a row, hands the chosen values back and writes them into
// the target dataset. The components keep the names of the form description (objectName too).
class TCaptura : public QDialog, public ui::Creatable
{
    Q_OBJECT
public:
    // The platform's modal results.
    enum ModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

    explicit TCaptura(QWidget *owner = nullptr);
    ~TCaptura() override;

    bool AbrirCaptura(data::RemoteServer *Conexion, data::ClientDataSet *DataSet,
                      const rtl::StringList &SQL, const rtl::StringList &Variables,
                      const rtl::StringList &Destino, rtl::StringList &Valores,
                      const rtl::StringList &Titulos, const QString &Titulo);

    // Handlers bound in the form description.
    void FormShow(QObject *Sender);
    void CdsTmpAfterOpen(data::ClientDataSet &DataSet);
    void Datos1DataChange(QObject *Sender, data::Field *Field);
    void edtBusquedaKeyPress(QObject *Sender);
    void edtBusquedaChange(QObject *Sender);
    void SpeedButton1Click(QObject *Sender);
    void CmbCamposClick(QObject *Sender);
    void BitBtnAceptarClick(QObject *Sender);
    void DBGrid1DblClick(QObject *Sender);

    // Ends the modal showing with a modal result; closing or Esc give mrCancel.
    void setModalResult(int result) { done(result); }
    void reject() override;

    // The dialog's copies of the request, as the accept handler leaves them.
    const rtl::StringList &variables() const { return FVariables; }
    const rtl::StringList &destino() const { return FDestino; }
    const rtl::StringList &valores() const { return FValores; }
    bool abrir() const { return FBoAbrir; }

    // Components of the form description.
    QLabel *Label3;
    TQsCmbCodigo *CmbCampos;
    QLabel *Label4;
    QLineEdit *edtBusqueda;
    QLabel *Label5;
    QLineEdit *edtValor;
    QToolButton *SpeedButton1;
    TOrvaneDBgrid *DBGrid1;
    TQNavegador *QNavegador1;
    QFrame *Panel2;
    QPushButton *BitBtnAceptar;
    QPushButton *BitBtn2;
    TQSDBQbe *QSDBQbe1;
    QPushButton *BitBtn3;
    QFrame *sistemas;
    QLabel *ImgOrvane;
    QLabel *Label1;
    QLabel *LblVersion;
    QLabel *LblNmVersion;
    data::DataSource *Datos1;
    data::ClientDataSet *CdsTmp;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void enfocarPrimerControl();
    friend bool AbrirCapturaCampo(TQPField *QPField);

    Ui::TCaptura *m_ui;
    bool FBoAbrir = true;
    rtl::StringList FValores;
    rtl::StringList FVariables;
    rtl::StringList FDestino;
    data::ClientDataSet *FDataSet = nullptr;
    int m_centroVersion = 0;
};

// Opens the lookup described by the button; true when the user accepted a row.
bool AbrirCapturaCampo(TQPField *QPField);

extern TCaptura *Captura;
extern bool gBoDobleClic;
extern const rtl::StringList *gSlTitulos;
extern TQPField *gPFldActual;
extern QString gStUltimaBusqueda;

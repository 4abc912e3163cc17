#pragma once

#include <ui/Application.h>

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QMenu;
class QScrollArea;
class QSplitter;
class QToolButton;

class ColorGrilla;
class ChangeSender;
class Exportar;
class PpMGrilla;
class Reconnector;
class SDCOMConnection;
class TOrvaneDBgrid;
class TQDatasetLog;
class TQNavegador;
class TQNotas;
class TQSDBQbe;
class TQsCmbCodigo;

namespace data {
class ClientDataSet;
class DataSource;
class RemoteServer;
}
namespace ui {
class DBEdit;
}

// The suite's master maintenance form: the frame every maintenance module derives from. It logs
// in with the host's context, keeps the current company (the application object's tag) and the
// bound dataset open on it, posts every change to the server, and gives the grid, the edit panel,
// the audit and status panels, the navigator, the query by example, notes, print preview and the
// grid's export. The host embeds its window; the module forwards the host's size changes to it.
class TfrmFormaMaestro : public QWidget, public ui::Creatable
{
    Q_OBJECT
public:
    explicit TfrmFormaMaestro(QWidget *parent = nullptr);
    ~TfrmFormaMaestro() override;

    // The creation event and the company selector's change event, bound by name as the form
    // description binds them; a derived form rebinds them to its own handlers of the same name.
    std::function<void(QObject *sender)> OnCreate;
    std::function<void(QObject *sender)> OnCompanyChange;
    // The preview button's click; without a handler the form says it has no report.
    std::function<void(QObject *sender)> OnPreviewClick;

    void FormCreate(QObject *sender);
    void cmbEmpresaChange(QObject *sender);

    // Fit the form into the host's window: a new height, or a new width and height.
    void CambiarAltura(int height);
    void CambiarTamano(int width, int height);

    // Runs the close handling; returns whether the form agreed to close.
    bool Close();

    void doCreate() override;

    // The bound dataset (the data source's), or nullptr.
    data::ClientDataSet *dataSet() const;
    // Posts a pending edit and sends every change to the server. A change the server refuses
    // stays in the form, in edit again with the user's values, and the reason is raised. A
    // change that an earlier, unanswered send had already stored is told as such, not refused.
    void save();
    // Sends the change log; on a refusal the record is edited again and the reason raised.
    void applyChanges();
    // With unsaved changes, asks whether to save them (true: go on, false: stay).
    bool confirmPendingChanges();
    // Reopens the bound dataset for the current company.
    void openData();
    // The statement that opens the bound dataset for a company.
    QString companyStatement(qint32 company) const;

    // The components the form descriptions adjust by name.
    QToolButton *MMnFrmButton = nullptr;
    QMenu *MMnFrm = nullptr;
    QFrame *GridPanel1 = nullptr;
    QFrame *PnlMenu = nullptr;
    TQNavegador *QNvgdrFrm = nullptr;
    TQSDBQbe *DBQbe1 = nullptr;
    TQNotas *NotasOrvane = nullptr;
    QToolButton *spbPreview = nullptr;
    QLabel *LblCompany = nullptr;
    TQsCmbCodigo *cmbEmpresa = nullptr;
    QFrame *PnlOrvane = nullptr;
    QLabel *ImgOrvane = nullptr;
    QFrame *PnlFrmPrncpal = nullptr;
    QFrame *Panel2 = nullptr;
    QSplitter *SplFrm = nullptr;
    QFrame *PnlGrdFrm = nullptr;
    TOrvaneDBgrid *DBGFrm = nullptr;
    QScrollArea *ScBFrm = nullptr;
    QFrame *pnlAuditor = nullptr;
    QLabel *Label14 = nullptr;
    ui::DBEdit *DBEUsuario = nullptr;
    QLabel *Label16 = nullptr;
    ui::DBEdit *DBEFecha = nullptr;
    QFrame *PnlStatus = nullptr;
    QLabel *LblState = nullptr;
    QLabel *LblRecord = nullptr;
    QLabel *LblMessage = nullptr;
    data::DataSource *dtsFrm = nullptr;
    SDCOMConnection *DCOMCnction = nullptr;
    TQDatasetLog *QDtstLgFrm = nullptr;
    ::Exportar *Exportar = nullptr;
    ::PpMGrilla *PpMGrilla = nullptr;

    // The widget inside ScBFrm that holds the edit panel's controls.
    QWidget *editPanel() const;
    // Waits for the server while it is away; the form recovers when it answers again.
    Reconnector *reconnector() const { return m_reconnector; }
    // The server answers again: a save that failed for want of it is offered again, a company
    // that could not be opened is opened, and the records are read anew.
    void recoverConnection();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void tellAlreadyStored();
    class StatusLink;
    void build();
    void buildMenu();
    void connectSignals();
    void fillCompanies();
    void bindData();
    void updateStatus();
    void navigatorAction(unsigned button);
    void afterNavigator(unsigned button);

    StatusLink *m_status = nullptr;
    Reconnector *m_reconnector = nullptr;
    // A save failed because the server was away; the edit waits for it to come back.
    bool m_savePending = false;
    std::unique_ptr<ChangeSender> m_sender;
    QPointer<data::ClientDataSet> m_bound;
    QString m_deletedKey;
    bool m_created = false;
    bool m_shown = false;
};

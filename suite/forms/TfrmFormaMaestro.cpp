#include "TfrmFormaMaestro.h"

#include "ChangeSender.h"
#include "Reconnector.h"

#include "ui_TfrmFormaMaestro.h"

#include <suite/components/Exportar.h>
#include <suite/components/PpMGrilla.h>
#include <suite/components/TOrvaneDBgrid.h>
#include <suite/components/TQDatasetLog.h>
#include <suite/components/TQNavegador.h>
#include <suite/components/TQNotas.h>
#include <suite/components/TQSDBQbe.h>
#include <suite/components/TQsCmbCodigo.h>
#include <suite/connection/SClientDataSet.h>
#include <suite/connection/SDCOMConnection.h>
#include <suite/context/Ugnnorma.h>

#include <data/ClientDataSet.h>
#include <data/DataSource.h>
#include <data/RemoteServer.h>
#include <rtl/Exceptions.h>
#include <rtl/Strings.h>
#include <ui/DBEdit.h>
#include <ui/FocusFrame.h>
#include <ui/HandlerGuard.h>
#include <ui/MessageBox.h>

#include <QCloseEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>

namespace {

// The suite's mark for the logo panel, drawn rather than shipped as a picture.
QPixmap logoOrvane(const QSize &size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(1, 1, size.width() - 2, size.height() - 2);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor(0x12, 0x4E, 0x8C));
    g.setColorAt(1, QColor(0x2E, 0x8B, 0xC9));
    QPainterPath path;
    path.addRoundedRect(r, 8, 8);
    p.fillPath(path, g);
    const qreal d = r.height() * 0.62;
    const QRectF ring(r.left() + 10, r.center().y() - d / 2, d, d);
    p.setPen(QPen(QColor(0xF2, 0xB1, 0x34), d * 0.16));
    p.drawArc(ring, 40 * 16, 280 * 16);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(int(r.height() * 0.42));
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    const QRectF text(ring.right() + 8, r.top(), r.right() - ring.right() - 12, r.height() * 0.68);
    p.drawText(text, Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("Orvane"));
    QFont small(QStringLiteral("Tahoma"));
    small.setPixelSize(int(r.height() * 0.17));
    p.setFont(small);
    p.setPen(QColor(0xDD, 0xEB, 0xF7));
    p.drawText(QRectF(text.left(), text.bottom(), text.width(), r.bottom() - text.bottom()),
               Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Recursos Humanos"));
    return pixmap;
}

// Display-only edits: the values are the server's stamps.
class ReadOnlyGuard : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress: {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll))
                return false;
            switch (key->key()) {
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
            case Qt::Key_Left:
            case Qt::Key_Right:
            case Qt::Key_Home:
            case Qt::Key_End:
                return false;
            default:
                return true;
            }
        }
        case QEvent::InputMethod:
        case QEvent::Drop:
            return true;
        default:
            return QObject::eventFilter(watched, event);
        }
    }
};

} // namespace

// Keeps the status panel in step with the bound dataset.
class TfrmFormaMaestro::StatusLink : public data::DataLink
{
public:
    StatusLink(TfrmFormaMaestro *form, data::DataSource *source)
        : m_form(form)
    {
        linkTo(source);
    }
    void activeChanged(bool) override { m_form->updateStatus(); }
    void dataSetChanged() override { m_form->updateStatus(); }
    void dataSetScrolled(int) override { m_form->updateStatus(); }
    void stateChanged() override { m_form->updateStatus(); }

private:
    TfrmFormaMaestro *m_form;
};

TfrmFormaMaestro::TfrmFormaMaestro(QWidget *parent)
    : QWidget(parent)
{
    OnCreate = [this](QObject *sender) { FormCreate(sender); };
    OnCompanyChange = [this](QObject *sender) { cmbEmpresaChange(sender); };
    build();
}

TfrmFormaMaestro::~TfrmFormaMaestro()
{
    delete m_status;
}

void TfrmFormaMaestro::build()
{
    // The forms are designed in Tahoma; where it is not installed the metric-compatible sans face
    // of the set-up stands in for it rather than whatever the system would pick.
    if (!QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
        QFont::insertSubstitution(QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));

    dtsFrm = new data::DataSource(this);
    dtsFrm->setObjectName(QStringLiteral("dtsFrm"));
    m_status = new StatusLink(this, dtsFrm);
    DCOMCnction = new SDCOMConnection(this);
    DCOMCnction->setObjectName(QStringLiteral("DCOMCnction"));
    m_reconnector = new Reconnector(
        DCOMCnction, [this] { recoverConnection(); }, this);
    // After the call that found the server gone or back has ended: during it the dataset may be
    // in the middle of calculating a record, a state the status line does not show.
    connect(
        DCOMCnction, &SDCOMConnection::lostChanged, this, [this] { updateStatus(); },
        Qt::QueuedConnection);
    QDtstLgFrm = new TQDatasetLog(this);
    QDtstLgFrm->setObjectName(QStringLiteral("QDtstLgFrm"));
    m_sender = std::make_unique<ChangeSender>(
        QDtstLgFrm, [this] { return DCOMCnction && DCOMCnction->lost(); });
    Exportar = new ::Exportar(this);

    Ui::TfrmFormaMaestro form;
    form.setupUi(this);
    GridPanel1 = form.GridPanel1;
    PnlMenu = form.PnlMenu;
    QNvgdrFrm = form.QNvgdrFrm;
    DBQbe1 = form.DBQbe1;
    NotasOrvane = form.NotasOrvane;
    spbPreview = form.spbPreview;
    MMnFrmButton = form.MMnFrmButton;
    LblCompany = form.LblCompany;
    cmbEmpresa = form.cmbEmpresa;
    PnlOrvane = form.PnlOrvane;
    ImgOrvane = form.ImgOrvane;
    PnlFrmPrncpal = form.PnlFrmPrncpal;
    Panel2 = form.Panel2;
    SplFrm = form.SplFrm;
    PnlGrdFrm = form.PnlGrdFrm;
    DBGFrm = form.DBGFrm;
    ScBFrm = form.ScBFrm;
    pnlAuditor = form.pnlAuditor;
    Label14 = form.Label14;
    DBEUsuario = form.DBEUsuario;
    Label16 = form.Label16;
    DBEFecha = form.DBEFecha;
    PnlStatus = form.PnlStatus;
    LblState = form.LblState;
    LblRecord = form.LblRecord;
    LblMessage = form.LblMessage;

    NotasOrvane->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    spbPreview->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    ImgOrvane->setPixmap(logoOrvane(QSize(180, 61)));
    // Tab from the grid goes straight to the first edit of the panel, not to its scroll box.
    ScBFrm->setFocusPolicy(Qt::NoFocus);
    SplFrm->setStretchFactor(0, 2);
    SplFrm->setStretchFactor(1, 3);
    SplFrm->setSizes({150, 280});
    auto *readOnly = new ReadOnlyGuard(this);
    for (ui::DBEdit *e : {DBEUsuario, DBEFecha}) {
        e->installEventFilter(readOnly);
        e->setContextMenuPolicy(Qt::NoContextMenu);
        e->setAcceptDrops(false);
        e->setFocusPolicy(Qt::ClickFocus);
    }
    NotasOrvane->setDataSource(dtsFrm);
    NotasOrvane->setConexion(DCOMCnction);
    DBGFrm->setDataSource(dtsFrm);
    // While the server is away the status panel says so, once: the rows it cannot name while
    // they are painted add no boxes to the one the user's action gave.
    DBGFrm->reportsReadFailure = [this](const QString &) { return !m_reconnector->waiting(); };
    QNvgdrFrm->setDataSource(dtsFrm);
    // Neither the navigator nor the flat query button shows by itself that Tab reached it.
    ui::showFocusFrame(*QNvgdrFrm);
    ui::showFocusFrame(*DBQbe1);

    PpMGrilla = new ::PpMGrilla(DBGFrm, Exportar, this);
    buildMenu();

    QNvgdrFrm->beforeAction = [this](TQNavegador::Button b) { navigatorAction(b); };
    QNvgdrFrm->onClick = [this](TQNavegador::Button b) { afterNavigator(b); };
    cmbEmpresa->onClick = [this] {
        if (OnCompanyChange)
            OnCompanyChange(cmbEmpresa);
    };
    connect(spbPreview, &QToolButton::clicked, this, [this] {
        ui::guard(
            [&] {
                if (OnPreviewClick)
                    OnPreviewClick(spbPreview);
                else
                    ui::showMessage(tr("Esta forma no tiene un reporte."), this);
            },
            this);
    });
    updateStatus();
}

// The main menu repeats the navigator and gives the tools of the form.
void TfrmFormaMaestro::buildMenu()
{
    MMnFrm = new QMenu(this);
    MMnFrm->setObjectName(QStringLiteral("MMnFrm"));
    MMnFrmButton->setMenu(MMnFrm);
    QMenu *recordMenu = MMnFrm->addMenu(tr("&Registro"));
    const struct
    {
        const char *text;
        TQNavegador::Button button;
        QKeySequence keys;
    } actions[] = {
        {"&Primero", TQNavegador::nbFirst, QKeySequence(Qt::CTRL | Qt::Key_Home)},
        {"&Anterior", TQNavegador::nbPrior, QKeySequence(Qt::CTRL | Qt::Key_PageUp)},
        {"&Siguiente", TQNavegador::nbNext, QKeySequence(Qt::CTRL | Qt::Key_PageDown)},
        {"Ú&ltimo", TQNavegador::nbLast, QKeySequence(Qt::CTRL | Qt::Key_End)},
        {"&Nuevo", TQNavegador::nbInsert, QKeySequence(Qt::CTRL | Qt::Key_N)},
        {"&Modificar", TQNavegador::nbEdit, QKeySequence(Qt::Key_F2)},
        {"&Grabar", TQNavegador::nbPost, QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"&Cancelar", TQNavegador::nbCancel, QKeySequence(Qt::Key_Escape)},
        {"&Borrar", TQNavegador::nbDelete, QKeySequence(Qt::CTRL | Qt::Key_Delete)},
        {"&Refrescar", TQNavegador::nbRefresh, QKeySequence(Qt::Key_F5)},
    };
    for (const auto &a : actions) {
        QAction *action = recordMenu->addAction(QString::fromUtf8(a.text));
        action->setShortcut(a.keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
        const TQNavegador::Button button = a.button;
        connect(action, &QAction::triggered, this, [this, button] { QNvgdrFrm->btnClick(button); });
    }
    QMenu *tools = MMnFrm->addMenu(tr("&Herramientas"));
    tools->addAction(tr("&Buscar (consulta por ejemplo)..."), this,
                     [this] { ui::guard([&] { DBQbe1->Click(); }, this); });
    tools->addAction(tr("&Notas del registro..."), this,
                     [this] { ui::guard([&] { NotasOrvane->edit(); }, this); });
    tools->addAction(tr("&Vista previa..."), this, [this] { spbPreview->click(); });
    tools->addSeparator();
    tools->addAction(tr("Exportar a &CSV..."), this,
                     [this] { ui::guard([&] { PpMGrilla->exportCsv(); }, this); });
    tools->addAction(tr("Exportar a &Excel (XLSX)..."), this,
                     [this] { ui::guard([&] { PpMGrilla->exportXlsx(); }, this); });
    tools->addAction(tr("C&olores de la grilla..."), this,
                     [this] { ui::guard([&] { PpMGrilla->colors(); }, this); });
    tools->addSeparator();
    tools->addAction(tr("Cambios de la &sesión..."), this,
                     [this] { ui::guard([&] { QDtstLgFrm->show(this); }, this); });
}

QWidget *TfrmFormaMaestro::editPanel() const
{
    return ScBFrm->widget();
}

data::ClientDataSet *TfrmFormaMaestro::dataSet() const
{
    return dtsFrm ? dtsFrm->dataSet() : nullptr;
}

void TfrmFormaMaestro::doCreate()
{
    if (OnCreate)
        OnCreate(this);
}

void TfrmFormaMaestro::FormCreate(QObject *)
{
    connectSignals();
    fillCompanies();
    bindData();
    m_created = true;
    // The start company is chosen as if by the user, so that a derived form's change handler
    // runs for it too. Its failure is shown and the window still opens: the user can choose the
    // company again once the cause is gone.
    if (OnCompanyChange)
        ui::guard([this] { OnCompanyChange(cmbEmpresa); }, this);
}

void TfrmFormaMaestro::connectSignals()
{
    // The host context of the load call: server, protocol, alias, user and password.
    if (!DCOMCnction->connected()) {
        DCOMCnction->loadHostContext();
        DCOMCnction->open();
    }
    const SDCOMConnection::LoginInfo &login = DCOMCnction->loginInfo();
    Ugnnorma::gStCodiUsua = login.userCode;
    Ugnnorma::gStPassUsua = Ugnnorma::gStParPas;
    Ugnnorma::gStTipoUsuario = login.userType;
}

void TfrmFormaMaestro::fillCompanies()
{
    const QList<SDCOMConnection::Company> &companies = DCOMCnction->loginInfo().companies;
    if (companies.isEmpty())
        throw rtl::Error(
            tr("El usuario %1 no tiene empresas asignadas").arg(Ugnnorma::gStCodiUsua));
    cmbEmpresa->clearItems();
    cmbEmpresa->Codigos().clear();
    for (const SDCOMConnection::Company &c : companies) {
        cmbEmpresa->addItem(QStringLiteral("%1 - %2").arg(c.code).arg(c.name.trimmed()));
        cmbEmpresa->Codigos().add(QString::number(c.code));
    }
    // The host's company, which the user must be allowed to use; without one, the user's first.
    // A company the user may not use is refused, never swapped silently for another.
    int start = 0;
    const QString requested = rtl::trim(Ugnnorma::gStParEmp);
    if (!requested.isEmpty()) {
        int host = 0;
        const int found = rtl::tryStrToInt(requested, &host)
            ? cmbEmpresa->Codigos().indexOf(QString::number(host))
            : -1;
        if (found < 0)
            throw rtl::Error(tr("El usuario %1 no tiene acceso a la empresa %2")
                                 .arg(Ugnnorma::gStCodiUsua, requested));
        start = found;
    }
    QSignalBlocker block(cmbEmpresa);
    cmbEmpresa->setCurrentIndex(start);
    Ugnnorma::gStCodiEmpr = cmbEmpresa->Codigos()[start];
}

void TfrmFormaMaestro::bindData()
{
    data::ClientDataSet *ds = dataSet();
    m_bound = ds;
    DBGFrm->setDataSource(dtsFrm);
    QNvgdrFrm->setDataSource(dtsFrm);
    NotasOrvane->setDataSource(dtsFrm);
    auto *sds = qobject_cast<SClientDataSet *>(ds);
    const bool audit = sds ? sds->SAuditFields : ds != nullptr;
    DBEUsuario->setDataSource(dtsFrm);
    DBEFecha->setDataSource(dtsFrm);
    DBEUsuario->setDataField(audit ? QStringLiteral("ACT_USUA") : QString());
    DBEFecha->setDataField(audit ? QStringLiteral("ACT_HORA") : QString());
    pnlAuditor->setVisible(audit);
}

QString TfrmFormaMaestro::companyStatement(qint32 company) const
{
    if (auto *sds = qobject_cast<SClientDataSet *>(dataSet()))
        return sds->companyStatement(Ugnnorma::gStCampoLlave, company);
    return dataSet() ? dataSet()->commandText() : QString();
}

void TfrmFormaMaestro::openData()
{
    data::ClientDataSet *ds = dataSet();
    if (!ds)
        return;
    const qint32 company = ui::Application::instance().tag();
    if (auto *sds = qobject_cast<SClientDataSet *>(ds))
        sds->prepareForCompany(Ugnnorma::gStCampoLlave, company);
    else
        ds->close();
    // The query by example appends its criteria to the company's statement, after its WHERE.
    if (DBQbe1->Dataset() == ds) {
        DBQbe1->Inicializar(false);
        DBQbe1->setTag(Ugnnorma::gStCampoLlave.isEmpty() ? 0 : 1);
    }
    ds->open();
    DBGFrm->layoutColumns();
}

void TfrmFormaMaestro::cmbEmpresaChange(QObject *)
{
    const int index = cmbEmpresa->currentIndex();
    if (index < 0 || index >= cmbEmpresa->Codigos().count())
        throw rtl::Error(tr("Seleccione una empresa"));
    const qint32 company = rtl::strToInt(cmbEmpresa->Codigos()[index]);
    ui::Application &app = ui::Application::instance();
    data::ClientDataSet *ds = dataSet();
    if (ds && ds->active() && company != app.tag() && !confirmPendingChanges()) {
        // Stay on the company whose changes are pending.
        const int back = cmbEmpresa->Codigos().indexOf(QString::number(app.tag()));
        QSignalBlocker block(cmbEmpresa);
        cmbEmpresa->setCurrentIndex(back);
        throw rtl::Abort();
    }
    app.setTag(company);
    Ugnnorma::gStCodiEmpr = QString::number(company);
    openData();
    updateStatus();
}

void TfrmFormaMaestro::CambiarAltura(int height)
{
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

void TfrmFormaMaestro::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The user starts in the grid, where the keys browse the records and the current row shows
    // where the focus is.
    if (!std::exchange(m_shown, true))
        DBGFrm->setFocus(Qt::OtherFocusReason);
}

void TfrmFormaMaestro::closeEvent(QCloseEvent *event)
{
    bool ok = true;
    ui::guard([&] { ok = confirmPendingChanges(); }, this);
    if (ok)
        event->accept();
    else
        event->ignore();
}

bool TfrmFormaMaestro::confirmPendingChanges()
{
    data::ClientDataSet *ds = dataSet();
    if (!ds || !ds->active())
        return true;
    if (!ChangeSender::isEditing(ds) && ds->changeCount() == 0)
        return true;
    if (ChangeSender::isUnchangedEdit(*ds)) {
        ds->cancel();
        return true;
    }
    const unsigned answer =
        ui::messageDlg(tr("Hay cambios sin grabar. ¿Desea grabarlos?"),
                       ui::MessageKind::Confirmation, ui::mbYes | ui::mbNo | ui::mbCancel, this);
    if (answer == ui::mbYes)
        return ui::guard([&] { save(); }, this);
    if (answer == ui::mbNo) {
        ds->cancel();
        ds->cancelUpdates();
        return true;
    }
    return false;
}

void TfrmFormaMaestro::save()
{
    if (data::ClientDataSet *ds = dataSet()) {
        const auto refresh = qScopeGuard([this] { updateStatus(); });
        ChangeSender::Outcome outcome = ChangeSender::Outcome::Nothing;
        try {
            outcome = m_sender->save(*ds);
        } catch (...) {
            // The edit stays in the form; once the server is back it is offered again.
            m_savePending =
                DCOMCnction->lost() && (ChangeSender::isEditing(ds) || ds->changeCount() > 0);
            throw;
        }
        m_savePending = false;
        if (outcome == ChangeSender::Outcome::AlreadyStored)
            tellAlreadyStored();
    }
}

void TfrmFormaMaestro::tellAlreadyStored()
{
    ui::messageDlg(tr("Los cambios ya estaban grabados: el servidor los grabó en el intento "
                      "anterior, justo antes de perderse la conexión. No se grabaron dos veces."),
                   ui::MessageKind::Information, ui::mbOK, this);
}

void TfrmFormaMaestro::recoverConnection()
{
    ui::guard(
        [this] {
            data::ClientDataSet *ds = dataSet();
            if (!ds || !m_created)
                return;
            if (!ds->active()) {
                // The company could not be opened while the server was away.
                if (OnCompanyChange)
                    OnCompanyChange(cmbEmpresa);
                return;
            }
            if (ChangeSender::isEditing(ds) || ds->changeCount() > 0) {
                // The edit stays as the user left it; its names, which could not be read while
                // the server was away, are read now, before the user is asked about it.
                ds->recalculate();
                if (!std::exchange(m_savePending, false))
                    return;
                if (ui::messageDlg(tr("Se restableció la conexión con el servidor de "
                                      "aplicaciones. ¿Desea grabar ahora los cambios que no se "
                                      "pudieron grabar?"),
                                   ui::MessageKind::Confirmation, ui::mbYes | ui::mbNo, this)
                    == ui::mbYes)
                    save();
                return;
            }
            // What the server holds now, in the grid and the panel alike.
            ds->refresh();
        },
        this);
    updateStatus();
}

void TfrmFormaMaestro::applyChanges()
{
    if (data::ClientDataSet *ds = dataSet()) {
        const auto refresh = qScopeGuard([this] { updateStatus(); });
        if (m_sender->apply(*ds) == ChangeSender::Outcome::AlreadyStored)
            tellAlreadyStored();
    }
}

void TfrmFormaMaestro::navigatorAction(unsigned button)
{
    switch (button) {
    case TQNavegador::nbPost:
        // The form posts and sends the change itself, so that a refusal keeps the edit.
        save();
        throw rtl::Abort();
    case TQNavegador::nbRefresh:
        if (dataSet() && !dataSet()->active()) {
            // The company's records could not be opened (the server was away): F5 opens them.
            if (OnCompanyChange)
                OnCompanyChange(cmbEmpresa);
            throw rtl::Abort();
        }
        if (!confirmPendingChanges())
            throw rtl::Abort();
        break;
    case TQNavegador::nbDelete:
        // Taken now: once deleted, the cursor stands on another record.
        m_deletedKey = dataSet() ? TQDatasetLog::keyOf(*dataSet()) : QString();
        break;
    case TQNavegador::nbCancel:
        // Esc reaches here too; outside an edit there is nothing to cancel.
        if (!ChangeSender::isEditing(dataSet()))
            throw rtl::Abort();
        break;
    default:
        break;
    }
}

void TfrmFormaMaestro::afterNavigator(unsigned button)
{
    data::ClientDataSet *ds = dataSet();
    if (!ds || !ds->active())
        return;
    switch (button) {
    case TQNavegador::nbCancel:
        m_savePending = false;
        // Cancelling a change the server refused gives the stored values back.
        if (ds->changeCount() > 0)
            ds->cancelUpdates();
        break;
    case TQNavegador::nbDelete:
        m_sender->remove(*ds, m_deletedKey);
        break;
    default:
        break;
    }
    updateStatus();
}

void TfrmFormaMaestro::updateStatus()
{
    data::ClientDataSet *ds = dataSet();
    if (!LblState)
        return;
    const QString offline = m_reconnector->waiting()
        ? tr("Sin conexión con el servidor: se reintenta cada %1 s")
              .arg(QLocale().toString(m_reconnector->interval() / 1000.0))
        : QString();
    if (!ds || !ds->active()) {
        LblState->setText(tr("Sin datos"));
        LblRecord->clear();
        LblMessage->setText(offline);
        return;
    }
    switch (ds->state()) {
    case data::DataSetState::Edit:
        LblState->setText(tr("Modificando"));
        break;
    case data::DataSetState::Insert:
        LblState->setText(tr("Insertando"));
        break;
    default:
        LblState->setText(tr("Consultando"));
        break;
    }
    const int count = ds->recordCount();
    LblRecord->setText(count == 0 ? tr("Sin registros")
                                  : tr("Registro %1 de %2").arg(qMax(1, ds->recNo())).arg(count));
    // A query by example narrows what the grid shows: the status says so, with its condition.
    const QString filter = DBQbe1 && DBQbe1->Dataset() == ds ? DBQbe1->condition() : QString();
    if (!offline.isEmpty())
        LblMessage->setText(offline);
    else if (ds->changeCount() > 0)
        LblMessage->setText(tr("Hay cambios sin grabar"));
    else
        LblMessage->setText(filter.isEmpty() ? QString() : tr("Consulta por ejemplo activa"));
    LblMessage->setToolTip(filter);
}

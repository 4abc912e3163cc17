#include "TfrmFormaMaestro.h"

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
#include <ui/HandlerGuard.h>
#include <ui/MessageBox.h>

#include <QCloseEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QFrame *panel(const char *name, QWidget *parent, QFrame::Shape shape = QFrame::NoFrame)
{
    auto *f = new QFrame(parent);
    f->setObjectName(QLatin1String(name));
    f->setFrameShape(shape);
    return f;
}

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

bool editando(const data::ClientDataSet *ds)
{
    return ds
        && (ds->state() == data::DataSetState::Edit || ds->state() == data::DataSetState::Insert);
}

// Display-only edits: the values are the server's stamps.
class SoloLectura : public QObject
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
    void activeChanged(bool) override { m_form->actualizarEstado(); }
    void dataSetChanged() override { m_form->actualizarEstado(); }
    void dataSetScrolled(int) override { m_form->actualizarEstado(); }
    void stateChanged() override { m_form->actualizarEstado(); }

private:
    TfrmFormaMaestro *m_form;
};

TfrmFormaMaestro::TfrmFormaMaestro(QWidget *parent)
    : QWidget(parent)
{
    OnCreate = [this](QObject *sender) { FormCreate(sender); };
    OnEmpresaChange = [this](QObject *sender) { cmbEmpresaChange(sender); };
    construir();
}

TfrmFormaMaestro::~TfrmFormaMaestro()
{
    delete m_status;
}

void TfrmFormaMaestro::construir()
{
    // The forms are designed in Tahoma; where it is not installed the metric-compatible sans face
    // of the set-up stands in for it rather than whatever the system would pick.
    if (!QFontDatabase::hasFamily(QStringLiteral("Tahoma")))
        QFont::insertSubstitution(QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"));
    setObjectName(QStringLiteral("frmFormaMaestro"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    resize(712, 549);

    dtsFrm = new data::DataSource(this);
    dtsFrm->setObjectName(QStringLiteral("dtsFrm"));
    m_status = new StatusLink(this, dtsFrm);
    DCOMCnction = new SDCOMConnection(this);
    DCOMCnction->setObjectName(QStringLiteral("DCOMCnction"));
    QDtstLgFrm = new TQDatasetLog(this);
    QDtstLgFrm->setObjectName(QStringLiteral("QDtstLgFrm"));
    Exportar = new ::Exportar(this);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The top band: the menu panel with the navigator and the company, the logo on the right.
    GridPanel1 = panel("GridPanel1", this);
    GridPanel1->setFixedHeight(65);
    GridPanel1->resize(712, 65);
    auto *band = new QHBoxLayout(GridPanel1);
    band->setContentsMargins(0, 0, 0, 0);
    band->setSpacing(1);
    PnlMenu = panel("PnlMenu", GridPanel1, QFrame::StyledPanel);
    PnlMenu->resize(525, 65);
    PnlOrvane = panel("PnlOrvane", GridPanel1, QFrame::StyledPanel);
    PnlOrvane->setGeometry(526, 0, 186, 65);
    PnlOrvane->setMinimumWidth(186);
    band->addWidget(PnlMenu, 1);
    band->addWidget(PnlOrvane);

    auto *menu = new QVBoxLayout(PnlMenu);
    menu->setContentsMargins(4, 3, 4, 3);
    menu->setSpacing(3);
    auto *tools = new QHBoxLayout;
    tools->setSpacing(2);
    QNvgdrFrm = new TQNavegador(PnlMenu);
    QNvgdrFrm->setObjectName(QStringLiteral("QNvgdrFrm"));
    QNvgdrFrm->setFlat(true);
    DBQbe1 = new TQSDBQbe(PnlMenu);
    DBQbe1->setObjectName(QStringLiteral("DBQbe1"));
    DBQbe1->setFlat(true);
    NotasOrvane = new TQNotas(PnlMenu);
    NotasOrvane->setObjectName(QStringLiteral("NotasOrvane"));
    NotasOrvane->setDataSource(dtsFrm);
    NotasOrvane->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    spbPreview = new QToolButton(PnlMenu);
    spbPreview->setObjectName(QStringLiteral("spbPreview"));
    spbPreview->setAutoRaise(true);
    spbPreview->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    spbPreview->setText(tr("Vista previa"));
    spbPreview->setToolTip(tr("Vista previa del reporte"));
    MMnFrm = new QMenu(this);
    MMnFrm->setObjectName(QStringLiteral("MMnFrm"));
    MMnFrmBoton = new QToolButton(PnlMenu);
    MMnFrmBoton->setObjectName(QStringLiteral("MMnFrmBoton"));
    MMnFrmBoton->setText(tr("Menú"));
    MMnFrmBoton->setAutoRaise(true);
    MMnFrmBoton->setPopupMode(QToolButton::InstantPopup);
    MMnFrmBoton->setMenu(MMnFrm);
    tools->addWidget(QNvgdrFrm);
    tools->addSpacing(6);
    tools->addWidget(DBQbe1);
    tools->addWidget(NotasOrvane);
    tools->addWidget(spbPreview);
    tools->addStretch(1);
    tools->addWidget(MMnFrmBoton);
    auto *company = new QHBoxLayout;
    LblEmpresa = new QLabel(tr("&Empresa:"), PnlMenu);
    LblEmpresa->setObjectName(QStringLiteral("LblEmpresa"));
    cmbEmpresa = new TQsCmbCodigo(PnlMenu);
    cmbEmpresa->setObjectName(QStringLiteral("cmbEmpresa"));
    cmbEmpresa->setMinimumWidth(320);
    LblEmpresa->setBuddy(cmbEmpresa);
    company->addWidget(LblEmpresa);
    company->addWidget(cmbEmpresa, 1);
    company->addStretch(0);
    menu->addLayout(tools);
    menu->addLayout(company);

    auto *logo = new QVBoxLayout(PnlOrvane);
    logo->setContentsMargins(2, 1, 2, 1);
    ImgOrvane = new QLabel(PnlOrvane);
    ImgOrvane->setObjectName(QStringLiteral("ImgOrvane"));
    ImgOrvane->setFixedHeight(61);
    ImgOrvane->setPixmap(logoOrvane(QSize(180, 61)));
    ImgOrvane->setAlignment(Qt::AlignCenter);
    logo->addWidget(ImgOrvane);

    // The main panel: grid over edit panel, then the audit and the status panels.
    PnlFrmPrncpal = panel("PnlFrmPrncpal", this);
    PnlFrmPrncpal->resize(712, 484);
    auto *main = new QVBoxLayout(PnlFrmPrncpal);
    main->setContentsMargins(1, 1, 1, 1);
    Panel2 = panel("Panel2", PnlFrmPrncpal, QFrame::StyledPanel);
    Panel2->resize(710, 482);
    main->addWidget(Panel2);
    auto *inner = new QVBoxLayout(Panel2);
    inner->setContentsMargins(2, 2, 2, 2);
    inner->setSpacing(2);

    SplFrm = new QSplitter(Qt::Vertical, Panel2);
    SplFrm->setObjectName(QStringLiteral("SplFrm"));
    SplFrm->setChildrenCollapsible(false);
    PnlGrdFrm = panel("PnlGrdFrm", SplFrm);
    PnlGrdFrm->resize(706, 150);
    auto *gridLayout = new QVBoxLayout(PnlGrdFrm);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    DBGFrm = new TOrvaneDBgrid(PnlGrdFrm);
    DBGFrm->setObjectName(QStringLiteral("DBGFrm"));
    DBGFrm->setDataSource(dtsFrm);
    gridLayout->addWidget(DBGFrm);
    ScBFrm = new QScrollArea(SplFrm);
    ScBFrm->setObjectName(QStringLiteral("ScBFrm"));
    ScBFrm->setWidgetResizable(false);
    ScBFrm->setFrameShape(QFrame::StyledPanel);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("ScBFrmPanel"));
    content->resize(690, 380);
    ScBFrm->setWidget(content);
    SplFrm->addWidget(PnlGrdFrm);
    SplFrm->addWidget(ScBFrm);
    SplFrm->setStretchFactor(0, 2);
    SplFrm->setStretchFactor(1, 3);
    SplFrm->setSizes({150, 280});
    inner->addWidget(SplFrm, 1);

    pnlAuditor = panel("pnlAuditor", Panel2, QFrame::StyledPanel);
    pnlAuditor->resize(706, 27);
    auto *audit = new QHBoxLayout(pnlAuditor);
    audit->setContentsMargins(6, 2, 6, 2);
    Label14 = new QLabel(tr("Usuario"), pnlAuditor);
    Label14->setObjectName(QStringLiteral("Label14"));
    Label14->setMinimumSize(36, 13);
    Label14->setFixedHeight(13);
    DBEUsuario = new ui::DBEdit(pnlAuditor);
    DBEUsuario->setObjectName(QStringLiteral("DBEUsuario"));
    DBEUsuario->setFixedHeight(21);
    DBEUsuario->setMaximumWidth(110);
    Label16 = new QLabel(tr("Fecha"), pnlAuditor);
    Label16->setObjectName(QStringLiteral("Label16"));
    Label16->setFixedHeight(13);
    DBEFecha = new ui::DBEdit(pnlAuditor);
    DBEFecha->setObjectName(QStringLiteral("DBEFecha"));
    DBEFecha->setFixedHeight(21);
    DBEFecha->setMaximumWidth(150);
    auto *readOnly = new SoloLectura(this);
    for (ui::DBEdit *e : {DBEUsuario, DBEFecha}) {
        e->installEventFilter(readOnly);
        e->setContextMenuPolicy(Qt::NoContextMenu);
        e->setAcceptDrops(false);
        e->setFocusPolicy(Qt::ClickFocus);
    }
    Label14->setBuddy(DBEUsuario);
    Label16->setBuddy(DBEFecha);
    audit->addWidget(Label14);
    audit->addWidget(DBEUsuario);
    audit->addSpacing(12);
    audit->addWidget(Label16);
    audit->addWidget(DBEFecha);
    audit->addStretch(1);
    inner->addWidget(pnlAuditor);

    PnlStatus = panel("PnlStatus", Panel2, QFrame::StyledPanel);
    PnlStatus->resize(706, 20);
    auto *status = new QHBoxLayout(PnlStatus);
    status->setContentsMargins(6, 1, 6, 1);
    LblEstado = new QLabel(PnlStatus);
    LblEstado->setObjectName(QStringLiteral("LblEstado"));
    LblEstado->setMinimumWidth(100);
    LblRegistro = new QLabel(PnlStatus);
    LblRegistro->setObjectName(QStringLiteral("LblRegistro"));
    LblRegistro->setMinimumWidth(140);
    LblMensaje = new QLabel(PnlStatus);
    LblMensaje->setObjectName(QStringLiteral("LblMensaje"));
    status->addWidget(LblEstado);
    status->addWidget(LblRegistro);
    status->addWidget(LblMensaje, 1);
    inner->addWidget(PnlStatus);

    root->addWidget(GridPanel1);
    root->addWidget(PnlFrmPrncpal, 1);

    PpMGrilla = new ::PpMGrilla(DBGFrm, Exportar, this);

    // The main menu repeats the navigator and gives the tools of the form.
    QMenu *registro = MMnFrm->addMenu(tr("&Registro"));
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
        {"&Cancelar", TQNavegador::nbCancel, QKeySequence()},
        {"&Borrar", TQNavegador::nbDelete, QKeySequence(Qt::CTRL | Qt::Key_Delete)},
        {"&Refrescar", TQNavegador::nbRefresh, QKeySequence(Qt::Key_F5)},
    };
    for (const auto &a : actions) {
        QAction *action = registro->addAction(QString::fromUtf8(a.text));
        action->setShortcut(a.keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
        const TQNavegador::Button button = a.button;
        connect(action, &QAction::triggered, this, [this, button] { QNvgdrFrm->btnClick(button); });
    }
    QMenu *herramientas = MMnFrm->addMenu(tr("&Herramientas"));
    herramientas->addAction(tr("&Buscar (consulta por ejemplo)..."), this,
                            [this] { ui::guard([&] { DBQbe1->Click(); }, this); });
    herramientas->addAction(tr("&Notas del registro..."), this,
                            [this] { ui::guard([&] { NotasOrvane->editar(); }, this); });
    herramientas->addAction(tr("&Vista previa..."), this, [this] { spbPreview->click(); });
    herramientas->addSeparator();
    herramientas->addAction(tr("Exportar a &CSV..."), this,
                            [this] { ui::guard([&] { PpMGrilla->exportarCsv(); }, this); });
    herramientas->addAction(tr("Exportar a &Excel (XLSX)..."), this,
                            [this] { ui::guard([&] { PpMGrilla->exportarXlsx(); }, this); });
    herramientas->addAction(tr("C&olores de la grilla..."), this,
                            [this] { ui::guard([&] { PpMGrilla->colores(); }, this); });
    herramientas->addSeparator();
    herramientas->addAction(tr("Cambios de la &sesión..."), this,
                            [this] { ui::guard([&] { QDtstLgFrm->mostrar(this); }, this); });

    QNvgdrFrm->setDataSource(dtsFrm);
    QNvgdrFrm->beforeAction = [this](TQNavegador::Button b) { accionNavegador(b); };
    QNvgdrFrm->onClick = [this](TQNavegador::Button b) { despuesNavegador(b); };
    cmbEmpresa->onClick = [this] {
        if (OnEmpresaChange)
            OnEmpresaChange(cmbEmpresa);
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

    setTabOrder(cmbEmpresa, DBGFrm);
    setTabOrder(DBGFrm, ScBFrm);
    actualizarEstado();
}

QWidget *TfrmFormaMaestro::panelEdicion() const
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
    conectar();
    llenarEmpresas();
    enlazarDatos();
    m_creado = true;
    // The start company is chosen as if by the user, so that a derived form's change handler
    // runs for it too. Its failure is shown and the window still opens: the user can choose the
    // company again once the cause is gone.
    if (OnEmpresaChange)
        ui::guard([this] { OnEmpresaChange(cmbEmpresa); }, this);
}

void TfrmFormaMaestro::conectar()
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

void TfrmFormaMaestro::llenarEmpresas()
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
    // The host's company when the user may use it, else the first of the user's.
    int start = 0;
    int host = 0;
    if (rtl::tryStrToInt(rtl::trim(Ugnnorma::gStParEmp), &host)) {
        const int found = cmbEmpresa->Codigos().indexOf(QString::number(host));
        if (found >= 0)
            start = found;
    }
    QSignalBlocker block(cmbEmpresa);
    cmbEmpresa->setCurrentIndex(start);
    Ugnnorma::gStCodiEmpr = cmbEmpresa->Codigos()[start];
}

void TfrmFormaMaestro::enlazarDatos()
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

QString TfrmFormaMaestro::SentenciaEmpresa(qint32 empresa) const
{
    if (auto *sds = qobject_cast<SClientDataSet *>(dataSet()))
        return sds->companyStatement(Ugnnorma::gStCampoLlave, empresa);
    return dataSet() ? dataSet()->commandText() : QString();
}

void TfrmFormaMaestro::AbrirDatos()
{
    data::ClientDataSet *ds = dataSet();
    if (!ds)
        return;
    const qint32 empresa = ui::Application::instance().tag();
    if (auto *sds = qobject_cast<SClientDataSet *>(ds)) {
        sds->close();
        sds->setCommandText(sds->companyStatement(Ugnnorma::gStCampoLlave, empresa));
    } else {
        ds->close();
    }
    // The query by example appends its criteria to the company's statement, after its WHERE.
    if (DBQbe1->Dataset() == ds) {
        DBQbe1->Inicializar(false);
        DBQbe1->setTag(Ugnnorma::gStCampoLlave.isEmpty() ? 0 : 1);
    }
    if (auto *sds = qobject_cast<SClientDataSet *>(ds))
        sds->openForCompany(Ugnnorma::gStCampoLlave, empresa);
    else
        ds->open();
    DBGFrm->layoutColumns();
}

void TfrmFormaMaestro::cmbEmpresaChange(QObject *)
{
    const int index = cmbEmpresa->currentIndex();
    if (index < 0 || index >= cmbEmpresa->Codigos().count())
        throw rtl::Error(tr("Seleccione una empresa"));
    const qint32 empresa = rtl::strToInt(cmbEmpresa->Codigos()[index]);
    ui::Application &app = ui::Application::instance();
    data::ClientDataSet *ds = dataSet();
    if (ds && ds->active() && empresa != app.tag() && !ConfirmarCambiosPendientes()) {
        // Stay on the company whose changes are pending.
        const int back = cmbEmpresa->Codigos().indexOf(QString::number(app.tag()));
        QSignalBlocker block(cmbEmpresa);
        cmbEmpresa->setCurrentIndex(back);
        throw rtl::Abort();
    }
    app.setTag(empresa);
    Ugnnorma::gStCodiEmpr = QString::number(empresa);
    AbrirDatos();
    actualizarEstado();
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

void TfrmFormaMaestro::closeEvent(QCloseEvent *event)
{
    bool ok = true;
    ui::guard([&] { ok = ConfirmarCambiosPendientes(); }, this);
    if (ok)
        event->accept();
    else
        event->ignore();
}

bool TfrmFormaMaestro::ConfirmarCambiosPendientes()
{
    data::ClientDataSet *ds = dataSet();
    if (!ds || !ds->active())
        return true;
    if (!editando(ds) && ds->changeCount() == 0)
        return true;
    const unsigned answer =
        ui::messageDlg(tr("Hay cambios sin grabar. ¿Desea grabarlos?"),
                       ui::MessageKind::Confirmation, ui::mbYes | ui::mbNo | ui::mbCancel, this);
    if (answer == ui::mbYes)
        return ui::guard([&] { Grabar(); }, this);
    if (answer == ui::mbNo) {
        ds->cancel();
        ds->cancelUpdates();
        return true;
    }
    return false;
}

QString TfrmFormaMaestro::claveActual() const
{
    data::ClientDataSet *ds = dataSet();
    if (!ds || !ds->active())
        return {};
    QStringList parts;
    for (const auto &f : ds->fields())
        if (!f->isCalculated() && (f->providerFlags() & data::pfInKey))
            parts.append(f->fieldName() + QLatin1Char('=') + f->asString());
    return parts.join(QStringLiteral(", "));
}

void TfrmFormaMaestro::reeditar(data::ClientDataSet &ds)
{
    // Back into edit with the values the user gave; this is no new edit of the user's, so the
    // edit events (and the stamps they write) stay out of it.
    auto before = std::exchange(ds.beforeEdit, {});
    auto after = std::exchange(ds.afterEdit, {});
    struct Restore
    {
        data::ClientDataSet &ds;
        data::ClientDataSet::Event &before;
        data::ClientDataSet::Event &after;
        ~Restore()
        {
            ds.beforeEdit = std::move(before);
            ds.afterEdit = std::move(after);
        }
    } restore {ds, before, after};
    try {
        ds.edit();
    } catch (const std::exception &) {
        // The calculated fields could not be worked out (the server may be the reason the post
        // failed): edit with them empty; they come back with the next post.
        auto calc = std::exchange(ds.onCalcFields, {});
        try {
            ds.edit();
        } catch (...) {
            ds.onCalcFields = std::move(calc);
            throw;
        }
        ds.onCalcFields = std::move(calc);
    }
}

void TfrmFormaMaestro::Grabar()
{
    data::ClientDataSet *ds = dataSet();
    if (!ds || !ds->active())
        return;
    if (editando(ds)) {
        try {
            ds->post();
        } catch (const std::exception &) {
            // Refused before it was stored (a required field, a conversion): the edit goes on.
            if (editando(ds))
                throw;
            // Stored, but reading it back failed (its calculated fields): it still goes to the
            // server, which has the last word.
        }
    }
    AplicarCambios();
}

void TfrmFormaMaestro::AplicarCambios()
{
    data::ClientDataSet *ds = dataSet();
    if (!ds || !ds->active() || ds->changeCount() == 0)
        return;
    const data::UpdateStatus status = ds->updateStatus();
    const QString operacion =
        status == data::UpdateStatus::Inserted ? tr("Inserción") : tr("Modificación");
    const QString clave = claveActual();
    QString reason;
    try {
        if (ds->applyUpdates(0) == 0) {
            QDtstLgFrm->registrar(operacion, clave, tr("Aplicado"));
            actualizarEstado();
            return;
        }
        reason = ds->rowError(ds->currentRow());
        if (reason.isEmpty())
            reason = tr("El servidor no aceptó los cambios.");
    } catch (const rtl::Error &error) {
        reason = error.message();
    }
    QDtstLgFrm->registrar(operacion, clave, reason);
    if (!ds->isEmpty() && ds->updateStatus() != data::UpdateStatus::Unmodified)
        reeditar(*ds);
    actualizarEstado();
    throw rtl::Error(tr("No se grabaron los cambios: %1").arg(reason));
}

void TfrmFormaMaestro::accionNavegador(unsigned button)
{
    switch (button) {
    case TQNavegador::nbPost:
        // The form posts and sends the change itself, so that a refusal keeps the edit.
        Grabar();
        throw rtl::Abort();
    case TQNavegador::nbRefresh:
        if (!ConfirmarCambiosPendientes())
            throw rtl::Abort();
        break;
    default:
        break;
    }
}

void TfrmFormaMaestro::despuesNavegador(unsigned button)
{
    data::ClientDataSet *ds = dataSet();
    if (!ds || !ds->active())
        return;
    switch (button) {
    case TQNavegador::nbCancel:
        // Cancelling a change the server refused gives the stored values back.
        if (ds->changeCount() > 0)
            ds->cancelUpdates();
        break;
    case TQNavegador::nbDelete: {
        if (ds->changeCount() == 0)
            break;
        const QString clave = claveActual();
        QString reason;
        try {
            if (ds->applyUpdates(0) == 0) {
                QDtstLgFrm->registrar(tr("Borrado"), clave, tr("Aplicado"));
                break;
            }
            reason = tr("El servidor no aceptó el borrado del registro.");
        } catch (const rtl::Error &error) {
            reason = error.message();
        }
        QDtstLgFrm->registrar(tr("Borrado"), clave, reason);
        ds->cancelUpdates();
        throw rtl::Error(tr("No se borró el registro: %1").arg(reason));
    }
    default:
        break;
    }
    actualizarEstado();
}

void TfrmFormaMaestro::actualizarEstado()
{
    data::ClientDataSet *ds = dataSet();
    if (!LblEstado)
        return;
    if (!ds || !ds->active()) {
        LblEstado->setText(tr("Sin datos"));
        LblRegistro->clear();
        LblMensaje->clear();
        return;
    }
    switch (ds->state()) {
    case data::DataSetState::Edit:
        LblEstado->setText(tr("Modificando"));
        break;
    case data::DataSetState::Insert:
        LblEstado->setText(tr("Insertando"));
        break;
    default:
        LblEstado->setText(tr("Consultando"));
        break;
    }
    const int count = ds->recordCount();
    LblRegistro->setText(count == 0 ? tr("Sin registros")
                                    : tr("Registro %1 de %2").arg(qMax(1, ds->recNo())).arg(count));
    LblMensaje->setText(ds->changeCount() > 0 ? tr("Hay cambios sin grabar") : QString());
}

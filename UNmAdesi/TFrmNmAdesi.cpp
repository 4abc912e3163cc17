/*
 * Wires the assignments window onto the inherited master form: the constructor binds the edit
 * panel, the grid columns and the extra tools, and registers the handlers for creation, company
 * change and preview. FormCreate then links the shared data module DtmNmAdesi to this form's
 * connection and hands its QryNmAdesi dataset to the data source that the edits and the history
 * panel use, so that module must exist by then. The current company is read from the application's
 * tag at the moment of each use. The import, structure and as-of-date windows work over the same
 * connection; an import makes the form read its list anew, and a pick in the structure view moves
 * the form's current record.
 */
#include "TFrmNmAdesi.h"

#include "PanelHistorial.h"
#include "TFrmALaFecha.h"
#include "TFrmEstructura.h"
#include "TFrmImportar.h"

#include "ui_TFrmNmAdesi.h"

#include <DLLUFORM/TCaptura.h>
#include <DNmAdesi/TDtmNmAdesi.h>

#include <suite/components/PpMGrilla.h>
#include <suite/components/TOrvaneDBgrid.h>
#include <suite/components/TQInfoAyuda.h>
#include <suite/components/TQNavegador.h>
#include <suite/components/TQNivel.h>
#include <suite/components/TQNotas.h>
#include <suite/components/TQPField.h>
#include <suite/components/TQSDBQbe.h>
#include <suite/connection/SClientDataSet.h>
#include <suite/connection/SDCOMConnection.h>
#include <suite/context/Ugnnorma.h>

#include <data/ClientDataSet.h>
#include <data/DataSource.h>
#include <rtl/Exceptions.h>
#include <rtl/StringList.h>
#include <rtl/Strings.h>
#include <rtl/Variants.h>
#include <ui/DBEdit.h>
#include <ui/HandlerGuard.h>
#include <ui/MessageBox.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSplitter>
#include <QToolButton>

#include <proto/ServerIdentity.h>

#include <exception>
#include <functional>

// CrearFormas passes this pointer to createForm, and QOpUnLoadDll swaps it to null before closing
// the form, so code that runs during the close finds no form here.
TFrmNmAdesi *FrmNmAdesi = nullptr;

namespace {

// The two-state glyphs of the panel's buttons: drawn in the normal and the disabled look.
QIcon glyph(const QSize &size, const std::function<void(QPainter &, const QColor &)> &draw)
{
    QIcon icon;
    // One pixmap per mode, so a disabled button shows the grey drawing made here instead of one
    // that Qt derives from the normal pixmap.
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
        QPixmap pm(size);
        // A new QPixmap has undefined contents; without the fill, the area around the strokes
        // would show garbage.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p, mode == QIcon::Normal ? QColor(0x1F, 0x5F, 0xA8) : QColor(0x9A, 0x9A, 0x9A));
        icon.addPixmap(pm, mode);
    }
    return icon;
}

QIcon glyphLista()
{
    return glyph(QSize(16, 16), [](QPainter &p, const QColor &ink) {
        p.setPen(QPen(ink, 1.6));
        p.drawEllipse(QRectF(2.5, 2.5, 8, 8));
        p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
    });
}

QIcon glyphArbol()
{
    // The numbers hang together: the trunk runs down x = 6 and its branches, at y = 10 and y = 15,
    // end at x = 12, where the two child boxes begin. Those boxes span y 8 to 12 and 13 to 17, so
    // each branch meets the middle of its box.
    return glyph(QSize(20, 20), [](QPainter &p, const QColor &ink) {
        p.setPen(QPen(ink, 1.2));
        p.drawLine(QPointF(6, 6), QPointF(6, 15));
        p.drawLine(QPointF(6, 10), QPointF(12, 10));
        p.drawLine(QPointF(6, 15), QPointF(12, 15));
        p.setBrush(ink);
        p.drawRect(QRectF(3, 2, 6, 4));
        // The child boxes take their shade from the ink received, so they turn grey together with
        // the rest in the disabled look.
        p.setBrush(ink.lighter(150));
        p.drawRect(QRectF(12, 8, 6, 4));
        p.drawRect(QRectF(12, 13, 6, 4));
    });
}

// Turns a missing data module or dataset into an error the user can read instead of a null
// dereference. The reference belongs to the data module, so fetch it anew in each handler rather
// than storing it.
data::ClientDataSet &qryNmAdesi()
{
    if (!DtmNmAdesi || !DtmNmAdesi->QryNmAdesi)
        throw rtl::Error(QStringLiteral("El módulo de datos de asignaciones no existe"));
    return *DtmNmAdesi->QryNmAdesi;
}

} // namespace

// The order of the steps counts: setupUi has to create the panel's widgets before they are copied,
// bound to fields or given filters. The data module is optional at this point; the main dataset is
// attached later, in FormCreate.
TFrmNmAdesi::TFrmNmAdesi(QWidget *parent)
    : TfrmFormaMaestro(parent)
    , m_panel(new Ui::TFrmNmAdesiPanel)
{
    setObjectName(QStringLiteral("FrmNmAdesi"));
    setWindowTitle(QStringLiteral("GESTION ADMON. REC. HUMANOS - Nómina - Asignaciones"));
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11); // text height 13 at 96 pixels per inch
    setFont(tahoma);
    // Entry text takes the colour of label text, so both follow the same palette entry.
    QPalette pal = palette();
    pal.setColor(QPalette::Text, pal.color(QPalette::WindowText));
    setPalette(pal);
    move(0, 0);
    resize(712, 549);

    QWidget *panelWidget = editPanel();
    m_panel->setupUi(panelWidget);
    auto &u = *m_panel;
    // From here the form's public members point at the widgets setupUi created, which lets other
    // units reach them without the generated ui header.
    DBEdtNomCOD_JEDE = u.DBEdtNomCOD_JEDE;
    DBEdtCN1_RMT_ANIV = u.DBEdtCN1_RMT_ANIV;
    DBEdtCN2_RMT_ANIV = u.DBEdtCN2_RMT_ANIV;
    DBEdtCN3_RMT_ANIV = u.DBEdtCN3_RMT_ANIV;
    DBEdtCN4_RMT_ANIV = u.DBEdtCN4_RMT_ANIV;
    DBEdtCN5_RMT_ANIV = u.DBEdtCN5_RMT_ANIV;
    DBEdtCN6_RMT_ANIV = u.DBEdtCN6_RMT_ANIV;
    DBEdtCN8_RMT_ANIV = u.DBEdtCN8_RMT_ANIV;
    Label9 = u.Label9;
    DBEdtCOD_JEDE = u.DBEdtCOD_JEDE;
    Label10 = u.Label10;
    DBEdtNN1_RMT_ANIV = u.DBEdtNN1_RMT_ANIV;
    Label11 = u.Label11;
    DBEdtNN2_RMT_ANIV = u.DBEdtNN2_RMT_ANIV;
    Label12 = u.Label12;
    DBEdtNN3_RMT_ANIV = u.DBEdtNN3_RMT_ANIV;
    Label13 = u.Label13;
    DBEdtNN4_RMT_ANIV = u.DBEdtNN4_RMT_ANIV;
    Label15 = u.Label15;
    DBEdtNN5_RMT_ANIV = u.DBEdtNN5_RMT_ANIV;
    Label17 = u.Label17;
    DBEdtNN6_RMT_ANIV = u.DBEdtNN6_RMT_ANIV;
    Label18 = u.Label18;
    DBEdtNN7_RMT_ANIV = u.DBEdtNN7_RMT_ANIV;
    QPFldCOD_JEDE = u.QPFldCOD_JEDE;
    Label1 = u.Label1;
    DBEdit1 = u.DBEdit1;
    DBEdit2 = u.DBEdit2;
    DBEdit3 = u.DBEdit3;
    QNivel1 = u.QNivel1;
    QInfoAyuda1 = new TQInfoAyuda(this);
    QInfoAyuda1->setObjectName(QStringLiteral("QInfoAyuda1"));
    QInfoAyuda1->setDataSource(dtsFrm);

    // Labels keep their designed place and grow when the face standing in for Tahoma is wider.
    for (QLabel *label : panelWidget->findChildren<QLabel *>())
        label->resize(qMax(label->width(), label->sizeHint().width()), label->height());
    // Every edit of the panel shows its field of the form's data source.
    for (ui::DBEdit *edit : panelWidget->findChildren<ui::DBEdit *>()) {
        edit->setDataSource(dtsFrm);
        // The field name travels in the widget's dataField property; an edit without that property
        // gets an empty field name.
        edit->setDataField(edit->property("dataField").toString());
    }
    // The two buttons are flat and come last in the tab order; from the edits of their line the
    // keys of a drop-down (F4, Alt+Down) open their window as a click does.
    for (ui::DBEdit *edit : {DBEdtNomCOD_JEDE, DBEdtCOD_JEDE, DBEdit1, DBEdit2, DBEdit3})
        edit->installEventFilter(this);

    // The designation lookup request.
    QPFldCOD_JEDE->setAutoRaise(true);
    QPFldCOD_JEDE->setIcon(glyphLista());
    QPFldCOD_JEDE->Variables.setLines({QStringLiteral("COD_JEDE")});
    QPFldCOD_JEDE->Destino.setLines({QStringLiteral("COD_JEDE")});
    QPFldCOD_JEDE->Titulo = QStringLiteral(" Lista de Designaciones");
    // One caption for each column of the SELECT built in QPFldCOD_JEDEClick, in the same order:
    // COD_JEDE, then NOM_JEDE. A column added there needs its caption here.
    QPFldCOD_JEDE->Titulos.setLines({QStringLiteral("Código"), QStringLiteral("Nombre")});
    QPFldCOD_JEDE->setConexion(DCOMCnction);
    // The form can be built without the data module; the error for that case is raised later, by
    // qryNmAdesi() in FormCreate.
    if (DtmNmAdesi)
        QPFldCOD_JEDE->setDataSet(DtmNmAdesi->QryNmAdesi);
    QPFldCOD_JEDE->onClick = [this] { QPFldCOD_JEDEClick(QPFldCOD_JEDE); };

    // The tree-node picker.
    QNivel1->setAutoRaise(true);
    QNivel1->setIcon(glyphArbol());
    QNivel1->setIconSize(QSize(20, 20));
    QNivel1->DataBaseName = DCOMCnction;
    QNivel1->NivelCaptura = 0;
    // QNivel1Click reports failures by throwing, and an exception must not travel out of a slot
    // into Qt's event loop, hence the guard around the call.
    connect(QNivel1, &QToolButton::clicked, this,
            [this] { ui::guard([&] { QNivel1Click(QNivel1); }, this); });

    ajustarHeredados();
    configurarGrilla();
    agregarHerramientas();

    // The events the master form's description binds by name run this form's handlers.
    OnCreate = [this](QObject *sender) { FormCreate(sender); };
    OnCompanyChange = [this](QObject *sender) { cmbEmpresaChange(sender); };
    OnPreviewClick = [this](QObject *sender) { spbPreviewClick(sender); };
}

TFrmNmAdesi::~TFrmNmAdesi()
{
    // Cleared only while it still names this window: QOpUnLoadDll may already have emptied it, and
    // destroying another instance must not wipe the pointer to the main one.
    if (FrmNmAdesi == this)
        FrmNmAdesi = nullptr;
    // Frees just the structure of pointers; the widgets themselves are children of the panel and
    // go with their Qt parents.
    delete m_panel;
}

// Replaces the base form's settings with this module's. Where only a width changes, the current
// height() is passed back, because resize() sets both dimensions.
void TFrmNmAdesi::ajustarHeredados()
{
    DBQbe1->SQLUpperCase = true;
    NotasOrvane->TituloForma = QStringLiteral("Asignaciones");
    NotasOrvane->Forma = QStringLiteral("FrmNmAdesi");
    QNvgdrFrm->setHints({});
    // The connection gets its server identity during construction, ahead of FormCreate, which
    // links the datasets to it, and of cmbEmpresaChange, which calls the server through it.
    DCOMCnction->ServerGUID = QString::fromLatin1(serverIdentity::serviceGuid);
    DCOMCnction->ServerName = QString::fromLatin1(serverIdentity::serviceName);
    pnlAuditor->resize(706, pnlAuditor->height());
    Label14->setMinimumSize(36, 13);
    Label14->setFixedHeight(13);
    Label16->setFixedHeight(13);
    DBEUsuario->setFixedHeight(21);
    DBEFecha->setFixedHeight(21);
    PnlFrmPrncpal->resize(712, 484);
    Panel2->resize(710, 482);
    PnlGrdFrm->resize(706, PnlGrdFrm->height());
    PnlStatus->resize(706, PnlStatus->height());
    ScBFrm->resize(694, ScBFrm->height());
    GridPanel1->resize(712, GridPanel1->height());
    PnlMenu->resize(525, PnlMenu->height());
    // The position is the menu panel's width plus one; a change to the 525 above needs the
    // matching change here.
    PnlOrvane->move(526, PnlOrvane->y());
    ImgOrvane->setFixedHeight(61);
    PpMGrilla->FileName = QStringLiteral("Asignaciones");
}

void TFrmNmAdesi::configurarGrilla()
{
    QList<ui::GridColumn> columns;
    columns.append({QStringLiteral("COD_JEDE"), QString(), -1, true});
    for (const char *name : {"DtfNmbDesig", "COD_ARBO", "IDE_ARBO", "DtfNmbArbol"})
        columns.append({QLatin1String(name), QString(), 64, true});
    // Adds a code and name pair per level, from DtfCodNiv1 and DtfNmbNiv1 up to DtfNmbNiv7. These
    // 14 columns after the 5 before them give the grid 19.
    for (int level = 1; level <= 7; ++level) {
        columns.append({QStringLiteral("DtfCodNiv%1").arg(level), QString(), 64, true});
        columns.append({QStringLiteral("DtfNmbNiv%1").arg(level), QString(), 64, true});
    }
    DBGFrm->setColumns(columns);
    QFont title(QStringLiteral("Tahoma"));
    title.setPixelSize(11);
    DBGFrm->horizontalHeader()->setFont(title);
    // The same width that ajustarHeredados gives ScBFrm; keep the two equal.
    DBGFrm->setWidth(694);
}

void TFrmNmAdesi::agregarHerramientas()
{
    spbEstructura = new QToolButton(PnlMenu);
    spbEstructura->setObjectName(QStringLiteral("spbEstructura"));
    spbEstructura->setAutoRaise(true);
    spbEstructura->setIcon(glyphArbol());
    spbEstructura->setToolTip(QStringLiteral("Estructura de asignaciones"));
    // indexOf() returns -1 for a widget outside the layout, so the new button then lands at
    // position 0; normally it sits right after the preview button. Without a toolsLayout it
    // remains a child of PnlMenu that no layout places.
    if (auto *tools = PnlMenu->findChild<QHBoxLayout *>(QStringLiteral("toolsLayout")))
        tools->insertWidget(tools->indexOf(spbPreview) + 1, spbEstructura);
    connect(spbEstructura, &QToolButton::clicked, this,
            [this] { ui::guard([&] { spbEstructuraClick(spbEstructura); }, this); });

    PnlHistorial = new PanelHistorial(SplFrm);
    PnlHistorial->setConexion(DCOMCnction);
    PnlHistorial->setDataSource(dtsFrm);
    SplFrm->addWidget(PnlHistorial);
    // Hidden to agree with the button, which starts unchecked. toggled is emitted only on a
    // change, so with a visible panel the first click would appear to do nothing.
    PnlHistorial->hide();
    spbHistorial = new QToolButton(PnlMenu);
    spbHistorial->setObjectName(QStringLiteral("spbHistorial"));
    spbHistorial->setAutoRaise(true);
    spbHistorial->setCheckable(true);
    spbHistorial->setText(QStringLiteral("Historial"));
    spbHistorial->setToolTip(QStringLiteral("Historial del registro"));
    if (auto *tools = PnlMenu->findChild<QHBoxLayout *>(QStringLiteral("toolsLayout")))
        tools->insertWidget(tools->indexOf(spbEstructura) + 1, spbHistorial);
    // The button's checked state decides the panel's visibility: a click and the menu entry's
    // toggle() both end in this signal, so the two cannot drift apart.
    connect(spbHistorial, &QToolButton::toggled, PnlHistorial, &QWidget::setVisible);
    // Created after the inherited tools, they would come last in the Tab chain; Tab follows the
    // tool bar as it is laid out.
    QWidget::setTabOrder(spbPreview, spbEstructura);
    QWidget::setTabOrder(spbEstructura, spbHistorial);

    // The menu is recognised by its exact title, ampersand included. If that title changes, none
    // of the four entries is added, and the as-of-date view and the import have no button here to
    // replace them.
    for (QAction *a : MMnFrm->actions())
        if (a->menu() && a->menu()->title() == QStringLiteral("&Herramientas")) {
            a->menu()->addAction(QStringLiteral("&Estructura..."), this,
                                 [this] { spbEstructura->click(); });
            a->menu()->addAction(QStringLiteral("&Historial"), this,
                                 [this] { spbHistorial->toggle(); });
            a->menu()->addAction(QStringLiteral("Ver a la &fecha..."), this,
                                 [this] { ui::guard([&] { VerALaFecha(); }, this); });
            // Importar() returns the dialog without showing it; open() makes it window modal and
            // returns at once, so the guard covers the start of the import and not what happens
            // later in the dialog.
            a->menu()->addAction(QStringLiteral("&Importar..."), this,
                                 [this] { ui::guard([&] { Importar()->open(); }, this); });
        }
}

TFrmImportar *TFrmNmAdesi::Importar()
{
    // Pending edits are settled first because a successful import reads the list anew through
    // openData(). A refusal has to throw: the menu entry calls open() on the result, so a null
    // return would be dereferenced.
    if (!confirmPendingChanges())
        throw rtl::Abort();
    auto *w = new TFrmImportar(*DCOMCnction, ui::Application::instance().tag(),
                               Ugnnorma::gStCodiUsua, this);
    // The dialog deletes itself when closed, so a caller must not keep the returned pointer beyond
    // that.
    w->setAttribute(Qt::WA_DeleteOnClose);
    connect(w, &TFrmImportar::importado, this, [this] { ui::guard([&] { openData(); }, this); });
    return w;
}

// Creates a separate window on each call, so several moments can be viewed side by side. It
// receives the connection and the company but not the form's dataset, which is why pending edits
// need no question here.
TFrmALaFecha *TFrmNmAdesi::VerALaFecha()
{
    auto *w = new TFrmALaFecha(*DCOMCnction, ui::Application::instance().tag(), this);
    w->show();
    return w;
}

void TFrmNmAdesi::spbEstructuraClick(QObject *)
{
    // Created at the first click and kept, which also makes the connection once; connecting at
    // each click would run the selection several times for one pick.
    if (!m_estructura) {
        m_estructura = new TFrmEstructura(this);
        connect(m_estructura, &TFrmEstructura::designacionElegida, this, [this](int codJede) {
            ui::guard([&] { seleccionarAsignacion(m_estructura->empresa(), codJede); },
                      m_estructura);
        });
    }
    // Loaded at each click, so a view opened for one company shows the current one after a change.
    // If the load throws, the lines that show and raise the window are not reached.
    m_estructura->cargar(*DCOMCnction, ui::Application::instance().tag());
    m_estructura->show();
    m_estructura->raise();
    m_estructura->activateWindow();
}

void TFrmNmAdesi::seleccionarAsignacion(int empresa, int codJede)
{
    // The view can stay open while the form changes company, and the same designation code may
    // exist in both. With the view on company 1 and the form on 2, code 50 could select the wrong
    // assignment, so the pick is refused before the user is asked about pending changes.
    if (empresa != ui::Application::instance().tag())
        throw rtl::Error(QStringLiteral("La estructura es de la empresa %1; el formulario está en "
                                        "la empresa %2")
                             .arg(empresa)
                             .arg(ui::Application::instance().tag()));
    if (!confirmPendingChanges())
        return;
    data::ClientDataSet &qry = qryNmAdesi();
    // locate() moves the dataset's cursor, and the controls bound to dtsFrm follow it; no further
    // refresh is needed.
    if (!qry.locate(QStringLiteral("COD_JEDE"), QVariant(codJede)))
        throw rtl::Error(QStringLiteral("La asignación de la designación %1 no está en la lista "
                                        "del formulario")
                             .arg(codJede));
    window()->raise();
    window()->activateWindow();
}

void TFrmNmAdesi::FormCreate(QObject *Sender)
{
    data::ClientDataSet &qry = qryNmAdesi();
    // The data module's datasets reach the server through this form's connection.
    DtmNmAdesi->enlazarConexion(DCOMCnction);
    // The callback reads the member when it is called, not now; gStCodUsua is filled on the last
    // line of this method.
    DtmNmAdesi->CodUsua = [this] { return gStCodUsua; };
    QPFldCOD_JEDE->setConexion(DCOMCnction);
    QNivel1->DataBaseName = DCOMCnction;

    DBQbe1->SetDataset(&qry);
    dtsFrm->setDataSet(&qry);
    Ugnnorma::gStNombProg = QStringLiteral("DAzArova");
    Ugnnorma::gByParametro = 3;
    Ugnnorma::gStCampoLlave = QStringLiteral("COD_EMPR");
    // Runs once the connection, the dataset and the program's globals are in place, so the
    // inherited creation code finds them set.
    TfrmFormaMaestro::FormCreate(Sender);
    // A copy from here on: when the server changes Ugnnorma::gStCodiUsua during a company change,
    // CodiUsua() shows the new code while the data module's stamps keep this one.
    gStCodUsua = Ugnnorma::gStCodiUsua;
}

void TFrmNmAdesi::cmbEmpresaChange(QObject *Sender)
{
    TfrmFormaMaestro::cmbEmpresaChange(Sender);

    SClientDataSet *empresa = DtmNmAdesi->QryGnEmpre;
    // The parameter takes effect when the query opens, so the dataset is closed, given the new
    // company and opened again.
    empresa->close();
    empresa->paramByName(QStringLiteral("PSM_COD_EMPR")).value =
        QVariant::fromValue(qint16(ui::Application::instance().tag()));
    empresa->open();

    {
        rtl::StringList rutas;
        const QVariantList programas {QStringLiteral("\"ZArAradu\"")};
        // Company and user type are joined without a space: user U, password P, company 5 and type
        // A give "U P 5A".
        const QString login = Ugnnorma::gStCodiUsua + QLatin1Char(' ') + Ugnnorma::gStPassUsua
            + QLatin1Char(' ') + Ugnnorma::gStCodiEmpr + Ugnnorma::gStTipoUsuario;
        // The position of each argument matters: 2 and 3 are read back after the call, and the
        // empty last one, 4, is the slot where the answer arrives.
        QVariantList args {QVariant(programas), login, Ugnnorma::gStTipoUsuario,
                           Ugnnorma::gStCodiUsua, QVariant()};
        DCOMCnction->AppServer().Invoke(QStringLiteral("BuscarPathProgramaArreglo"), args);
        // Arguments 3 and 4 go by reference: the server may have changed them.
        Ugnnorma::gStTipoUsuario = rtl::varToString(args[2]);
        Ugnnorma::gStCodiUsua = rtl::varToString(args[3]);

        const QVariant &answer = args[4];
        // The answer is checked in layers before use: it must be a list, hold at least one item,
        // and its first item must not itself be a list. Each failure throws, which leaves the help
        // paths and keys below unset although the company dataset has already been reopened.
        if (answer.typeId() != QMetaType::QVariantList)
            throw rtl::VariantCastError(QStringLiteral("La variante no es una matriz"));
        const QVariantList items = answer.toList();
        if (items.isEmpty())
            throw rtl::VariantCastError(QStringLiteral("Índice de matriz fuera de los límites"));
        const QVariant &first = items.first();
        if (first.typeId() == QMetaType::QVariantList)
            throw rtl::VariantCastError(QStringLiteral(
                "No se pudo convertir una variante de tipo (Array Variant) al tipo (String)"));
        // Through the system code page's 8-bit string, as the platform does; UTF-8 here.
        const QString texto = QString::fromUtf8(rtl::varToString(first).toUtf8());
        // One item carries all the paths as comma text: "a,b" becomes two entries, which are then
        // repacked as a variant list for QInfoAyuda1.
        rutas.setCommaText(texto);

        QVariantList paths;
        paths.reserve(rutas.count());
        for (int i = 0; i < rutas.count(); ++i)
            paths.append(rutas[i]);
        QInfoAyuda1->AsignarEventosMouseDown({Label9}, QVariant(paths));
    }
    QInfoAyuda1->CrearLlavesInformacion(QStringLiteral("COD_JEDE"), QStringLiteral("COD_JEDE"),
                                        Label9);
}

void TFrmNmAdesi::QNivel1Click(QObject *)
{
    data::ClientDataSet &qry = qryNmAdesi();
    // Outside Edit and Insert there is no record open for writing, so the click does nothing,
    // without a message.
    if (qry.state() != data::DataSetState::Edit && qry.state() != data::DataSetState::Insert)
        return;
    QNivel1->Proveedor = QStringLiteral("DtsPTemporal");
    QNivel1->DataBaseName = DCOMCnction;

    SClientDataSet &temporal = *DtmNmAdesi->QryTemporal;
    temporal.close();
    // Looks for the BI tree marked CAP_FIJA = 'S' in the company of the record being edited, taken
    // from its own COD_EMPR. No row is an error; with several rows, the one the dataset stands on
    // after opening is used.
    temporal.setCommandText(
        QStringLiteral("SELECT COD_ARBO FROM GN_ARBOL WHERE COD_EMPR = ")
        + qry.fieldByName(QStringLiteral("COD_EMPR"))->asString()
        + QStringLiteral(" AND IDE_ARBO = ") + rtl::quotedStr(QStringLiteral("BI"))
        + QStringLiteral(" AND CAP_FIJA = ") + rtl::quotedStr(QStringLiteral("S")));
    temporal.open();
    if (temporal.recordCount() == 0)
        throw rtl::Error(QStringLiteral("No se encontro un arbol activo en la empresa"));
    // Copied before the picker opens, so the value written to the record does not depend on what
    // the temporary dataset holds afterwards.
    const qint16 arbol = qint16(temporal.fieldByName(QStringLiteral("COD_ARBO"))->asInteger());

    QNivel1->Modo = 1;
    QNivel1->EjecutarFrmNiveles(ui::Application::instance().tag(),
                                temporal.fieldByName(QStringLiteral("COD_ARBO"))->asInteger(),
                                QStringLiteral("BI"));
    // Leaving the picker without a choice changes no field; the user just gets the message in the
    // else branch.
    if (QNivel1->Seleccionado) {
        // Each field takes its value even when the calculation it sets off fails (the server went
        // away meanwhile): the record never holds the new tree with the old node. The first
        // error is raised once all three are set.
        std::exception_ptr failed;
        const auto set = [&failed](const std::function<void()> &write) {
            try {
                write();
            } catch (...) {
                if (!failed)
                    failed = std::current_exception();
            }
        };
        set([&] { qry.fieldByName(QStringLiteral("COD_ARBO"))->setAsInteger(arbol); });
        set([&] {
            qry.fieldByName(QStringLiteral("IDE_ARBO"))->setAsString(QStringLiteral("BI"));
        });
        set([&] {
            qry.fieldByName(QStringLiteral("RMT_ANIV"))->setAsInteger(QNivel1->NodoSeleccionado);
        });
        if (failed)
            std::rethrow_exception(failed);
    } else {
        ui::showMessage(QStringLiteral("Código de Arbol no puede ser nulo!!!"), this);
    }
}

void TFrmNmAdesi::QPFldCOD_JEDEClick(QObject *)
{
    // Rebuilt at each click, because the company may have changed since the last one. For company
    // 5 the filter reads COD_EMPR = 5 AND TIP_JEDE = 'D'.
    QPFldCOD_JEDE->SQL.clear();
    QPFldCOD_JEDE->SQL.add(QStringLiteral("SELECT COD_JEDE, NOM_JEDE FROM NM_JEDES"));
    QPFldCOD_JEDE->SQL.add(QStringLiteral("WHERE COD_EMPR = ")
                           + QString::number(ui::Application::instance().tag()));
    QPFldCOD_JEDE->SQL.add(QStringLiteral("  AND TIP_JEDE = ")
                           + rtl::quotedStr(QStringLiteral("D")));
    AbrirCapturaCampo(QPFldCOD_JEDE);
}

void TFrmNmAdesi::spbPreviewClick(QObject *)
{
    // Tests the module alone and not its dataset, since the report is a member of the module.
    if (!DtmNmAdesi)
        throw rtl::Error(QStringLiteral("El módulo de datos de asignaciones no existe"));
    DtmNmAdesi->frxRNmAdesi.ShowReport(true);
}

QString TFrmNmAdesi::CodiUsua() const
{
    return Ugnnorma::gStCodiUsua;
}

bool TFrmNmAdesi::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Qt adds KeypadModifier to keys of the numeric pad, so Alt with the pad's Down arrow
        // would fail the exact comparison below. The comparison stays exact so that Alt+F4 and
        // Ctrl+F4 keep their usual meaning.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        const bool opens = (key->key() == Qt::Key_F4 && mods == Qt::NoModifier)
            || (key->key() == Qt::Key_Down && mods == Qt::AltModifier);
        if (opens) {
            // Of the five edits the constructor filters, the designation's code and name open the
            // lookup; DBEdit1, DBEdit2 and DBEdit3 fall to the else and open the tree picker.
            if (watched == DBEdtCOD_JEDE || watched == DBEdtNomCOD_JEDE)
                QPFldCOD_JEDE->click();
            else
                QNivel1->click();
            // Consumes the key, so the edit does not also act on it. This holds even when the
            // button is disabled and click() does nothing.
            return true;
        }
    }
    return TfrmFormaMaestro::eventFilter(watched, event);
}

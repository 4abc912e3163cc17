/*
 * Runs a modal lookup: the caller's query fills a client dataset, the user searches and picks a
 * row, and the requested columns go back to the caller and into its dataset if that is being
 * edited. AbrirCapturaCampo keeps the calling button in a global and hands its request to
 * AbrirCaptura, which copies it, prepares the filter component and blocks in exec(). Showing the
 * dialog runs FormShow, which queries and fills the column list. Both the accept button and a
 * double click collect values through BitBtnAceptarClick. The globals hold one request at a time,
 * so lookups cannot overlap.
 */
#include "TCaptura.h"

#include "ui_TCaptura.h"

#include <suite/components/TOrvaneDBgrid.h>
#include <suite/components/TQNavegador.h>
#include <suite/components/TQPField.h>
#include <suite/components/TQSDBQbe.h>
#include <suite/components/TQsCmbCodigo.h>
#include <suite/connection/SClientDataSet.h>

#include <data/ClientDataSet.h>
#include <data/DataSource.h>
#include <data/Field.h>
#include <rtl/DateTime.h>
#include <rtl/Exceptions.h>
#include <rtl/FormatSettings.h>
#include <rtl/Strings.h>
#include <rtl/Variants.h>
#include <ui/HandlerGuard.h>
#include <ui/MessageBox.h>

#include <QDateTime>
#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>

// The one instance AbrirCapturaCampo works on; while it is null, a lookup raises an error.
TCaptura *Captura = nullptr;
// A double click closes the dialog with mrCancel, so this flag is what lets AbrirCaptura still
// report an accepted row.
bool gBoDobleClic = false;
// Borrowed from the caller, not copied: AbrirCaptura points it at the request's titles, which
// outlive the modal showing.
const rtl::StringList *gSlTitulos = nullptr;
TQPField *gPFldActual = nullptr;
// Search text as it stood before the latest key or button search; edtBusquedaChange puts it back
// when the new text does not fit the column's type.
QString gStUltimaBusqueda;

// Q_INIT_RESOURCE has to be used outside any namespace, hence a function at global scope. The
// explicit call matters when the resources are linked from a static library, where their
// registration could otherwise be dropped.
static void initCapturaResources()
{
    Q_INIT_RESOURCE(TCaptura);
}

TCaptura::TCaptura(QWidget *owner)
    : QDialog(owner)
    , m_ui(new Ui::TCaptura)
{
    initCapturaResources();
    // The form's face has no file on this platform; the metric-compatible face keeps the
    // captions inside the sizes of the form description.
    if (QFont::substitutes(QStringLiteral("MS Sans Serif")).isEmpty())
        QFont::insertSubstitution(QStringLiteral("MS Sans Serif"),
                                  QStringLiteral("Liberation Sans"));
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("Captura"));
    // Dialog border without border icons: no system menu, no close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(721, 409);

    // Character heights of the form description, in pixels.
    for (QLabel *l : {m_ui->Label1}) {
        QFont f = l->font();
        f.setPixelSize(11);
        l->setFont(f);
    }
    for (QLabel *l : {m_ui->LblVersion, m_ui->LblNmVersion}) {
        QFont f = l->font();
        f.setPixelSize(9);
        l->setFont(f);
    }
    // Taken once, before any resizing: FormShow changes the label's width at each showing and
    // places it around this x.
    m_centroVersion = m_ui->LblVersion->geometry().center().x();

    // These members alias widgets that setupUi created inside the dialog; they are not owned
    // separately and must not be deleted on their own.
    Label3 = m_ui->Label3;
    CmbCampos = m_ui->CmbCampos;
    Label4 = m_ui->Label4;
    edtBusqueda = m_ui->edtBusqueda;
    Label5 = m_ui->Label5;
    edtValor = m_ui->edtValor;
    SpeedButton1 = m_ui->SpeedButton1;
    DBGrid1 = m_ui->DBGrid1;
    QNavegador1 = m_ui->QNavegador1;
    Panel2 = m_ui->Panel2;
    BitBtnAceptar = m_ui->BitBtnAceptar;
    BitBtn2 = m_ui->BitBtn2;
    QSDBQbe1 = m_ui->QSDBQbe1;
    BitBtn3 = m_ui->BitBtn3;
    sistemas = m_ui->sistemas;
    ImgOrvane = m_ui->ImgOrvane;
    Label1 = m_ui->Label1;
    LblVersion = m_ui->LblVersion;
    LblNmVersion = m_ui->LblNmVersion;

    // Company and SAuditFields are set through the derived pointer, because CdsTmp is declared
    // with the base type.
    auto *cds = new SClientDataSet(this);
    cds->setObjectName(QStringLiteral("CdsTmp"));
    cds->setProviderName(QStringLiteral("DtsPTemporal"));
    cds->Company = 0;
    cds->SAuditFields = false;
    CdsTmp = cds;
    CdsTmp->afterOpen = [this](data::ClientDataSet &ds) { CdsTmpAfterOpen(ds); };

    Datos1 = new data::DataSource(this);
    Datos1->setObjectName(QStringLiteral("Datos1"));
    Datos1->setDataSet(CdsTmp);
    Datos1->onDataChange = [this](data::DataSource &, data::Field *f) {
        Datos1DataChange(Datos1, f);
    };

    QFont titleFont(QStringLiteral("MS Sans Serif"));
    titleFont.setPointSize(8);
    DBGrid1->horizontalHeader()->setFont(titleFont);
    DBGrid1->setColorFilaA(Qt::white);
    DBGrid1->setColorFilaB(palette().color(QPalette::ToolTipBase));
    DBGrid1->setColorFoco(palette().color(QPalette::Highlight));
    DBGrid1->setDataSource(Datos1);
    DBGrid1->onDblClick = [this] { DBGrid1DblClick(DBGrid1); };

    QNavegador1->setDataSource(Datos1);
    QNavegador1->setVisibleButtons(TQNavegador::Buttons(TQNavegador::kMoveButtons));
    QNavegador1->setFlat(true);

    CmbCampos->setDropDownCount(15);
    CmbCampos->onClick = [this] { CmbCamposClick(CmbCampos); };

    QSDBQbe1->PermiteFiltro = false;
    QSDBQbe1->Refrescar = true;
    QSDBQbe1->SQLUpperCase = true;

    edtBusqueda->installEventFilter(this);
    edtValor->installEventFilter(this);
    SpeedButton1->installEventFilter(this);
    // textChanged also fires when code changes the text. SpeedButton1Click relies on this to start
    // a search, and clearing a filled box reaches the handler with empty text, which it ignores.
    connect(edtBusqueda, &QLineEdit::textChanged, this,
            [this] { ui::guard([this] { edtBusquedaChange(edtBusqueda); }, this); });
    connect(SpeedButton1, &QToolButton::clicked, this,
            [this] { ui::guard([this] { SpeedButton1Click(SpeedButton1); }, this); });
    // The accept button carries the OK result: the dialog closes after the handler, whatever
    // the handler reported.
    connect(BitBtnAceptar, &QPushButton::clicked, this, [this] {
        ui::guard([this] { BitBtnAceptarClick(BitBtnAceptar); }, this);
        setModalResult(mrOk);
    });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
}

TCaptura::~TCaptura()
{
    // The data source lets go of the dataset before the children (the dataset among them) go.
    Datos1->setDataSet(nullptr);
    // Frees only the holder of the pointers; the widgets are children of the dialog and go with
    // it.
    delete m_ui;
}

// The base version would end with QDialog::Rejected, which is 0 and so equals mrNone.
void TCaptura::reject()
{
    done(mrCancel);
}

bool AbrirCapturaCampo(TQPField *QPField)
{
    // The module's load creates the one dialog; a lookup before it (or after the unload) has none.
    if (!Captura)
        throw rtl::Error(QStringLiteral("El diálogo de captura no ha sido creado"));
    // Tag 0 makes FormShow run the query at once; with any other tag it triggers the filter
    // component's click instead.
    Captura->FBoAbrir = QPField->Tag() == 0;
    // Must be set before the dialog is shown, since the accept handler stores the lookup text in
    // this button's ValorLookUp.
    gPFldActual = QPField;
    return Captura->AbrirCaptura(QPField->Conexion(), QPField->DataSet(), QPField->SQL,
                                 QPField->Variables, QPField->Destino, QPField->Valores,
                                 QPField->Titulos, QPField->Titulo);
}

// Shows the dialog for one request and returns true for the accept button or an effective double
// click. Valores is replaced only if at least one value was collected, so a plain cancel leaves
// the caller's list as it was.
bool TCaptura::AbrirCaptura(data::RemoteServer *Conexion, data::ClientDataSet *DataSet,
                            const rtl::StringList &SQL, const rtl::StringList &Variables,
                            const rtl::StringList &Destino, rtl::StringList &Valores,
                            const rtl::StringList &Titulos, const QString &Titulo)
{
    bool result = false;
    gBoDobleClic = false;

    // The same dialog serves every request, and the accept handler appends to FValores, so
    // leftovers of the previous lookup would be returned with the new values.
    FVariables.clear();
    FValores.clear();
    FDestino.clear();
    // Copies, because the accept handler trims and uppercases the lines in place; the caller's
    // lists stay as written.
    FVariables.addStrings(Variables);
    FDestino.addStrings(Destino);
    // May be null: the chosen values are then only returned, not written anywhere.
    FDataSet = DataSet;

    setWindowTitle(Titulo);

    CdsTmp->setRemoteServer(Conexion);
    CdsTmp->setCommandText(QString());
    CdsTmp->setCommandText(SQL.text());

    QSDBQbe1->SetDataset(CdsTmp);
    gSlTitulos = &Titulos;

    // Any line containing WHERE, in either case, decides how a further condition is joined: with
    // AND if found, otherwise with a WHERE of its own. The component gets the same answer in its
    // Tag.
    bool hasWhere = false;
    for (int i = 0; i < SQL.count() && !hasWhere; ++i)
        hasWhere = rtl::upperCaseAscii(SQL[i]).contains(QLatin1String("WHERE"));
    QSDBQbe1->setTag(hasWhere ? 1 : 0);

    // The fallback is written into the shared settings and so stays in force after this lookup; a
    // format already set is left alone.
    rtl::FormatSettings &fs = rtl::FormatSettings::instance();
    if (rtl::trim(fs.shortDateFormat()).isEmpty())
        fs.setShortDateFormat(QStringLiteral("dd/MM/yyyy"));
    QSDBQbe1->FormatoFecha = fs.shortDateFormat();

    QSDBQbe1->EnCaptura = true;
    QSDBQbe1->Inicializar(false);

    // 1=0 matches no row, so this asks for the columns without loading data before the dialog
    // appears.
    QSDBQbe1->Qquery(hasWhere ? QStringLiteral(" AND 1=0") : QStringLiteral(" WHERE 1=0"));

    DBGrid1->setEnabled(true);

    // Blocks until done() is called; showEvent, and with it FormShow, runs inside this call.
    const int modalResult = exec();
    if (modalResult == mrOk || gBoDobleClic)
        result = true;

    // Goes by what was collected, not by the modal result, since a double click ends with mrCancel
    // and still brings values.
    if (FValores.count() > 0) {
        Valores.clear();
        Valores.addStrings(FValores);
    }

    CdsTmp->close();
    return result;
}

// Spontaneous show events come from the window system, for instance when a minimised window is
// restored. Handling them would repeat the query and wipe the search boxes, so only a showing
// requested by the program gets past the check.
void TCaptura::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    // Subtracting half the dialog centres it: for 721 x 409 the inner centre is (360, 204), so on
    // a free area of 1920 x 1040 at the origin, centre (959, 519), it moves to (599, 315).
    if (QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
    ui::guard([this] { FormShow(this); }, this);
    // Has to follow FormShow, because the rows found there decide whether Aceptar is enabled and
    // can take the focus.
    enfocarPrimerControl();
}

void TCaptura::enfocarPrimerControl()
{
    // The form's tab order starts at the accept button; the window's own focus chain starts at
    // whatever was created first, so the first control is looked for along the designed order.
    QWidget *w = BitBtnAceptar;
    // Goes round the chain once at most; if no widget qualifies, the focus stays where it is.
    // isVisibleTo(this) asks about visibility relative to the dialog, so it does not depend on the
    // dialog itself being on screen yet.
    do {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(this)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
        w = w->nextInFocusChain();
    } while (w != BitBtnAceptar);
}

// Prepares each showing. The query comes before the column list, because the list is built from
// the fields of the opened dataset.
void TCaptura::FormShow(QObject *)
{
    QSDBQbe1->setFlat(false);

    const QDateTime today = QDateTime::currentDateTime();
    LblVersion->setText(QStringLiteral("Versión ")
                        + rtl::formatDateTime(QStringLiteral("YY"), today) + QStringLiteral(".0 ")
                        + rtl::formatDateTime(QStringLiteral("yyyy"), today));
    // A caption wider than the label grows it on both sides, so that it stays centred and whole.
    const int needed = LblVersion->fontMetrics().horizontalAdvance(LblVersion->text()) + 2;
    // 67 is the least width. A text needing 92 pixels gives a label 92 wide that starts 46 to the
    // left of the stored centre.
    const int width = std::max(67, needed);
    LblVersion->setGeometry(m_centroVersion - width / 2, LblVersion->y(), width,
                            LblVersion->height());

    if (FBoAbrir)
        QSDBQbe1->Qquery(QString());
    else
        QSDBQbe1->Click();

    // Codigos and the visible items are filled in step: position i holds the field name in one and
    // its caption in the other. edtBusquedaChange finds the column by that shared index, so
    // neither list may be changed alone.
    CmbCampos->Codigos().clear();
    CmbCampos->clearItems();
    const bool withTitles = gSlTitulos && !gSlTitulos->isEmpty();
    for (int i = 0; i < CdsTmp->fieldCount(); ++i) {
        data::Field *f = CdsTmp->field(i);
        CmbCampos->Codigos().add(f->fieldName());
        // With fewer titles than columns (reported at the opening), the columns without a
        // title show their field names.
        CmbCampos->addItem(withTitles && i < gSlTitulos->count() ? (*gSlTitulos)[i]
                                                                 : f->fieldName());
    }
    CmbCampos->setItemIndex(0);

    edtBusqueda->clear();
    edtValor->clear();
}

// Titles are matched to columns by position. Three titles for four columns bring the message and
// no label is changed; an empty list is accepted silently and also leaves the labels alone.
void TCaptura::CdsTmpAfterOpen(data::ClientDataSet &)
{
    const bool withTitles = gSlTitulos && !gSlTitulos->isEmpty();
    if (withTitles && gSlTitulos->count() != CdsTmp->fieldCount()) {
        ui::showMessage(QStringLiteral("[Error en TITULOS][Falta definicion de titulos]"), this);
    } else if (withTitles) {
        for (int i = 0; i < CdsTmp->fieldCount(); ++i)
            CdsTmp->field(i)->setDisplayLabel((*gSlTitulos)[i]);
    }
    // The width ends as it was; only the two size changes matter to the grid.
    DBGrid1->setWidth(DBGrid1->Width() + 1);
    DBGrid1->setWidth(DBGrid1->Width() - 1);
}

void TCaptura::Datos1DataChange(QObject *, data::Field *)
{
    // Without a row there is nothing for the accept handler to read. active() is asked first, so a
    // closed dataset is not asked for its count.
    BitBtnAceptar->setEnabled(CdsTmp->active() && CdsTmp->recordCount() >= 1);
}

bool TCaptura::eventFilter(QObject *watched, QEvent *event)
{
    // Enter in the value box searches (below), so Aceptar gives up its default look while the
    // box has the focus. A popup (the box's context menu) takes no Enter for the dialog.
    if (watched == edtValor && event->type() == QEvent::FocusIn)
        BitBtnAceptar->setDefault(false);
    if (watched == edtValor && event->type() == QEvent::FocusOut
        && static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
        BitBtnAceptar->setDefault(true);
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    // Before the key takes effect; the key itself goes on to the box.
    if (watched == edtBusqueda)
        ui::guard([this] { edtBusquedaKeyPress(edtBusqueda); }, this);
    // Enter in the value box, or on the search button, searches the value: accepting there would
    // take whatever row the cursor stands on for the value just typed.
    const auto *key = static_cast<QKeyEvent *>(event);
    // Masking the keypad flag makes both Enter keys count, while Shift+Enter or Ctrl+Enter is
    // passed on.
    const bool enter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (enter && (watched == edtValor || watched == SpeedButton1)) {
        // click() takes the same guarded route as the mouse. Returning true consumes the key;
        // otherwise it could travel on to the dialog and press its default button.
        SpeedButton1->click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TCaptura::edtBusquedaKeyPress(QObject *)
{
    // With "12" in the box and "x" typed, this keeps "12" for the change handler to restore.
    gStUltimaBusqueda = edtBusqueda->text();
}

// Searches while the user types: the text is converted to the type of the chosen column and the
// cursor moves to a matching row. Empty text leaves the cursor where it is.
void TCaptura::edtBusquedaChange(QObject *)
{
    const QString text = edtBusqueda->text();
    if (text.isEmpty())
        return;
    const int index = CmbCampos->ItemIndex();
    if (index < 0 || index >= CmbCampos->Codigos().count())
        throw rtl::Error(QStringLiteral("Índice de lista fuera de límites (%1)").arg(index));
    const QString column = CmbCampos->Codigos()[index];
    // The current row's value serves only as a model of the type the text must be converted to.
    const QVariant like = CdsTmp->fieldByName(column)->value();
    QVariant value;
    try {
        value = rtl::varAsTypeOf(QVariant(text), like);
    } catch (const rtl::VariantCastError &) {
        // setText fires textChanged again, so this handler runs nested for the restored text
        // before the Abort below ends the outer call. In a numeric column "12x" thus goes back to
        // "12", and no search is made for "12x".
        edtBusqueda->setText(gStUltimaBusqueda);
        edtValor->clear();
        throw rtl::Abort();
    }
    // The partial key lets the beginning of a text match, so "gar" can stop at "Garza".
    CdsTmp->locate(column, value, data::loPartialKey | data::loCaseInsensitive);
}

// Copying the value into the search box is the whole search, since textChanged does the rest. The
// old text is saved first because no key was pressed in that box, and a value of the wrong type
// must have something to fall back to.
void TCaptura::SpeedButton1Click(QObject *)
{
    gStUltimaBusqueda = edtBusqueda->text();
    edtBusqueda->setText(edtValor->text());
}

void TCaptura::CmbCamposClick(QObject *)
{
    // The text was meant for the previous column and may not even convert to the new one's type.
    edtBusqueda->clear();
    edtValor->clear();
}

// Accepts the row under the cursor; on an empty grid it does nothing. If the accept handler
// throws, the lines after it are skipped and the dialog stays open, unlike with the accept button.
void TCaptura::DBGrid1DblClick(QObject *)
{
    if (CdsTmp->recordCount() < 1)
        return;
    BitBtnAceptarClick(BitBtnAceptar);
    setModalResult(mrCancel);
    // Still in time after the close request: exec() returns to AbrirCaptura, which reads the flag,
    // only once this handler has finished.
    gBoDobleClic = true;
}

// Takes variable i from the current row, adds it to FValores and writes it to destination i of the
// target dataset. It stops at the first faulty line, and pairs handled before that remain
// collected and written.
void TCaptura::BitBtnAceptarClick(QObject *)
{
    for (int i = 0; i < FVariables.count(); ++i) {
        const int n = i + 1;
        const QString v = rtl::upperCaseAscii(rtl::trim(FVariables[i]));
        if (v.isEmpty()) {
            ui::showMessage(QStringLiteral("[Error en VARIABLES][Linea (%1) vacia ]").arg(n), this);
            return;
        }
        FVariables[i] = v;

        // The name is checked here, with a message, only when there is a target dataset; otherwise
        // it goes straight to fieldByName.
        if (FDataSet) {
            bool found = false;
            for (int k = 0; k < CdsTmp->fieldCount() && !found; ++k)
                found = rtl::upperCaseAscii(rtl::trim(CdsTmp->field(k)->fieldName())) == v;
            if (!found) {
                ui::showMessage(
                    QStringLiteral("[Error en VARIABLES][no existe variable <%1> en Query ]")
                        .arg(v),
                    this);
                return;
            }
        }

        // Added before the destination is looked at, so the caller receives the value even if the
        // destination line is blank or the target is not being edited.
        FValores.add(CdsTmp->fieldByName(v)->asString());

        if (!FDataSet)
            continue;

        // A destination list shorter than the variables counts as a blank destination line.
        const QString d =
            i < FDestino.count() ? rtl::upperCaseAscii(rtl::trim(FDestino[i])) : QString();
        if (i < FDestino.count())
            FDestino[i] = d;
        if (d.isEmpty()) {
            ui::showMessage(QStringLiteral("[Error en DESTINO][Linea (%1) vacia ]").arg(n), this);
            return;
        }

        // The target is not switched into edit mode here: in any other state the values are
        // collected but not written.
        const data::DataSetState state = FDataSet->state();
        if (state != data::DataSetState::Edit && state != data::DataSetState::Insert)
            continue;

        // Repeated for each variable with the same row, so the result does not change. A button
        // without a LookUpField has its old text cleared; a column missing from the query is
        // reported, and the write below still goes ahead.
        if (gPFldActual) {
            const QString lookUp = gPFldActual->LookUpField;
            if (!lookUp.isEmpty()) {
                if (data::Field *lf = CdsTmp->findField(rtl::trim(lookUp))) {
                    gPFldActual->ValorLookUp = lf->asString();
                } else {
                    ui::messageDlg(
                        QStringLiteral(" Error de parametrización de componente [%1] campo "
                                       "LookUpField [%2] no encontrado en query de consulta ")
                            .arg(gPFldActual->Name(), lookUp),
                        ui::MessageKind::Error, ui::mbOK, this);
                }
            } else {
                gPFldActual->ValorLookUp.clear();
            }
        }

        data::Field *f = FDataSet->fieldByName(d);
        const int tag = f->tag();
        // While the value is being set the tag reads 1000 higher, 5 becoming 1005, so whatever
        // runs during the assignment can tell it from an ordinary one. Both the normal path and
        // the catch restore it.
        f->setTag(tag + 1000);
        try {
            f->setAsString(CdsTmp->fieldByName(v)->asString());
        } catch (...) {
            f->setTag(tag);
            throw;
        }
        f->setTag(tag);
    }
}

/*
 * Shows a company's structure as a tree, with a search box, a list of hits and a printable
 * listing. A call to cargar replaces m_estructura, which m_modelo reads through a pointer. The
 * hits that buscar stores are indexes into that same structure, so they hold only until the next
 * load. Choosing a hit moves the tree to it through irAHallazgo, and a double click or Enter on a
 * designation emits designacionElegida. The listing walks the structure and not the view, so
 * collapsed branches are printed too.
 */
#include "TFrmEstructura.h"

#include "EstructuraModelo.h"

#include <DNmAdesi/ListadoReporte.h>

#include <report/Report.h>
#include <ui/HandlerGuard.h>

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

TFrmEstructura::TFrmEstructura(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("FrmEstructura"));
    setWindowTitle(tr("Estructura de asignaciones"));
    resize(900, 620);

    m_buscar = new QLineEdit(this);
    m_buscar->setObjectName(QStringLiteral("edtBuscar"));
    m_buscar->setPlaceholderText(tr("Buscar por código o nombre"));
    m_buscar->setClearButtonEnabled(true);
    auto *expandir = new QPushButton(tr("Expandir todo"), this);
    expandir->setObjectName(QStringLiteral("btnExpandir"));
    auto *contraer = new QPushButton(tr("Contraer todo"), this);
    contraer->setObjectName(QStringLiteral("btnContraer"));
    auto *previa = new QPushButton(tr("Vista previa..."), this);
    previa->setObjectName(QStringLiteral("btnVistaPrevia"));
    auto *pdf = new QPushButton(tr("Exportar PDF..."), this);
    pdf->setObjectName(QStringLiteral("btnPdf"));

    m_arbol = new QTreeView(this);
    m_arbol->setObjectName(QStringLiteral("trvEstructura"));
    // Spares the view from measuring each row in a large tree; it requires that the rows really
    // have equal height.
    m_arbol->setUniformRowHeights(true);
    m_arbol->setAlternatingRowColors(true);
    m_arbol->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lista = new QListWidget(this);
    m_lista->setObjectName(QStringLiteral("lstHallazgos"));
    m_lista->setUniformItemSizes(true);
    m_resumen = new QLabel(this);
    m_resumen->setObjectName(QStringLiteral("lblResumen"));

    auto *barra = new QHBoxLayout;
    barra->addWidget(m_buscar, 1);
    barra->addWidget(expandir);
    barra->addWidget(contraer);
    barra->addWidget(previa);
    barra->addWidget(pdf);
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_arbol);
    split->addWidget(m_lista);
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(barra);
    layout->addWidget(split, 1);
    layout->addWidget(m_resumen);

    // The model keeps working on this one member; cargar changes the content and never the
    // address.
    m_modelo = new EstructuraModelo(&m_estructura, this);
    m_arbol->setModel(m_modelo);
    // Free width goes to the name column, not to the last one.
    m_arbol->header()->setStretchLastSection(false);
    m_arbol->header()->setSectionResizeMode(EstructuraModelo::ColNombre, QHeaderView::Stretch);

    connect(m_buscar, &QLineEdit::textChanged, this,
            [this](const QString &t) { ui::guard([&] { buscar(t); }, this); });
    connect(expandir, &QPushButton::clicked, m_arbol, &QTreeView::expandAll);
    connect(contraer, &QPushButton::clicked, m_arbol, &QTreeView::collapseAll);
    connect(previa, &QPushButton::clicked, this,
            [this] { ui::guard([&] { vistaPrevia(); }, this); });
    connect(pdf, &QPushButton::clicked, this, [this] {
        ui::guard(
            [&] {
                const QString path = QFileDialog::getSaveFileName(this, tr("Exportar a PDF"),
                                                                  QStringLiteral("Estructura.pdf"),
                                                                  tr("Documento PDF (*.pdf)"));
                if (!path.isEmpty())
                    exportarPdf(path);
            },
            this);
    });
    // Also signalled with -1 when the list loses its current row; irAHallazgo ignores that value.
    connect(m_lista, &QListWidget::currentRowChanged, this,
            [this](int fila) { ui::guard([&] { irAHallazgo(fila); }, this); });
    connect(m_arbol, &QTreeView::doubleClicked, this,
            [this](const QModelIndex &i) { ui::guard([&] { dobleClic(i); }, this); });
    // The casts give the braced list a single element type, which the loop needs to deduce it.
    for (QWidget *w : {static_cast<QWidget *>(m_buscar), static_cast<QWidget *>(m_arbol),
                       static_cast<QWidget *>(m_lista)})
        w->installEventFilter(this);
}

// The keyboard's way through the window: Down from the search to its hits (the tree while there
// are none), Enter on a hit to the tree, Enter on a designation as a double click.
bool TFrmEstructura::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses are handled here. Returning true consumes the key, so the widget's own
    // reaction to it does not follow.
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (watched == m_buscar && (key == Qt::Key_Down || key == Qt::Key_PageDown)) {
        if (m_lista->count() > 0) {
            // A hit already chosen is kept; row 0 is taken only when there is no current one.
            if (m_lista->currentRow() < 0)
                m_lista->setCurrentRow(0);
            m_lista->setFocus();
        } else {
            m_arbol->setFocus();
        }
        return true;
    }
    // The tree already stands on the hit, because the row change moved it there, so passing the
    // focus is enough.
    if (watched == m_lista && enter) {
        m_arbol->setFocus();
        return true;
    }
    // The key is consumed even on a node row, where dobleClic finds no assignment and emits
    // nothing.
    if (watched == m_arbol && enter && m_arbol->currentIndex().isValid()) {
        ui::guard([&] { dobleClic(m_arbol->currentIndex()); }, this);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

TFrmEstructura::~TFrmEstructura() = default;

// Loads into a local object first, so an exception while reading leaves the structure on screen
// and its hits untouched.
void TFrmEstructura::cargar(data::RemoteServer &server, int empresa)
{
    EstructuraAsignaciones nueva;
    nueva.cargar(server, empresa);
    // The swap runs inside reiniciar so that the model knows when its data changes; assigned
    // directly, the view would keep indexes into the old structure.
    m_modelo->reiniciar([&] { m_estructura = std::move(nueva); });
    m_empresa = empresa;
    setWindowTitle(tr("Estructura de asignaciones - empresa %1").arg(empresa));
    // These hits index the replaced structure. They go before the list is cleared, so a row change
    // signalled by that clearing finds no hit to visit.
    m_hallazgos.clear();
    m_lista->clear();
    int vacantes = 0;
    for (int i = 0; i < m_estructura.arbol().count(); ++i)
        vacantes += m_estructura.vacante(i);
    m_resumen->setText(tr("%1 nodos, %2 asignaciones, %3 nodos vacantes, %4 asignaciones fuera "
                          "del árbol")
                           .arg(m_estructura.arbol().count())
                           .arg(m_estructura.cantidadAsignaciones())
                           .arg(vacantes)
                           .arg(m_estructura.sinNodo().size()));
    // Opens just the roots, which shows their direct children and leaves the deeper levels as they
    // are.
    for (const int r : m_estructura.arbol().roots())
        m_arbol->expand(m_modelo->indiceDeNodo(r));
    // A text left in the box is searched again, since its earlier hits were discarded above.
    if (!m_buscar->text().isEmpty())
        buscar(m_buscar->text());
}

void TFrmEstructura::buscar(const QString &texto)
{
    m_hallazgos = m_estructura.buscar(texto);
    // Filling the list and setting its row would emit currentRowChanged and move the tree along
    // the way. The signals stay blocked until the method ends, which is why irAHallazgo is called
    // directly below.
    const QSignalBlocker block(m_lista);
    m_lista->clear();
    // Paths are built only for the hits to be shown. With 620 hits the list gets 500 paths and a
    // closing line that counts the other 120.
    const int visibles = std::min(int(m_hallazgos.size()), kMaxHallazgosVisibles);
    for (int i = 0; i < visibles; ++i)
        m_lista->addItem(m_estructura.camino(m_hallazgos[i]));
    if (m_hallazgos.size() > visibles)
        m_lista->addItem(tr("… y %1 más: escriba más letras").arg(m_hallazgos.size() - visibles));
    if (visibles > 0) {
        m_lista->setCurrentRow(0);
        irAHallazgo(0);
    }
}

void TFrmEstructura::irAHallazgo(int fila)
{
    // The upper limit also rejects the closing "… y N más" line: it stands at row 500, where
    // m_hallazgos does have an entry, but one that is not shown.
    if (fila < 0 || fila >= std::min(int(m_hallazgos.size()), kMaxHallazgosVisibles))
        return;
    // A hit with an assignment index of 0 or more is a designation; a negative one means the node
    // itself.
    const EstructuraAsignaciones::Hallazgo &h = m_hallazgos[fila];
    const QModelIndex index = h.asignacion >= 0 ? m_modelo->indiceDeAsignacion(h.asignacion)
                                                : m_modelo->indiceDeNodo(h.nodo);
    // Opens the ancestors from the parent upwards, so that the row is visible when it is selected.
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        m_arbol->expand(p);
    m_arbol->setCurrentIndex(index);
    m_arbol->scrollTo(index);
}

// Node rows give a negative index and are ignored; for a designation the signal carries its code,
// not its index in the structure.
void TFrmEstructura::dobleClic(const QModelIndex &index)
{
    const int a = m_modelo->asignacion(index);
    if (a >= 0)
        emit designacionElegida(m_estructura.asignacion(a).designacion);
}

std::unique_ptr<ListadoReporte> TFrmEstructura::listado() const
{
    auto out = std::make_unique<ListadoReporte>(
        tr("Estructura de asignaciones - empresa %1").arg(m_empresa),
        QList<ListadoReporte::Columna> {{tr("Nivel / designación"), 98, false},
                                        {tr("Nivel"), 14, true},
                                        {tr("Aquí"), 18, true},
                                        {tr("Aquí y debajo"), 28, true},
                                        {tr("Vacantes debajo"), 32, true}});
    const LevelTree &arbol = m_estructura.arbol();
    auto designacion = [this](int a) {
        const EstructuraAsignaciones::Asignacion &as = m_estructura.asignacion(a);
        return QStringLiteral("D %1  %2").arg(as.designacion).arg(as.nombre);
    };
    // Each node is followed directly by its designations, one step deeper: under a node at depth 2
    // they are printed at depth 3.
    for (const int i : m_estructura.orden()) {
        const LevelTree::Node &n = arbol.node(i);
        const EstructuraAsignaciones::Conteo &c = m_estructura.conteo(i);
        // A node without a code shows its name alone, with no leading space.
        QString nombre = n.code.isEmpty() ? n.name : n.code + QLatin1Char(' ') + n.name;
        if (m_estructura.vacante(i))
            nombre += tr("  (vacante)");
        out->agregarFila({nombre, QString::number(n.level), QString::number(c.aqui),
                          QString::number(c.conDebajo), QString::number(c.vacantesDebajo)},
                         m_estructura.profundidad(i));
        for (const int a : m_estructura.asignacionesDe(i))
            out->agregarFila({designacion(a)}, m_estructura.profundidad(i) + 1);
    }
    // Designations without a node in the tree form a closing block of their own, whose heading
    // carries their number in the "Aquí" column. The block is left out when there are none.
    if (!m_estructura.sinNodo().isEmpty()) {
        out->agregarFila({tr("Fuera del árbol activo"), QString(),
                          QString::number(m_estructura.sinNodo().size())});
        for (const int a : m_estructura.sinNodo())
            out->agregarFila({designacion(a)}, 1);
    }
    return out;
}

void TFrmEstructura::vistaPrevia()
{
    // Assigning a new listing frees the previous one, so a second preview ends the life of the
    // first one's report.
    m_listado = listado();
    m_listado->reporte().showPreparedReport(this);
}

void TFrmEstructura::exportarPdf(const QString &path)
{
    // The temporary listing lives until the end of this statement, which covers the export, and
    // m_listado with its preview stays untouched.
    listado()->reporte().exportToPdf(path);
}

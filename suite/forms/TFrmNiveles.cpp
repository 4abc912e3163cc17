#include "TFrmNiveles.h"

#include <suite/components/NivelArbol.h>
#include <suite/components/NivelArbolModel.h>
#include <suite/components/NivelBusquedaModel.h>

#include <ui/HandlerGuard.h>
#include <ui/MessageBox.h>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

TFrmNiveles::TFrmNiveles(const NivelArbol &arbol, QWidget *parent)
    : QDialog(parent)
    , m_arbol(arbol)
    , m_modelo(new NivelArbolModel(&arbol, this))
    , m_hits(new NivelBusquedaModel(&arbol, this))
{
    setObjectName(QStringLiteral("FrmNiveles"));
    setWindowTitle(tr("Niveles del Arbol"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(620, 480);

    auto *buscarLabel = new QLabel(tr("&Buscar:"), this);
    m_buscar = new QLineEdit(this);
    m_buscar->setObjectName(QStringLiteral("edtBuscar"));
    m_buscar->setPlaceholderText(tr("Código o nombre del nivel"));
    m_buscar->setClearButtonEnabled(true);
    buscarLabel->setBuddy(m_buscar);

    m_arbolView = new QTreeView(this);
    m_arbolView->setObjectName(QStringLiteral("TrvNiveles"));
    m_arbolView->setModel(m_modelo);
    m_arbolView->setUniformRowHeights(true); // keeps a large tree cheap to lay out
    m_arbolView->setAlternatingRowColors(true);
    m_arbolView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_arbolView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_arbolView->header()->setStretchLastSection(false);
    m_arbolView->header()->setSectionResizeMode(NivelArbolModel::ColNombre, QHeaderView::Stretch);
    m_arbolView->setColumnWidth(NivelArbolModel::ColCodigo, 150);
    m_arbolView->setColumnWidth(NivelArbolModel::ColNivel, 50);

    m_hitsView = new QListView(this);
    m_hitsView->setObjectName(QStringLiteral("LstResultados"));
    m_hitsView->setModel(m_hits);
    m_hitsView->setUniformItemSizes(true);
    m_hitsView->setVisible(false);

    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_hitsView);
    split->addWidget(m_arbolView);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 2);
    split->setChildrenCollapsible(false);

    m_camino = new QLabel(this);
    m_camino->setObjectName(QStringLiteral("LblCamino"));
    m_camino->setWordWrap(true);
    m_estado = new QLabel(this);
    m_estado->setObjectName(QStringLiteral("LblEstado"));

    m_aceptar = new QPushButton(tr("&Aceptar"), this);
    m_aceptar->setObjectName(QStringLiteral("BitBtnAceptar"));
    m_aceptar->setDefault(true);
    m_cancelar = new QPushButton(tr("&Cancelar"), this);
    m_cancelar->setObjectName(QStringLiteral("BitBtnCancelar"));

    auto *top = new QHBoxLayout;
    top->addWidget(buscarLabel);
    top->addWidget(m_buscar, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_estado, 1);
    bottom->addWidget(m_aceptar);
    bottom->addWidget(m_cancelar);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);
    layout->addWidget(m_camino);
    layout->addLayout(bottom);

    setTabOrder(m_buscar, m_hitsView);
    setTabOrder(m_hitsView, m_arbolView);
    setTabOrder(m_arbolView, m_aceptar);
    setTabOrder(m_aceptar, m_cancelar);

    m_buscar->installEventFilter(this);
    m_hitsView->installEventFilter(this);
    m_arbolView->installEventFilter(this);

    connect(m_buscar, &QLineEdit::textChanged, this,
            [this](const QString &text) { ui::guard([&] { buscar(text); }, this); });
    connect(m_hitsView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { ui::guard([&] { irAHit(current); }, this); });
    connect(m_hitsView, &QListView::doubleClicked, this, [this](const QModelIndex &hit) {
        ui::guard([&] { aceptarNodo(hit.data(NivelBusquedaModel::NodeIndexRole).toInt()); }, this);
    });
    connect(m_arbolView, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
        ui::guard([&] { aceptarNodo(m_modelo->nodeIndex(index)); }, this);
    });
    connect(m_arbolView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { ui::guard([&] { actualizarEstado(); }, this); });
    connect(m_aceptar, &QPushButton::clicked, this,
            [this] { ui::guard([&] { aceptarActual(); }, this); });
    connect(m_cancelar, &QPushButton::clicked, this, &QDialog::reject);

    if (!m_arbol.raices().isEmpty()) {
        m_arbolView->setCurrentIndex(m_modelo->index(0, 0));
        if (m_arbol.raices().size() == 1)
            m_arbolView->expand(m_modelo->index(0, 0));
    }
    actualizarEstado();
    m_buscar->setFocus();
}

TFrmNiveles::~TFrmNiveles() = default;

void TFrmNiveles::setSeleccionable(std::function<bool(int)> rule, const QString &motivo)
{
    m_modelo->setSeleccionable(std::move(rule));
    m_motivo = motivo;
}

bool TFrmNiveles::seleccionarNodo(int nodo)
{
    const int i = m_arbol.indexOf(nodo);
    if (i < 0)
        return false;
    const QModelIndex index = m_modelo->indexOfNode(i);
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        m_arbolView->expand(p);
    m_arbolView->setCurrentIndex(index);
    m_arbolView->scrollTo(index);
    return true;
}

void TFrmNiveles::buscar(const QString &text)
{
    QVector<int> hits = m_arbol.buscar(text);
    const bool searching = !text.trimmed().isEmpty();
    m_hitsView->setVisible(searching);
    m_hits->setHits(std::move(hits));
    if (!m_hits->hits().isEmpty())
        m_hitsView->setCurrentIndex(m_hits->index(0));
    actualizarEstado();
}

void TFrmNiveles::irAHit(const QModelIndex &hit)
{
    if (hit.isValid())
        seleccionarNodo(m_arbol.nodo(hit.data(NivelBusquedaModel::NodeIndexRole).toInt()).nodo);
}

void TFrmNiveles::aceptarNodo(int nodeIndex)
{
    if (nodeIndex < 0)
        return;
    if (!m_modelo->seleccionable(nodeIndex)) {
        ui::showMessage(m_motivo, this);
        return;
    }
    m_elegido = nodeIndex;
    accept();
}

void TFrmNiveles::aceptarActual()
{
    const int i = m_modelo->nodeIndex(m_arbolView->currentIndex());
    if (i < 0) {
        ui::showMessage(tr("Seleccione un nivel del árbol."), this);
        return;
    }
    aceptarNodo(i);
}

void TFrmNiveles::actualizarEstado()
{
    const int i = m_modelo->nodeIndex(m_arbolView->currentIndex());
    m_camino->setText(i < 0 ? QString() : m_arbol.textoCamino(i));
    QString estado = tr("%n nodo(s)", nullptr, m_arbol.count());
    if (m_hitsView->isVisibleTo(this))
        estado += tr(" · %n encontrado(s)", nullptr, int(m_hits->hits().size()));
    m_estado->setText(estado);
}

bool TFrmNiveles::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (watched == m_buscar) {
        if ((key->key() == Qt::Key_Down || key->key() == Qt::Key_PageDown)
            && m_hitsView->isVisible() && m_hits->rowCount() > 0) {
            m_hitsView->setFocus();
            return true;
        }
        if (enter && m_hitsView->isVisible()) {
            // Enter on a search with hits takes the hit that is current in the list.
            const QModelIndex hit = m_hitsView->currentIndex();
            if (hit.isValid()) {
                ui::guard([&] { aceptarNodo(hit.data(NivelBusquedaModel::NodeIndexRole).toInt()); },
                          this);
                return true;
            }
        }
    } else if (watched == m_hitsView) {
        if (enter) {
            const QModelIndex hit = m_hitsView->currentIndex();
            ui::guard([&] { aceptarNodo(hit.data(NivelBusquedaModel::NodeIndexRole).toInt()); },
                      this);
            return true;
        }
        if (key->key() == Qt::Key_Up && m_hitsView->currentIndex().row() <= 0) {
            m_buscar->setFocus();
            return true;
        }
    } else if (watched == m_arbolView && enter) {
        ui::guard([&] { aceptarActual(); }, this);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

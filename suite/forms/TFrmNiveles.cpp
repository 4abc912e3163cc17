/*
 * Lets the user pick one node of a level tree, by browsing it or by searching. The tree view's
 * current index is the working selection: a hit that becomes current moves it through goToHit and
 * selectNode, and the path label and the accept button read it. Double clicks, Enter and the
 * button end in acceptNode, which applies the selectability rule before it stores the choice and
 * closes. Two kinds of int are in use: a node's index in the tree and its own node number, which
 * indexOf turns into an index.
 */
#include "TFrmNiveles.h"

#include <suite/components/LevelSearchModel.h>
#include <suite/components/LevelTree.h>
#include <suite/components/LevelTreeModel.h>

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

// Both models are given the address of the caller's tree, so that tree should outlive the dialog.
TFrmNiveles::TFrmNiveles(const LevelTree &tree, QWidget *parent)
    : QDialog(parent)
    , m_tree(tree)
    , m_model(new LevelTreeModel(&tree, this))
    , m_hits(new LevelSearchModel(&tree, this))
{
    setObjectName(QStringLiteral("FrmNiveles"));
    setWindowTitle(tr("Niveles del Arbol"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(620, 480);

    auto *searchLabel = new QLabel(tr("&Buscar:"), this);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("edtBuscar"));
    m_search->setPlaceholderText(tr("Código o nombre del nivel"));
    m_search->setClearButtonEnabled(true);
    searchLabel->setBuddy(m_search);

    m_treeView = new QTreeView(this);
    m_treeView->setObjectName(QStringLiteral("TrvNiveles"));
    m_treeView->setModel(m_model);
    m_treeView->setUniformRowHeights(true); // keeps a large tree cheap to lay out
    m_treeView->setAlternatingRowColors(true);
    m_treeView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_treeView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The name column takes the spare width, so the last section must not stretch as well.
    m_treeView->header()->setStretchLastSection(false);
    m_treeView->header()->setSectionResizeMode(LevelTreeModel::ColName, QHeaderView::Stretch);
    m_treeView->setColumnWidth(LevelTreeModel::ColCode, 150);
    m_treeView->setColumnWidth(LevelTreeModel::ColLevel, 50);

    m_hitsView = new QListView(this);
    m_hitsView->setObjectName(QStringLiteral("LstResultados"));
    m_hitsView->setModel(m_hits);
    m_hitsView->setUniformItemSizes(true);
    m_hitsView->setVisible(false);

    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_hitsView);
    split->addWidget(m_treeView);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 2);
    split->setChildrenCollapsible(false);

    m_path = new QLabel(this);
    m_path->setObjectName(QStringLiteral("LblCamino"));
    m_path->setWordWrap(true);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("LblEstado"));

    m_accept = new QPushButton(tr("&Aceptar"), this);
    m_accept->setObjectName(QStringLiteral("BitBtnAceptar"));
    m_accept->setDefault(true);
    m_cancel = new QPushButton(tr("&Cancelar"), this);
    m_cancel->setObjectName(QStringLiteral("BitBtnCancelar"));

    auto *top = new QHBoxLayout;
    top->addWidget(searchLabel);
    top->addWidget(m_search, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_status, 1);
    bottom->addWidget(m_accept);
    bottom->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);
    layout->addWidget(m_path);
    layout->addLayout(bottom);

    setTabOrder(m_search, m_hitsView);
    setTabOrder(m_hitsView, m_treeView);
    setTabOrder(m_treeView, m_accept);
    setTabOrder(m_accept, m_cancel);

    m_search->installEventFilter(this);
    m_hitsView->installEventFilter(this);
    m_treeView->installEventFilter(this);

    connect(m_search, &QLineEdit::textChanged, this,
            [this](const QString &text) { ui::guard([&] { search(text); }, this); });
    // A view's selection model comes with its model, so this connection has to follow setModel;
    // made earlier, it would listen to an object the view no longer uses.
    connect(m_hitsView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { ui::guard([&] { goToHit(current); }, this); });
    connect(m_hitsView, &QListView::doubleClicked, this, [this](const QModelIndex &hit) {
        ui::guard([&] { acceptNode(hit.data(LevelSearchModel::NodeIndexRole).toInt()); }, this);
    });
    connect(m_treeView, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
        ui::guard([&] { acceptNode(m_model->nodeIndex(index)); }, this);
    });
    connect(m_treeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { ui::guard([&] { updateStatus(); }, this); });
    connect(m_accept, &QPushButton::clicked, this,
            [this] { ui::guard([&] { acceptCurrent(); }, this); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    // With an empty tree there is no current index, and accepting then asks for a selection.
    if (!m_tree.roots().isEmpty()) {
        m_treeView->setCurrentIndex(m_model->index(0, 0));
        if (m_tree.roots().size() == 1)
            m_treeView->expand(m_model->index(0, 0));
    }
    // Selecting the first root has already run this through currentChanged, but an empty tree
    // selects nothing and still needs its count shown.
    updateStatus();
    m_search->setFocus();
}

TFrmNiveles::~TFrmNiveles() = default;

void TFrmNiveles::setSelectable(std::function<bool(int)> rule, const QString &reason)
{
    // The model keeps the rule and acceptNode asks it; the reason is the text shown on a refusal.
    // A choice already stored is not tested again.
    m_model->setSelectable(std::move(rule));
    m_reason = reason;
}

bool TFrmNiveles::selectNode(int node)
{
    // Takes a node number, not an index. An unknown number leaves the selection as it was and
    // returns false.
    const int i = m_tree.indexOf(node);
    if (i < 0)
        return false;
    const QModelIndex index = m_model->indexOfNode(i);
    // Opens the ancestors from the parent upwards, not the node itself: for C under B under A, it
    // expands B and then A. The loop ends at the invalid parent of a root.
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        m_treeView->expand(p);
    m_treeView->setCurrentIndex(index);
    m_treeView->scrollTo(index);
    return true;
}

void TFrmNiveles::search(const QString &text)
{
    QVector<int> hits = m_tree.search(text);
    const bool searching = !text.trimmed().isEmpty();
    // Set before updateStatus, which adds the number of hits only while this list is shown. Text
    // made only of blanks hides it.
    m_hitsView->setVisible(searching);
    m_hits->setHits(std::move(hits));
    // Asks the model because hits has been moved from. Making the first hit current leads to
    // goToHit, so the tree follows the search as the user types.
    if (!m_hits->hits().isEmpty())
        m_hitsView->setCurrentIndex(m_hits->index(0));
    // The number of hits can change while the tree's selection does not, so the signal alone would
    // not refresh it.
    updateStatus();
}

void TFrmNiveles::goToHit(const QModelIndex &hit)
{
    // The hit carries an index while selectNode wants a node number, hence the lookup through the
    // tree.
    if (hit.isValid())
        selectNode(m_tree.node(hit.data(LevelSearchModel::NodeIndexRole).toInt()).node);
}

void TFrmNiveles::acceptNode(int nodeIndex)
{
    if (nodeIndex < 0)
        return;
    // A refused node leaves the dialog open and m_chosen untouched, so the user can pick another.
    if (!m_model->selectable(nodeIndex)) {
        ui::showMessage(m_reason, this);
        return;
    }
    // Stored before accept(), whose signals may already lead a listener to read the choice.
    m_chosen = nodeIndex;
    accept();
}

void TFrmNiveles::acceptCurrent()
{
    const int i = m_model->nodeIndex(m_treeView->currentIndex());
    if (i < 0) {
        ui::showMessage(tr("Seleccione un nivel del árbol."), this);
        return;
    }
    acceptNode(i);
}

void TFrmNiveles::updateStatus()
{
    const int i = m_model->nodeIndex(m_treeView->currentIndex());
    m_path->setText(i < 0 ? QString() : m_tree.pathText(i));
    QString status = tr("%n nodo(s)", nullptr, m_tree.count());
    // isVisibleTo, unlike isVisible, does not depend on the dialog being on screen, so the count
    // is also right for a search made before it is shown.
    if (m_hitsView->isVisibleTo(this))
        status += tr(" · %n encontrado(s)", nullptr, int(m_hits->hits().size()));
    m_status->setText(status);
}

bool TFrmNiveles::eventFilter(QObject *watched, QEvent *event)
{
    // Watches the search box, the hit list and the tree. Returning true consumes the key;
    // otherwise Enter could go on to the dialog's default button and accept a second time.
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (watched == m_search) {
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_PageDown) {
            // Down the hits of the search, or the tree itself while there are none.
            if (m_hitsView->isVisible() && m_hits->rowCount() > 0)
                m_hitsView->setFocus();
            else
                m_treeView->setFocus();
            return true;
        }
        if (enter && m_hitsView->isVisible()) {
            // Enter on a search with hits takes the hit that is current in the list.
            const QModelIndex hit = m_hitsView->currentIndex();
            // Without a current hit the key passes on, and the default button then accepts the
            // tree's current node.
            if (hit.isValid()) {
                ui::guard([&] { acceptNode(hit.data(LevelSearchModel::NodeIndexRole).toInt()); },
                          this);
                return true;
            }
        }
    } else if (watched == m_hitsView) {
        if (enter) {
            const QModelIndex hit = m_hitsView->currentIndex();
            ui::guard([&] { acceptNode(hit.data(LevelSearchModel::NodeIndexRole).toInt()); }, this);
            return true;
        }
        // Row 0 is the first hit and -1 means no current one; in both cases Up returns to the
        // search box, while from row 1 on it moves within the list.
        if (key->key() == Qt::Key_Up && m_hitsView->currentIndex().row() <= 0) {
            m_search->setFocus();
            return true;
        }
    } else if (watched == m_treeView && enter) {
        // Goes through acceptCurrent, so Enter here behaves as the accept button does, including
        // its message when nothing is selected.
        ui::guard([&] { acceptCurrent(); }, this);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

/*
 * Lets Qt views walk a NivelArbol already linked by enlazar(), which fills the fila, padre and
 * hijos values read here. index() goes down through hijos, parent() goes back up through padre,
 * and both keep the node's position in internalId, so data() reaches its node directly. The model
 * holds a bare pointer and announces no changes: the tree has to outlive it and must not be
 * reloaded while a view is attached.
 */
#include "NivelArbolModel.h"

#include <suite/components/NivelArbol.h>

#include <QApplication>
#include <QPalette>

// internalId is the node's index plus one, so that 0 stays free for the invisible top.
NivelArbolModel::NivelArbolModel(const NivelArbol *arbol, QObject *parent)
    : QAbstractItemModel(parent)
    , m_arbol(arbol)
{
}

QModelIndex NivelArbolModel::indexOfNode(int nodeIndex, int column) const
{
    if (nodeIndex < 0 || nodeIndex >= m_arbol->count())
        return {};
    // fila counts among siblings, not in the whole tree: node 7, the third child of its parent,
    // gets row 2 and id 8.
    return createIndex(m_arbol->nodo(nodeIndex).fila, column, quintptr(nodeIndex) + 1);
}

int NivelArbolModel::nodeIndex(const QModelIndex &index) const
{
    return index.isValid() ? int(index.internalId()) - 1 : -1;
}

QModelIndex NivelArbolModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return {};
    // An invalid parent stands for the invisible top, whose children are raices(). Both choices
    // refer to the tree's own vectors, so no list is copied.
    const QVector<int> &children =
        parent.isValid() ? m_arbol->nodo(nodeIndex(parent)).hijos : m_arbol->raices();
    if (row >= children.size())
        return {};
    return createIndex(row, column, quintptr(children[row]) + 1);
}

QModelIndex NivelArbolModel::parent(const QModelIndex &child) const
{
    const int i = nodeIndex(child);
    if (i < 0)
        return {};
    return indexOfNode(m_arbol->nodo(i).padre);
}

int NivelArbolModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_arbol->raices().size());
    // By Qt's convention children hang from column 0, and parent() answers with column 0 too;
    // giving them to other columns would break that match.
    if (parent.column() != 0)
        return 0;
    return int(m_arbol->nodo(nodeIndex(parent)).hijos.size());
}

int NivelArbolModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

bool NivelArbolModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant NivelArbolModel::data(const QModelIndex &index, int role) const
{
    const int i = nodeIndex(index);
    if (i < 0)
        return {};
    const NivelArbol::Nodo &node = m_arbol->nodo(i);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        if (role == Qt::ToolTipRole)
            return m_arbol->textoCamino(i);
        switch (index.column()) {
        case ColCodigo:
            return node.codigo;
        case ColNombre:
            return node.nombre;
        case ColNivel:
            return node.nivel;
        }
        return {};
    case Qt::ForegroundRole:
        if (!seleccionable(i))
            return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == ColNivel)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case NodoRole:
        // This is the RMT_ANIV value of the row, not the position in the tree that nodeIndex()
        // returns.
        return node.nodo;
    }
    return {};
}

QVariant NivelArbolModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColCodigo:
        return tr("Código");
    case ColNombre:
        return tr("Nombre");
    case ColNivel:
        return tr("Nivel");
    }
    return {};
}

Qt::ItemFlags NivelArbolModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void NivelArbolModel::setSeleccionable(std::function<bool(int)> rule)
{
    m_seleccionable = std::move(rule);
}

bool NivelArbolModel::seleccionable(int nodeIndex) const
{
    return !m_seleccionable || m_seleccionable(nodeIndex);
}

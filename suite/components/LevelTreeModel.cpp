/*
 * Presents a LevelTree to Qt item views without copying it: a view asks for rows and the answers
 * come straight from the tree's nodes. An index carries its node in internalId, and nodeIndex()
 * and indexOfNode() translate between the two. The tree is not owned and no change signals are
 * sent, so it must be filled before a view uses the model and stay alive and unchanged while it
 * does.
 */
#include "LevelTreeModel.h"

#include <suite/components/LevelTree.h>

#include <QApplication>
#include <QPalette>

// internalId is the node's index plus one, so that 0 stays free for the invisible top.
LevelTreeModel::LevelTreeModel(const LevelTree *tree, QObject *parent)
    : QAbstractItemModel(parent)
    , m_tree(tree)
{
}

QModelIndex LevelTreeModel::indexOfNode(int nodeIndex, int column) const
{
    // Node 4 in row 2 becomes row 2 with id 5. An index out of range gives the invalid index,
    // which is how parent() answers for a node without a parent in range.
    if (nodeIndex < 0 || nodeIndex >= m_tree->count())
        return {};
    return createIndex(m_tree->node(nodeIndex).row, column, quintptr(nodeIndex) + 1);
}

int LevelTreeModel::nodeIndex(const QModelIndex &index) const
{
    return index.isValid() ? int(index.internalId()) - 1 : -1;
}

QModelIndex LevelTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return {};
    const QVector<int> &children =
        parent.isValid() ? m_tree->node(nodeIndex(parent)).children : m_tree->roots();
    if (row >= children.size())
        return {};
    return createIndex(row, column, quintptr(children[row]) + 1);
}

QModelIndex LevelTreeModel::parent(const QModelIndex &child) const
{
    const int i = nodeIndex(child);
    if (i < 0)
        return {};
    // The parent is given in column 0 whichever column the child is in, because rowCount() grants
    // children to column 0 alone.
    return indexOfNode(m_tree->node(i).parent);
}

int LevelTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_tree->roots().size());
    if (parent.column() != 0)
        return 0;
    return int(m_tree->node(nodeIndex(parent)).children.size());
}

int LevelTreeModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

bool LevelTreeModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant LevelTreeModel::data(const QModelIndex &index, int role) const
{
    const int i = nodeIndex(index);
    if (i < 0)
        return {};
    const LevelTree::Node &node = m_tree->node(i);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // Settled before the column is looked at, so the path shows over whichever cell the
        // pointer rests on.
        if (role == Qt::ToolTipRole)
            return m_tree->pathText(i);
        switch (index.column()) {
        case ColCode:
            return node.code;
        case ColName:
            return node.name;
        case ColLevel:
            return node.level;
        }
        return {};
    case Qt::ForegroundRole:
        if (!selectable(i))
            return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == ColLevel)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case NodeRole:
        return node.node;
    }
    return {};
}

QVariant LevelTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColCode:
        return tr("Código");
    case ColName:
        return tr("Nombre");
    case ColLevel:
        return tr("Nivel");
    }
    return {};
}

Qt::ItemFlags LevelTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // The selection rule changes the colour only: a greyed node stays enabled and selectable here,
    // so refusing it rests on the caller asking selectable().
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void LevelTreeModel::setSelectable(std::function<bool(int)> rule)
{
    m_selectable = std::move(rule);
}

bool LevelTreeModel::selectable(int nodeIndex) const
{
    // Calling an empty std::function throws, so a missing rule is tested first and lets the node
    // through.
    return !m_selectable || m_selectable(nodeIndex);
}

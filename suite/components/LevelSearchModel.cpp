/*
 * Presents search hits, kept as indexes into the tree's nodes, as a flat list whose texts are
 * built on request. The indexes mean something only for the tree as it was searched, so new hits
 * must be set after it is reloaded.
 */
#include "LevelSearchModel.h"

#include <suite/components/LevelTree.h>

LevelSearchModel::LevelSearchModel(const LevelTree *tree, QObject *parent)
    : QAbstractListModel(parent)
    , m_tree(tree)
{
}

void LevelSearchModel::setHits(QVector<int> hits)
{
    beginResetModel();
    m_hits = std::move(hits);
    endResetModel();
}

int LevelSearchModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_hits.size());
}

QVariant LevelSearchModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_hits.size())
        return {};
    const int node = m_hits[index.row()];
    switch (role) {
    case Qt::DisplayRole: {
        // The node first, then where it hangs; made only for the rows the list shows.
        const LevelTree::Node &n = m_tree->node(node);
        QString text = n.code.isEmpty() ? n.name : n.code + QLatin1Char(' ') + n.name;
        // The path starts at the parent so the node's own name is not repeated; a top node, with
        // parent -1, gets no suffix.
        if (n.parent >= 0)
            text += QStringLiteral("   —   ") + m_tree->pathText(n.parent);
        return text;
    }
    case Qt::ToolTipRole:
        return m_tree->pathText(node);
    case NodeIndexRole:
        return node;
    }
    return {};
}

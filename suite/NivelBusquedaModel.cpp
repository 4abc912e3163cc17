/*
 * Holds search hits as node indexes and asks the tree for a node's path text only when a view
 * requests that row, so the tree must stay alive while the model is used.
 */
#include "NivelBusquedaModel.h"

#include "NivelArbol.h"

NivelBusquedaModel::NivelBusquedaModel(const NivelArbol *arbol, QObject *parent)
    : QAbstractListModel(parent)
    , m_arbol(arbol)
{
}

void NivelBusquedaModel::setHits(QVector<int> hits)
{
    beginResetModel();
    m_hits = std::move(hits);
    endResetModel();
}

int NivelBusquedaModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_hits.size());
}

QVariant NivelBusquedaModel::data(const QModelIndex &index, int role) const
{
    // A stale row beyond the current hits gives an empty value.
    if (!index.isValid() || index.row() >= m_hits.size())
        return {};
    const int node = m_hits[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // Paths are made only for the rows the list shows.
        return m_arbol->textoCamino(node);
    case NodeIndexRole:
        return node;
    }
    return {};
}

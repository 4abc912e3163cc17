/*
 * Lists search hits as flat rows, each hit being a node position as NivelArbol::buscar() returns
 * it; setHits() replaces the whole list, and the texts are built from the tree on request.
 */
#include "NivelBusquedaModel.h"

#include <suite/components/NivelArbol.h>

NivelBusquedaModel::NivelBusquedaModel(const NivelArbol *arbol, QObject *parent)
    : QAbstractListModel(parent)
    , m_arbol(arbol)
{
}

void NivelBusquedaModel::setHits(QVector<int> hits)
{
    beginResetModel();
    // Positions belong to the tree as it is loaded now, so a reload calls for new hits.
    m_hits = std::move(hits);
    endResetModel();
}

int NivelBusquedaModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_hits.size());
}

QVariant NivelBusquedaModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_hits.size())
        return {};
    const int node = m_hits[index.row()];
    switch (role) {
    case Qt::DisplayRole: {
        // The node first, then where it hangs; made only for the rows the list shows.
        const NivelArbol::Nodo &n = m_arbol->nodo(node);
        QString text = n.codigo.isEmpty() ? n.nombre : n.codigo + QLatin1Char(' ') + n.nombre;
        // padre is -1 for a top node, which has no path to add.
        if (n.padre >= 0)
            text += QStringLiteral("   —   ") + m_arbol->textoCamino(n.padre);
        return text;
    }
    case Qt::ToolTipRole:
        return m_arbol->textoCamino(node);
    case NodeIndexRole:
        return node;
    }
    return {};
}

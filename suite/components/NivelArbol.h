#pragma once

#include <QHash>
#include <QString>
#include <QVector>

namespace data {
class ClientDataSet;
}

// The nodes of one organisational tree, held in memory as the tree picker shows them. Built from
// the rows of one statement (node, parent, level number, level code and name), so that opening a
// tree of tens of thousands of nodes costs one server call and one pass over the rows.
class NivelArbol
{
public:
    struct Nodo
    {
        int nodo = 0;       // RMT_ANIV
        int padre = -1;     // index of the parent node, -1 at the top
        int fila = 0;       // position among the parent's children
        int nivel = 0;      // NUM_NIVE
        QString codigo;     // COD_NIVE
        QString nombre;     // NOM_NIVE
        QString plegado;    // code and name by the search rule, made once
        QVector<int> hijos; // indexes of the children, in the order the server sent them
    };

    void clear();
    // Reads the open dataset's rows. Columns RMT_ANIV, RMT_ANTE, NUM_NIVE, COD_NIVE, NOM_NIVE.
    void cargar(data::ClientDataSet &rows);
    // The same from plain values, in the order of the rows.
    void agregar(int nodo, int padre, int nivel, const QString &codigo, const QString &nombre);
    // Links the nodes added so far: a parent that is empty, 0 or unknown puts the node at the top;
    // links that form a loop are cut where the loop is first found, so every node is reachable.
    void enlazar();

    int count() const { return int(m_nodos.size()); }
    const Nodo &nodo(int index) const { return m_nodos[index]; }
    const QVector<int> &raices() const { return m_raices; }
    // Index of the node with this RMT_ANIV, or -1.
    int indexOf(int nodo) const;
    // The node's ancestors from the top down, the node itself last.
    QVector<int> camino(int index) const;
    // "código nombre" of each node on the path, joined by " › ".
    QString textoCamino(int index) const;
    // Nodes whose code or name contains text (case and accents ignored), in tree order.
    QVector<int> buscar(const QString &text) const;

private:
    QVector<Nodo> m_nodos;
    QVector<int> m_padres; // RMT_ANTE as read, until enlazar()
    QVector<int> m_raices;
    QVector<int> m_ordenArbol; // indexes in depth-first order, for searches
    QHash<int, int> m_porNodo;
};

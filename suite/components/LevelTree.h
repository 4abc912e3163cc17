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
class LevelTree
{
public:
    struct Node
    {
        int node = 0;          // RMT_ANIV
        int parent = -1;       // index of the parent node, -1 at the top
        int row = 0;           // position among the parent's children
        int level = 0;         // NUM_NIVE
        QString code;          // COD_NIVE
        QString name;          // NOM_NIVE
        QString folded;        // code and name by the search rule, made once
        QVector<int> children; // indexes of the children, in the order the server sent them
    };

    void clear();
    // Reads the open dataset's rows. Columns RMT_ANIV, RMT_ANTE, NUM_NIVE, COD_NIVE, NOM_NIVE.
    void load(data::ClientDataSet &rows);
    // The same from plain values, in the order of the rows.
    void add(int node, int parent, int level, const QString &code, const QString &name);
    // Links the nodes added so far: a parent that is empty, 0 or unknown puts the node at the top;
    // links that form a loop are cut where the loop is first found, so every node is reachable.
    void link();

    int count() const { return int(m_nodes.size()); }
    const Node &node(int index) const { return m_nodes[index]; }
    const QVector<int> &roots() const { return m_roots; }
    // Index of the node with this RMT_ANIV, or -1.
    int indexOf(int node) const;
    // The node's ancestors from the top down, the node itself last.
    QVector<int> path(int index) const;
    // "code name" of each node on the path, joined by " › ".
    QString pathText(int index) const;
    // Nodes whose code or name contains text (case and accents ignored), in tree order.
    QVector<int> search(const QString &text) const;

private:
    QVector<Node> m_nodes;
    QVector<int> m_parents; // RMT_ANTE as read, until link()
    QVector<int> m_roots;
    QVector<int> m_treeOrder; // indexes in depth-first order, for searches
    QHash<int, int> m_byNode;
};

#include "LevelTree.h"

#include <data/ClientDataSet.h>
#include <rtl/Strings.h>
#include <rtl/Variants.h>

void LevelTree::clear()
{
    m_nodes.clear();
    m_parents.clear();
    m_roots.clear();
    m_treeOrder.clear();
    m_byNode.clear();
}

void LevelTree::add(int node, int parent, int level, const QString &code, const QString &name)
{
    // The first row of a node wins, as a search of the rows would find it.
    if (m_byNode.contains(node))
        return;
    Node n;
    n.node = node;
    n.level = level;
    n.code = code;
    n.name = name;
    // A line break cannot be typed into the search box, so no needle spans code and name.
    n.folded = rtl::foldForSearch(code + QLatin1Char('\n') + name);
    m_byNode.insert(node, int(m_nodes.size()));
    m_nodes.append(std::move(n));
    m_parents.append(parent);
}

void LevelTree::load(data::ClientDataSet &rows)
{
    clear();
    const int cNode = rows.fieldByName(QStringLiteral("RMT_ANIV"))->index();
    const int cParent = rows.fieldByName(QStringLiteral("RMT_ANTE"))->index();
    const int cLevel = rows.fieldByName(QStringLiteral("NUM_NIVE"))->index();
    const int cCode = rows.fieldByName(QStringLiteral("COD_NIVE"))->index();
    const int cName = rows.fieldByName(QStringLiteral("NOM_NIVE"))->index();
    const int n = rows.recordCount();
    m_nodes.reserve(n);
    m_parents.reserve(n);
    m_byNode.reserve(n);
    for (int r = 0; r < n; ++r) {
        const QVariant parent = rows.rowValue(r, cParent);
        const QVariant level = rows.rowValue(r, cLevel);
        add(rtl::varToInt(rows.rowValue(r, cNode)),
            rtl::varIsNull(parent) ? 0 : rtl::varToInt(parent),
            rtl::varIsNull(level) ? 0 : rtl::varToInt(level),
            rtl::varToString(rows.rowValue(r, cCode)).trimmed(),
            rtl::varToString(rows.rowValue(r, cName)).trimmed());
    }
    link();
}

void LevelTree::link()
{
    const int n = int(m_nodes.size());
    m_roots.clear();
    for (Node &node : m_nodes) {
        node.children.clear();
        node.parent = -1;
    }
    for (int i = 0; i < n; ++i) {
        const int p = m_parents[i] == 0 ? -1 : indexOf(m_parents[i]);
        if (p < 0 || p == i) {
            m_roots.append(i);
        } else {
            m_nodes[i].parent = p;
            m_nodes[p].children.append(i);
        }
    }

    // Depth-first from the top nodes; whatever stays unreached hangs in a loop of parent links.
    // The first such node is cut from its parent and becomes a top node, which breaks its loop.
    QVector<char> seen(n, 0);
    m_treeOrder.clear();
    m_treeOrder.reserve(n);
    QVector<int> stack;
    auto walk = [&](int root) {
        stack.append(root);
        while (!stack.isEmpty()) {
            const int i = stack.takeLast();
            if (seen[i])
                continue;
            seen[i] = 1;
            m_treeOrder.append(i);
            const QVector<int> &children = m_nodes[i].children;
            for (int k = int(children.size()) - 1; k >= 0; --k)
                stack.append(children[k]);
        }
    };
    for (int r : std::as_const(m_roots))
        walk(r);
    QVector<int> mark(n, -1);
    for (int i = 0; i < n; ++i) {
        if (seen[i])
            continue;
        // Walk up to the first node seen twice: that node sits on the loop; cutting it there keeps
        // every other parent link as the rows give it.
        int j = i;
        while (mark[j] != i) {
            mark[j] = i;
            j = m_nodes[j].parent;
        }
        Node &node = m_nodes[j];
        m_nodes[node.parent].children.removeOne(j);
        node.parent = -1;
        m_roots.append(j);
        walk(j);
    }
    for (int r = 0; r < m_roots.size(); ++r)
        m_nodes[m_roots[r]].row = r;
    for (Node &node : m_nodes)
        for (int k = 0; k < node.children.size(); ++k)
            m_nodes[node.children[k]].row = k;
}

int LevelTree::indexOf(int node) const
{
    return m_byNode.value(node, -1);
}

QVector<int> LevelTree::path(int index) const
{
    QVector<int> path;
    for (int i = index; i >= 0; i = m_nodes[i].parent)
        path.prepend(i);
    return path;
}

QString LevelTree::pathText(int index) const
{
    QStringList parts;
    for (int i : path(index)) {
        const Node &node = m_nodes[i];
        parts.append(node.code.isEmpty() ? node.name : node.code + QLatin1Char(' ') + node.name);
    }
    return parts.join(QStringLiteral(" › "));
}

QVector<int> LevelTree::search(const QString &text) const
{
    QVector<int> hits;
    const QString needle = rtl::foldForSearch(text.trimmed());
    if (needle.isEmpty())
        return hits;
    for (int i : m_treeOrder)
        if (m_nodes[i].folded.contains(needle))
            hits.append(i);
    return hits;
}

#include "NivelArbol.h"

#include <data/ClientDataSet.h>
#include <rtl/Strings.h>
#include <rtl/Variants.h>

void NivelArbol::clear()
{
    m_nodos.clear();
    m_padres.clear();
    m_raices.clear();
    m_ordenArbol.clear();
    m_porNodo.clear();
}

void NivelArbol::agregar(int nodo, int padre, int nivel, const QString &codigo,
                         const QString &nombre)
{
    // The first row of a node wins, as a search of the rows would find it.
    if (m_porNodo.contains(nodo))
        return;
    Nodo n;
    n.nodo = nodo;
    n.nivel = nivel;
    n.codigo = codigo;
    n.nombre = nombre;
    // A line break cannot be typed into the search box, so no needle spans code and name.
    n.plegado = rtl::foldForSearch(codigo + QLatin1Char('\n') + nombre);
    m_porNodo.insert(nodo, int(m_nodos.size()));
    m_nodos.append(std::move(n));
    m_padres.append(padre);
}

void NivelArbol::cargar(data::ClientDataSet &rows)
{
    clear();
    const int cNodo = rows.fieldByName(QStringLiteral("RMT_ANIV"))->index();
    const int cPadre = rows.fieldByName(QStringLiteral("RMT_ANTE"))->index();
    const int cNivel = rows.fieldByName(QStringLiteral("NUM_NIVE"))->index();
    const int cCodigo = rows.fieldByName(QStringLiteral("COD_NIVE"))->index();
    const int cNombre = rows.fieldByName(QStringLiteral("NOM_NIVE"))->index();
    const int n = rows.recordCount();
    m_nodos.reserve(n);
    m_padres.reserve(n);
    m_porNodo.reserve(n);
    for (int r = 0; r < n; ++r) {
        const QVariant padre = rows.rowValue(r, cPadre);
        const QVariant nivel = rows.rowValue(r, cNivel);
        agregar(rtl::varToInt(rows.rowValue(r, cNodo)),
                rtl::varIsNull(padre) ? 0 : rtl::varToInt(padre),
                rtl::varIsNull(nivel) ? 0 : rtl::varToInt(nivel),
                rtl::varToString(rows.rowValue(r, cCodigo)).trimmed(),
                rtl::varToString(rows.rowValue(r, cNombre)).trimmed());
    }
    enlazar();
}

void NivelArbol::enlazar()
{
    const int n = int(m_nodos.size());
    m_raices.clear();
    for (Nodo &node : m_nodos) {
        node.hijos.clear();
        node.padre = -1;
    }
    for (int i = 0; i < n; ++i) {
        const int p = m_padres[i] == 0 ? -1 : indexOf(m_padres[i]);
        if (p < 0 || p == i) {
            m_raices.append(i);
        } else {
            m_nodos[i].padre = p;
            m_nodos[p].hijos.append(i);
        }
    }

    // Depth-first from the top nodes; whatever stays unreached hangs in a loop of parent links.
    // The first such node is cut from its parent and becomes a top node, which breaks its loop.
    QVector<char> visto(n, 0);
    m_ordenArbol.clear();
    m_ordenArbol.reserve(n);
    QVector<int> pila;
    auto recorrer = [&](int raiz) {
        pila.append(raiz);
        while (!pila.isEmpty()) {
            const int i = pila.takeLast();
            if (visto[i])
                continue;
            visto[i] = 1;
            m_ordenArbol.append(i);
            const QVector<int> &hijos = m_nodos[i].hijos;
            for (int k = int(hijos.size()) - 1; k >= 0; --k)
                pila.append(hijos[k]);
        }
    };
    for (int r : std::as_const(m_raices))
        recorrer(r);
    QVector<int> marca(n, -1);
    for (int i = 0; i < n; ++i) {
        if (visto[i])
            continue;
        // Walk up to the first node seen twice: that node sits on the loop; cutting it there keeps
        // every other parent link as the rows give it.
        int j = i;
        while (marca[j] != i) {
            marca[j] = i;
            j = m_nodos[j].padre;
        }
        Nodo &node = m_nodos[j];
        m_nodos[node.padre].hijos.removeOne(j);
        node.padre = -1;
        m_raices.append(j);
        recorrer(j);
    }
    for (int r = 0; r < m_raices.size(); ++r)
        m_nodos[m_raices[r]].fila = r;
    for (Nodo &node : m_nodos)
        for (int k = 0; k < node.hijos.size(); ++k)
            m_nodos[node.hijos[k]].fila = k;
}

int NivelArbol::indexOf(int nodo) const
{
    return m_porNodo.value(nodo, -1);
}

QVector<int> NivelArbol::camino(int index) const
{
    QVector<int> path;
    for (int i = index; i >= 0; i = m_nodos[i].padre)
        path.prepend(i);
    return path;
}

QString NivelArbol::textoCamino(int index) const
{
    QStringList parts;
    for (int i : camino(index)) {
        const Nodo &node = m_nodos[i];
        parts.append(node.codigo.isEmpty() ? node.nombre
                                           : node.codigo + QLatin1Char(' ') + node.nombre);
    }
    return parts.join(QStringLiteral(" › "));
}

QVector<int> NivelArbol::buscar(const QString &text) const
{
    QVector<int> hits;
    const QString needle = rtl::foldForSearch(text.trimmed());
    if (needle.isEmpty())
        return hits;
    for (int i : m_ordenArbol)
        if (m_nodos[i].plegado.contains(needle))
            hits.append(i);
    return hits;
}

/*
 * Reads a company's active tree and its assignments from the server, then answers counts, searches
 * and path texts from memory. cargar runs the queries and drives the building steps: iniciar takes
 * the tree and empties the lists, agregar files each assignment under its node, and calcular
 * derives order, depths, totals and search texts. The steps must run in that order, and calcular
 * again after further rows, because its results are not updated by agregar. buscar and camino only
 * read what the steps left.
 */
#include "EstructuraAsignaciones.h"

#include "TextoBusqueda.h"

#include <suite/components/TQNivel.h>

#include <data/ClientDataSet.h>
#include <rtl/Exceptions.h>
#include <rtl/Strings.h>
#include <rtl/Variants.h>

namespace {

void abrir(data::ClientDataSet &ds, data::RemoteServer &server, const QString &sql)
{
    ds.setRemoteServer(&server);
    ds.setProviderName(QStringLiteral("DtsPTemporal"));
    ds.setCommandText(sql);
    ds.open();
}

} // namespace

void EstructuraAsignaciones::cargar(data::RemoteServer &server, int empresa)
{
    const QString bi = rtl::quotedStr(QStringLiteral("BI"));
    data::ClientDataSet activo;
    abrir(activo, server,
          QStringLiteral("SELECT COD_ARBO FROM GN_ARBOL WHERE COD_EMPR = ")
              + QString::number(empresa) + QStringLiteral(" AND IDE_ARBO = ") + bi
              + QStringLiteral(" AND CAP_FIJA = ") + rtl::quotedStr(QStringLiteral("S")));
    if (activo.recordCount() == 0)
        throw rtl::Error(QStringLiteral("No se encontro un arbol activo en la empresa"));
    // If several trees qualify, the first row returned is used.
    const int arbo = rtl::varToInt(activo.rowValue(0, 0));

    LevelTree arbol;
    {
        data::ClientDataSet nodos;
        abrir(nodos, server, TQNivel::treeStatement(empresa, arbo, QStringLiteral("BI")));
        arbol.load(nodos);
    }
    // The tree is moved in, so the local one must not be used after this.
    iniciar(std::move(arbol));
    m_arbolCodigo = arbo;
    data::ClientDataSet filas;
    // The LEFT JOIN keeps assignments whose designation has no master row. The ORDER BY fixes the
    // order within each node, since rows are filed as they arrive.
    abrir(filas, server,
          QStringLiteral("SELECT a.RMT_ANIV, a.COD_JEDE, j.NOM_JEDE FROM NM_ADESI a LEFT JOIN "
                         "NM_JEDES j ON j.COD_EMPR = a.COD_EMPR AND j.TIP_JEDE = a.TIP_JEDE AND "
                         "j.COD_JEDE = a.COD_JEDE WHERE a.COD_EMPR = ")
              + QString::number(empresa) + QStringLiteral(" AND a.TIP_JEDE = ")
              + rtl::quotedStr(QStringLiteral("D")) + QStringLiteral(" AND a.COD_ARBO = ")
              + QString::number(arbo) + QStringLiteral(" AND a.IDE_ARBO = ") + bi
              + QStringLiteral(" ORDER BY a.COD_JEDE"));
    const int n = filas.recordCount();
    m_asignaciones.reserve(n);
    for (int r = 0; r < n; ++r)
        agregar(rtl::varToInt(filas.rowValue(r, 0)), rtl::varToInt(filas.rowValue(r, 1)),
                rtl::varToString(filas.rowValue(r, 2)).trimmed());
    calcular();
}

void EstructuraAsignaciones::iniciar(LevelTree arbol)
{
    m_arbol = std::move(arbol);
    m_asignaciones.clear();
    m_sinNodo.clear();
    // One list per node, so that agregar can index by node without checking the size.
    m_porNodo = QVector<QVector<int>>(m_arbol.count());
}

// An assignment whose node is not in the tree is kept in m_sinNodo instead of being dropped, so it
// still counts and can be found.
void EstructuraAsignaciones::agregar(int rmtAniv, int designacion, const QString &nombre)
{
    const int nodo = m_arbol.indexOf(rmtAniv);
    const int i = int(m_asignaciones.size());
    m_asignaciones.append({designacion, nombre, nodo});
    if (nodo < 0)
        m_sinNodo.append(i);
    else
        m_porNodo[nodo].append(i);
}

// Walks the tree with an explicit stack instead of recursion. Roots and children are pushed last
// to first, so they are popped in their own order: for roots A and B, A and its whole subtree come
// before B.
void EstructuraAsignaciones::calcular()
{
    const int n = m_arbol.count();
    m_conteos = QVector<Conteo>(n);
    m_profundidad = QVector<int>(n, 0);
    m_orden.clear();
    m_orden.reserve(n);
    QVector<int> pila;
    const QVector<int> &raices = m_arbol.roots();
    for (int r = int(raices.size()) - 1; r >= 0; --r)
        pila.append(raices[r]);
    while (!pila.isEmpty()) {
        const int i = pila.takeLast();
        m_orden.append(i);
        const LevelTree::Node &nodo = m_arbol.node(i);
        // The parent was popped earlier, so its depth is already known; roots keep 0.
        if (nodo.parent >= 0)
            m_profundidad[i] = m_profundidad[nodo.parent] + 1;
        for (int k = int(nodo.children.size()) - 1; k >= 0; --k)
            pila.append(nodo.children[k]);
    }
    // Children come after their parent in depth-first order: summing backwards adds every subtree
    // into its parent once.
    for (int i = 0; i < n; ++i) {
        m_conteos[i].aqui = int(m_porNodo[i].size());
        m_conteos[i].conDebajo = m_conteos[i].aqui;
    }
    // A root with one assignment and two children holding two and none ends with conDebajo 1 + 2 +
    // 0 = 3 and vacantesDebajo 1. The root's own vacancy is not part of its own figure.
    for (int k = n - 1; k >= 0; --k) {
        const int i = m_orden[k];
        const int p = m_arbol.node(i).parent;
        if (p < 0)
            continue;
        m_conteos[p].conDebajo += m_conteos[i].conDebajo;
        m_conteos[p].vacantesDebajo += m_conteos[i].vacantesDebajo + (m_conteos[i].aqui == 0);
    }

    m_textoNodo.resize(n);
    for (int i = 0; i < n; ++i) {
        const LevelTree::Node &nodo = m_arbol.node(i);
        // Without a character between them, code "10" and name "5 Norte" would run together and be
        // found by "105".
        m_textoNodo[i] = textoBusqueda(nodo.code + QChar(0x1f) + nodo.name);
    }
    m_textoAsignacion.resize(m_asignaciones.size());
    for (int i = 0; i < m_asignaciones.size(); ++i)
        m_textoAsignacion[i] = textoBusqueda(QString::number(m_asignaciones[i].designacion)
                                             + QChar(0x1f) + m_asignaciones[i].nombre);
}

QVector<EstructuraAsignaciones::Hallazgo> EstructuraAsignaciones::buscar(const QString &texto) const
{
    QVector<Hallazgo> out;
    const QString buscado = textoBusqueda(texto.trimmed());
    if (buscado.isEmpty())
        return out;
    // A node's own hit comes before those of its assignments; assignments outside the tree follow
    // at the end with node -1.
    for (const int i : m_orden) {
        if (m_textoNodo[i].contains(buscado))
            out.append({i, -1});
        for (const int a : m_porNodo[i])
            if (m_textoAsignacion[a].contains(buscado))
                out.append({i, a});
    }
    for (const int a : m_sinNodo)
        if (m_textoAsignacion[a].contains(buscado))
            out.append({-1, a});
    return out;
}

// An assignment outside the tree still gets a path, such as "(sin nodo) › 12 Analista".
QString EstructuraAsignaciones::camino(const Hallazgo &h) const
{
    QString text = h.nodo >= 0 ? m_arbol.pathText(h.nodo) : QStringLiteral("(sin nodo)");
    if (h.asignacion >= 0) {
        const Asignacion &a = m_asignaciones[h.asignacion];
        text +=
            QStringLiteral(" › ") + QString::number(a.designacion) + QLatin1Char(' ') + a.nombre;
    }
    return text;
}

#pragma once

#include <suite/components/LevelTree.h>

#include <QString>
#include <QVector>

// The company's active tree with the assignments at every node, held in memory: built once from
// the rows of the tree statement and of the assignments statement, so that opening, counting and
// searching cost no further server call.
namespace data {
class RemoteServer;
}

class EstructuraAsignaciones
{
public:
    // Reads the company's active tree (identifier "BI", CAP_FIJA "S", the first one found) and its
    // designations' assignments: one statement for the tree, one for the assignments. Raises the
    // picker's error when the company has no active tree.
    void cargar(data::RemoteServer &server, int empresa);

    struct Asignacion
    {
        int designacion = 0; // COD_JEDE
        QString nombre;      // NOM_JEDE
        int nodo = -1;       // index of its node, -1 when the node is not in the tree
    };
    struct Conteo
    {
        int aqui = 0;           // assignments at the node itself
        int conDebajo = 0;      // at the node and every node below it
        int vacantesDebajo = 0; // nodes below it without an assignment of their own
    };
    // A search hit: a node (asignacion -1) or an assignment (then nodo is its node, or -1).
    struct Hallazgo
    {
        int nodo = -1;
        int asignacion = -1;
    };

    // Takes the tree as loaded; then add the assignments and call calcular().
    void iniciar(LevelTree arbol);
    void agregar(int rmtAniv, int designacion, const QString &nombre);
    void calcular();

    const LevelTree &arbol() const { return m_arbol; }
    // COD_ARBO of the tree cargar() read.
    int arbolCodigo() const { return m_arbolCodigo; }
    int cantidadAsignaciones() const { return int(m_asignaciones.size()); }
    const Asignacion &asignacion(int i) const { return m_asignaciones[i]; }
    // Indexes of the assignments at a node, in the order they were added.
    const QVector<int> &asignacionesDe(int nodo) const { return m_porNodo[nodo]; }
    // Assignments whose node is not in the active tree.
    const QVector<int> &sinNodo() const { return m_sinNodo; }
    const Conteo &conteo(int nodo) const { return m_conteos[nodo]; }
    bool vacante(int nodo) const { return m_conteos[nodo].aqui == 0; }
    // Nodes in depth-first order, as the listing prints them.
    const QVector<int> &orden() const { return m_orden; }
    int profundidad(int nodo) const { return m_profundidad[nodo]; }

    // Nodes whose code or name, and assignments whose code or name, contain the text, with the
    // folding of textoBusqueda(); nodes and assignments in tree order. Empty text finds nothing.
    QVector<Hallazgo> buscar(const QString &texto) const;
    // "código nombre" of every node from the top down to the hit, and the assignment at the end.
    QString camino(const Hallazgo &h) const;

private:
    LevelTree m_arbol;
    int m_arbolCodigo = 0;
    QVector<Asignacion> m_asignaciones;
    QVector<QVector<int>> m_porNodo;
    QVector<int> m_sinNodo;
    QVector<Conteo> m_conteos;
    QVector<int> m_orden;
    QVector<int> m_profundidad;
    // Folded search texts, made once.
    QVector<QString> m_textoNodo;
    QVector<QString> m_textoAsignacion;
};

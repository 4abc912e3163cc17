/*
 * Presents an EstructuraAsignaciones to Qt's views as a tree with two kinds of row, nodes and
 * assignments. The kind and number of a row are packed into the index's internalId, which nodo and
 * asignacion decode, and the other methods branch on their results. Under a parent the child nodes
 * come first and the assignments after them, an order that index, rowCount and indiceDeAsignacion
 * must share. The structure is read through a pointer the model does not own, so it must outlive
 * the model and change only inside reiniciar.
 */
#include "EstructuraModelo.h"

#include <DNmAdesi/EstructuraAsignaciones.h>

#include <QBrush>
#include <QColor>
#include <QFont>

// internalId: 0 is the invisible top; node i is i + 1; assignment a is nodes + a + 1.
EstructuraModelo::EstructuraModelo(const EstructuraAsignaciones *estructura, QObject *parent)
    : QAbstractItemModel(parent)
    , m_e(estructura)
{
}

// The change has to happen between the two calls: ids and rows are computed from the structure, so
// indexes held by a view would otherwise point at the wrong rows.
void EstructuraModelo::reiniciar(const std::function<void()> &cambio)
{
    beginResetModel();
    cambio();
    endResetModel();
}

// With 5 nodes, nodes 0 to 4 take ids 1 to 5 and assignment 0 takes id 6. Ids therefore shift when
// the number of nodes changes.
quintptr EstructuraModelo::idDeAsignacion(int a) const
{
    return quintptr(m_e->arbol().count()) + quintptr(a) + 1;
}

int EstructuraModelo::nodo(const QModelIndex &index) const
{
    if (!index.isValid())
        return -1;
    const int id = int(index.internalId()) - 1;
    return id < m_e->arbol().count() ? id : -1;
}

int EstructuraModelo::asignacion(const QModelIndex &index) const
{
    if (!index.isValid())
        return -1;
    const int id = int(index.internalId()) - 1 - m_e->arbol().count();
    return id >= 0 ? id : -1;
}

QModelIndex EstructuraModelo::indiceDeNodo(int n, int column) const
{
    if (n < 0 || n >= m_e->arbol().count())
        return {};
    return createIndex(m_e->arbol().node(n).row, column, quintptr(n) + 1);
}

// The row is the number of child nodes plus the position in the assignment list: the third
// assignment under a node with 2 children is row 4. A node of -1 places it at the top, after the
// roots.
QModelIndex EstructuraModelo::indiceDeAsignacion(int a, int column) const
{
    if (a < 0 || a >= m_e->cantidadAsignaciones())
        return {};
    const int n = m_e->asignacion(a).nodo;
    const QVector<int> &list = n >= 0 ? m_e->asignacionesDe(n) : m_e->sinNodo();
    const int before =
        n >= 0 ? int(m_e->arbol().node(n).children.size()) : int(m_e->arbol().roots().size());
    return createIndex(before + int(list.indexOf(a)), column, idDeAsignacion(a));
}

QModelIndex EstructuraModelo::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return {};
    // An assignment has no children. Without this test its nodo of -1 would be taken for the
    // invisible top and the roots would appear under it.
    if (parent.isValid() && nodo(parent) < 0)
        return {};
    const int n = nodo(parent);
    const QVector<int> &hijos = n >= 0 ? m_e->arbol().node(n).children : m_e->arbol().roots();
    if (row < hijos.size())
        return createIndex(row, column, quintptr(hijos[row]) + 1);
    const QVector<int> &asignaciones = n >= 0 ? m_e->asignacionesDe(n) : m_e->sinNodo();
    // With 2 child nodes, row 3 gives k = 1, the second assignment.
    const int k = row - int(hijos.size());
    if (k >= asignaciones.size())
        return {};
    return createIndex(row, column, idDeAsignacion(asignaciones[k]));
}

// An assignment's parent is its node, and a node's parent is the node above. Where that number is
// negative, indiceDeNodo returns an invalid index, which Qt reads as the top level.
QModelIndex EstructuraModelo::parent(const QModelIndex &child) const
{
    const int a = asignacion(child);
    if (a >= 0)
        return indiceDeNodo(m_e->asignacion(a).nodo);
    const int n = nodo(child);
    return n < 0 ? QModelIndex() : indiceDeNodo(m_e->arbol().node(n).parent);
}

int EstructuraModelo::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_e->arbol().roots().size() + m_e->sinNodo().size());
    const int n = nodo(parent);
    // Children hang from column 0 alone, as Qt's tree models do by convention, and assignment rows
    // have none.
    if (parent.column() != 0 || n < 0)
        return 0;
    return int(m_e->arbol().node(n).children.size() + m_e->asignacionesDe(n).size());
}

int EstructuraModelo::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

bool EstructuraModelo::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant EstructuraModelo::data(const QModelIndex &index, int role) const
{
    const int a = asignacion(index);
    if (a >= 0) {
        const EstructuraAsignaciones::Asignacion &as = m_e->asignacion(a);
        // Answered in any column, so a caller can ask for the designation whichever cell was
        // selected.
        if (role == DesignacionRole)
            return as.designacion;
        // The count columns stay blank on an assignment row.
        if (role == Qt::DisplayRole && index.column() == ColNombre)
            return QStringLiteral("D %1  %2").arg(as.designacion).arg(as.nombre);
        if (role == Qt::ToolTipRole)
            return m_e->camino({as.nodo, a});
        return {};
    }
    const int n = nodo(index);
    // Reached with an invalid index, which is neither an assignment nor a node.
    if (n < 0)
        return {};
    const LevelTree::Node &node = m_e->arbol().node(n);
    const EstructuraAsignaciones::Conteo &c = m_e->conteo(n);
    const bool vacante = m_e->vacante(n);
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case ColNombre: {
            QString text =
                node.code.isEmpty() ? node.name : node.code + QLatin1Char(' ') + node.name;
            return vacante ? text + QStringLiteral("  (vacante)") : text;
        }
        case ColAqui:
            return c.aqui;
        case ColConDebajo:
            return c.conDebajo;
        case ColVacantes:
            return c.vacantesDebajo;
        }
        return {};
    case Qt::ToolTipRole:
        return m_e->camino({n, -1});
    case Qt::ForegroundRole:
        // Applies to every column, so a vacant node's counts are coloured along with its name.
        return vacante ? QVariant(QBrush(QColor(0xb0, 0x30, 0x20))) : QVariant();
    case Qt::FontRole:
        if (index.column() == ColNombre) {
            QFont f;
            f.setBold(true);
            f.setItalic(vacante);
            return f;
        }
        return {};
    case Qt::TextAlignmentRole:
        // Counts are right-aligned so their digits line up; the name keeps the view's default.
        return index.column() == ColNombre ? QVariant()
                                           : QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
    }
    return {};
}

QVariant EstructuraModelo::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColNombre:
        return tr("Nivel / designación");
    case ColAqui:
        return tr("Asignadas aquí");
    case ColConDebajo:
        return tr("Aquí y debajo");
    case ColVacantes:
        return tr("Vacantes debajo");
    }
    return {};
}

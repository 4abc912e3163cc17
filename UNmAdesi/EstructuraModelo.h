#pragma once

#include <QAbstractItemModel>

#include <functional>

class EstructuraAsignaciones;

// The structure for a tree view: under each node its child nodes, then the designations assigned
// there; at the top the tree's top nodes, then the assignments whose node is not in the tree.
// Columns: the node or designation, assigned here, here and below, vacant nodes below.
class EstructuraModelo : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Column { ColNombre, ColAqui, ColConDebajo, ColVacantes, ColumnCount };
    // COD_JEDE of an assignment row, invalid on a node row.
    static constexpr int DesignacionRole = Qt::UserRole + 1;

    explicit EstructuraModelo(const EstructuraAsignaciones *estructura, QObject *parent = nullptr);

    // Runs a change of the structure as a reset of the model.
    void reiniciar(const std::function<void()> &cambio);

    QModelIndex indiceDeNodo(int nodo, int column = 0) const;
    QModelIndex indiceDeAsignacion(int asignacion, int column = 0) const;
    // The node, or -1 on an assignment row.
    int nodo(const QModelIndex &index) const;
    // The assignment, or -1 on a node row.
    int asignacion(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    quintptr idDeAsignacion(int a) const;
    const EstructuraAsignaciones *m_e;
};

#pragma once

#include <QAbstractItemModel>

#include <functional>

class LevelTree;

// The tree of a LevelTree for a tree view: code, name and level of each node. The view asks only
// for the rows it shows, so a large tree opens as fast as a small one.
class LevelTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Column { ColCode, ColName, ColLevel, ColumnCount };
    // The RMT_ANIV of the node, in every column.
    static constexpr int NodeRole = Qt::UserRole + 1;

    explicit LevelTreeModel(const LevelTree *tree, QObject *parent = nullptr);

    QModelIndex indexOfNode(int nodeIndex, int column = 0) const;
    // The node behind an index, -1 for none.
    int nodeIndex(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Only nodes for which this answers true can be picked; the others show greyed.
    void setSelectable(std::function<bool(int nodeIndex)> rule);
    bool selectable(int nodeIndex) const;

private:
    const LevelTree *m_tree;
    std::function<bool(int)> m_selectable;
};

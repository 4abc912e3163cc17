#pragma once

#include <QAbstractListModel>
#include <QVector>

class LevelTree;

// The hits of a search in the tree picker, each shown with its path of ancestors.
class LevelSearchModel : public QAbstractListModel
{
    Q_OBJECT
public:
    static constexpr int NodeIndexRole = Qt::UserRole + 2;

    explicit LevelSearchModel(const LevelTree *tree, QObject *parent = nullptr);

    void setHits(QVector<int> hits);
    const QVector<int> &hits() const { return m_hits; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    const LevelTree *m_tree;
    QVector<int> m_hits;
};

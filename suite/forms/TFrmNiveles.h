#pragma once

#include <QDialog>

#include <functional>

class LevelTree;
class LevelTreeModel;
class LevelSearchModel;
class QLabel;
class QLineEdit;
class QListView;
class QModelIndex;
class QPushButton;
class QTreeView;

// The tree picker's window: the tree with each node's code, name and level, and a search box
// whose hits show their path of ancestors. Enter or a double click takes the current node, Esc
// leaves without one; Down in the search box goes to the hits.
class TFrmNiveles : public QDialog
{
    Q_OBJECT
public:
    TFrmNiveles(const LevelTree &tree, QWidget *parent = nullptr);
    ~TFrmNiveles() override;

    void setSelectable(std::function<bool(int nodeIndex)> rule, const QString &reason);
    // Makes the node with this RMT_ANIV current (expanding its ancestors); false when unknown.
    bool selectNode(int node);
    // The node taken when the dialog was accepted, as an index into the tree, or -1.
    int chosenNode() const { return m_chosen; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void search(const QString &text);
    void goToHit(const QModelIndex &hit);
    void acceptNode(int nodeIndex);
    void acceptCurrent();
    void updateStatus();

    const LevelTree &m_tree;
    LevelTreeModel *m_model;
    LevelSearchModel *m_hits;
    QLineEdit *m_search;
    QTreeView *m_treeView;
    QListView *m_hitsView;
    QLabel *m_status;
    QLabel *m_path;
    QPushButton *m_accept;
    QPushButton *m_cancel;
    QString m_reason;
    int m_chosen = -1;
};

#pragma once

#include "DataSetTableModel.h"

#include <QPointer>
#include <QTableView>

#include <functional>

namespace ui {

// A data-aware grid: the rows of its data source's dataset, one column per GridColumn (or per
// visible field), the current row following the dataset's cursor and moving it when the user
// moves (arrows, Page Up/Down, Ctrl+Home/End, the mouse). Read-only: records are edited through
// the data-aware edits and the navigator. The indicator column marks the current row and its
// state (browse, edit "I", insert "*").
class DBGrid : public QTableView
{
    Q_OBJECT
public:
    explicit DBGrid(QWidget *parent = nullptr);
    ~DBGrid() override;

    data::DataSource *dataSource() const { return m_model->dataSource(); }
    void setDataSource(data::DataSource *source);
    data::ClientDataSet *dataSet() const { return m_model->dataSet(); }

    void setColumns(const QList<GridColumn> &columns);
    const QList<GridColumn> &columns() const { return m_model->columns(); }
    DataSetTableModel *dataModel() const { return m_model; }

    // The field of the column that has the focus, or nullptr.
    data::Field *selectedField() const;

    void setShowTitles(bool on);
    void setShowIndicator(bool on);

    // Lays the columns out anew: widths from the columns or the fields, titles from the columns
    // or the fields' current display labels.
    void layoutColumns();

    // The double-click event of the form descriptions: fires on any double click inside the
    // grid, also on an empty one. Runs inside the handler guard.
    std::function<void()> onDblClick;
    // Whether a row that could not be read while painting is reported in a message box; without
    // it, always.
    std::function<bool(const QString &message)> reportsReadFailure;

    // Typing in the grid does not jump to a row: the search boxes of a form do that.
    void keyboardSearch(const QString &) override { }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void followDataSet(int row);
    int columnWidthFor(int column) const;
    void tellShownRows(bool shown);
    // A calculated field has a column within area, of the viewport.
    bool paintsCalculated(const QRect &area) const;

    DataSetTableModel *m_model;
    bool m_following = false;
    QPointer<data::ClientDataSet> m_shownOn; // the dataset told which rows this grid shows
};

} // namespace ui

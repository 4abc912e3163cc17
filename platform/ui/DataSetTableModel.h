#pragma once

#include <data/DataSource.h>

#include <QAbstractTableModel>
#include <QList>
#include <QString>

namespace data {
class ClientDataSet;
class Field;
}

namespace ui {

// One column of a data grid. An empty title shows the field's display label as it is at the
// moment the header is drawn; a width below 0 comes from the field's display width.
struct GridColumn
{
    QString fieldName;
    QString title;
    int width = -1; // pixels
    bool visible = true;
};

// The rows of a client dataset as a table model. Rows are read through
// ClientDataSet::rowValue/rowText, so only the rows a view asks for are read (and calculated);
// the row being edited or inserted shows the values of the active record. The model hears the
// dataset through a data link of its data source.
class DataSetTableModel : public QAbstractTableModel, private data::DataLink
{
    Q_OBJECT
public:
    explicit DataSetTableModel(QObject *parent = nullptr);

    data::DataSource *dataSource() const { return linkedSource(); }
    void setDataSource(data::DataSource *source);
    data::ClientDataSet *dataSet() const;

    // Empty: every visible field of the dataset, in field order, as the dataset holds them when
    // it opens.
    void setColumns(const QList<GridColumn> &columns);
    const QList<GridColumn> &columns() const { return m_columns; }

    // The columns actually shown, after resolving the field names against the open dataset.
    int shownColumnCount() const { return int(m_shown.size()); }
    data::Field *fieldAt(int column) const;
    const GridColumn &shownColumn(int column) const { return m_shown.at(column); }
    int columnOfField(const QString &fieldName) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Re-reads the fields and the rows (the columns may have changed).
    void reload();
    // Titles or display labels changed: the header is drawn again.
    void refreshHeaders();

signals:
    // The dataset's cursor moved (also after a reload); row -1 when there is none.
    void currentRowChanged(int row);
    void dataSetStateChanged();
    // A row could not be read (a calculated field failed); the message is the error's text.
    void rowReadFailed(const QString &message) const;

private:
    void activeChanged(bool active) override;
    void dataSetChanged() override;
    void recordChanged(data::Field *field) override;
    void dataSetScrolled(int distance) override;
    void calculatedChanged() override;
    void stateChanged() override;

    void resolveColumns();
    int fieldIndexAt(int column) const;
    int computeRowCount() const;

    QList<GridColumn> m_columns;
    QList<GridColumn> m_shown;
    QList<int> m_fieldIndex;
    int m_rowCount = 0;
    int m_lastCurrent = -1;
    mutable bool m_reportedFailure = false;
};

} // namespace ui

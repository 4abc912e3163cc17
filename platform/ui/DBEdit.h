#pragma once

#include <data/DataSource.h>

#include <QLineEdit>

namespace data {
class ClientDataSet;
class Field;
}

namespace ui {

// A data-aware edit box: shows one field of its data source's current record and writes what the
// user types back into it. Typing puts the dataset into edit state (on an empty dataset it
// inserts); the text is written when the box loses the focus, on Enter, and before the dataset
// posts (the data link's updateData), so a post never misses a pending edit. Esc gives the field's
// value back. A calculated field, a closed dataset or a missing field make the box read-only.
class DBEdit : public QLineEdit, private data::DataLink
{
    Q_OBJECT
public:
    explicit DBEdit(QWidget *parent = nullptr);

    data::DataSource *dataSource() const { return linkedSource(); }
    void setDataSource(data::DataSource *source);
    const QString &dataField() const { return m_fieldName; }
    void setDataField(const QString &fieldName);

    data::ClientDataSet *dataSet() const;
    // The bound field of the open dataset, or nullptr.
    data::Field *field() const;
    // True while the box holds text not yet written into the field.
    bool isModified() const { return m_modified; }

    // Writes a pending edit into the field; throws the field's conversion error.
    void updateRecord();
    // Shows the field's current value, dropping a pending edit.
    void reset();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void activeChanged(bool active) override;
    void dataSetChanged() override;
    void recordChanged(data::Field *field) override;
    void dataSetScrolled(int distance) override;
    void calculatedChanged() override;
    void stateChanged() override;
    void updateData() override;

    void onTextEdited(const QString &text);
    void commit();
    bool canModify() const;
    void refreshReadOnly();

    QString m_fieldName;
    bool m_modified = false;
    bool m_quiet = false;   // our own edit()/write is running: its notifications keep our text
    bool m_written = false; // the field told us, during our own write, that it took the text
};

} // namespace ui

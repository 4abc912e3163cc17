#include "DBEdit.h"

#include "HandlerGuard.h"

#include <data/ClientDataSet.h>
#include <data/Field.h>
#include <rtl/Exceptions.h>

#include <QKeyEvent>

namespace ui {

DBEdit::DBEdit(QWidget *parent)
    : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, &DBEdit::onTextEdited);
    connect(this, &QLineEdit::returnPressed, this, [this] { commit(); });
    refreshReadOnly();
}

void DBEdit::setDataSource(data::DataSource *source)
{
    if (linkTo(source))
        reset();
}

void DBEdit::setDataField(const QString &fieldName)
{
    m_fieldName = fieldName;
    reset();
}

data::ClientDataSet *DBEdit::dataSet() const
{
    return linkedSource() ? linkedSource()->dataSet() : nullptr;
}

data::Field *DBEdit::field() const
{
    data::ClientDataSet *ds = dataSet();
    if (!ds || !ds->active() || m_fieldName.isEmpty())
        return nullptr;
    return ds->findField(m_fieldName);
}

bool DBEdit::canModify() const
{
    data::Field *f = field();
    return f && !f->isCalculated() && (!linkedSource() || linkedSource()->enabled());
}

void DBEdit::refreshReadOnly()
{
    setReadOnly(!canModify());
    data::Field *f = field();
    const int length =
        f && f->dataType() == data::FieldType::String && f->size() > 0 ? f->size() : 32767;
    // Setting it sets the text again, with the cursor at its end.
    if (length != maxLength())
        setMaxLength(length);
}

void DBEdit::reset()
{
    m_modified = false;
    refreshReadOnly();
    QString text;
    try {
        if (data::Field *f = field())
            text = f->asString();
    } catch (const rtl::Error &) {
        // A value that cannot be read shows as empty; the dataset reports its own error.
    }
    if (text != this->text()) {
        setText(text);
        // A text longer than the box shows where it begins, not its end.
        setCursorPosition(0);
    }
}

void DBEdit::onTextEdited(const QString &)
{
    if (!canModify()) {
        reset();
        return;
    }
    data::ClientDataSet *ds = dataSet();
    if (ds->state() == data::DataSetState::Browse) {
        const QString typed = text();
        const int cursor = cursorPosition();
        m_quiet = true;
        const bool ok = guard([ds] { ds->edit(); }, this);
        m_quiet = false;
        if (!ok) {
            reset();
            return;
        }
        if (text() != typed) {
            setText(typed);
            setCursorPosition(cursor);
        }
    }
    m_modified = true;
}

void DBEdit::updateRecord()
{
    if (!m_modified)
        return;
    data::Field *f = field();
    if (!f)
        return;
    m_quiet = true;
    m_written = false;
    try {
        f->setAsString(text());
    } catch (...) {
        m_quiet = false;
        // The field took the text and what it set off afterwards failed (its record's
        // calculation): the edit is no longer pending, and leaving the box does not write it
        // again.
        if (m_written) {
            m_modified = false;
            reset();
        }
        throw;
    }
    m_quiet = false;
    m_modified = false;
    // The field may store the text in its own form (a number, trimmed text).
    reset();
}

void DBEdit::commit()
{
    if (!m_modified)
        return;
    // A refused text keeps the user in the box to mend it; a text the field took is not kept
    // there by what failed after it.
    if (!guard([this] { updateRecord(); }, this) && m_modified) {
        selectAll();
        setFocus();
    }
}

void DBEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_modified) {
        reset();
        selectAll();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void DBEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    commit();
}

void DBEdit::activeChanged(bool)
{
    reset();
}

void DBEdit::dataSetChanged()
{
    if (!m_quiet)
        reset();
    else
        refreshReadOnly();
}

void DBEdit::recordChanged(data::Field *changed)
{
    if (m_quiet) {
        m_written = m_written || (changed && changed == field());
        return;
    }
    // A calculated field is worked out again after any data field changed, so its edit follows
    // every change of the record, not only of its own field.
    data::Field *shown = field();
    if (!changed || changed == shown
        || (shown && shown->isCalculated() && !changed->isCalculated()))
        reset();
}

void DBEdit::dataSetScrolled(int)
{
    if (!m_quiet)
        reset();
}

void DBEdit::calculatedChanged()
{
    // Only a calculated field's edit follows: the user's text in any other box stays.
    data::Field *shown = field();
    if (!m_quiet && shown && shown->isCalculated())
        reset();
}

void DBEdit::stateChanged()
{
    refreshReadOnly();
}

void DBEdit::updateData()
{
    updateRecord();
}

} // namespace ui

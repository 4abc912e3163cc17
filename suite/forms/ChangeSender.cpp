#include "ChangeSender.h"

#include <suite/components/TQDatasetLog.h>

#include <data/ClientDataSet.h>
#include <rtl/Exceptions.h>

#include <QStringList>

#include <utility>

ChangeSender::ChangeSender(TQDatasetLog *log)
    : m_log(log)
{
}

bool ChangeSender::isEditing(const data::ClientDataSet *ds)
{
    return ds
        && (ds->state() == data::DataSetState::Edit || ds->state() == data::DataSetState::Insert);
}

void ChangeSender::save(data::ClientDataSet &ds)
{
    if (!ds.active())
        return;
    if (isEditing(&ds)) {
        try {
            ds.post();
        } catch (const std::exception &) {
            // Refused before it was stored (a required field, a conversion): the edit goes on.
            if (isEditing(&ds))
                throw;
            // Stored, but reading it back failed (its calculated fields): it still goes to the
            // server, which has the last word.
        }
    }
    apply(ds);
}

void ChangeSender::apply(data::ClientDataSet &ds)
{
    if (!ds.active() || ds.changeCount() == 0)
        return;
    const QString operation =
        ds.updateStatus() == data::UpdateStatus::Inserted ? tr("Inserción") : tr("Modificación");
    const QString reason = send(ds, operation, TQDatasetLog::keyOf(ds), [&ds] {
        const QString rowError = ds.rowError(ds.currentRow());
        return rowError.isEmpty() ? tr("El servidor no aceptó los cambios.") : rowError;
    });
    if (reason.isEmpty())
        return;
    if (!ds.isEmpty() && ds.updateStatus() != data::UpdateStatus::Unmodified)
        editAgain(ds);
    throw rtl::Error(tr("No se grabaron los cambios: %1").arg(reason));
}

void ChangeSender::remove(data::ClientDataSet &ds, const QString &key)
{
    if (!ds.active() || ds.changeCount() == 0)
        return;
    // The cursor has left the deleted row, so its row error cannot be read from it.
    const QString reason = send(ds, tr("Borrado"), key, [] {
        return tr("El servidor no aceptó el borrado del registro.");
    });
    if (reason.isEmpty())
        return;
    ds.cancelUpdates();
    throw rtl::Error(tr("No se borró el registro: %1").arg(reason));
}

QString ChangeSender::send(data::ClientDataSet &ds, const QString &operation, const QString &key,
                           const std::function<QString()> &refusalReason)
{
    QString reason;
    try {
        if (ds.applyUpdates(0) == 0) {
            m_log->record(operation, key, tr("Aplicado"));
            return {};
        }
        reason = refusalReason();
    } catch (const rtl::Error &error) {
        reason = error.message();
    }
    m_log->record(operation, key, reason);
    return reason;
}

bool ChangeSender::isUnchangedEdit(const data::ClientDataSet &ds)
{
    if (ds.state() != data::DataSetState::Edit || ds.changeCount() > 0)
        return false;
    static const QStringList stamps {QStringLiteral("ACT_USUA"), QStringLiteral("ACT_HORA"),
                                     QStringLiteral("ACT_ESTA")};
    for (const auto &f : ds.fields()) {
        if (f->isCalculated() || stamps.contains(f->fieldName(), Qt::CaseInsensitive))
            continue;
        if (f->value() != f->oldValue())
            return false;
    }
    return true;
}

void ChangeSender::editAgain(data::ClientDataSet &ds)
{
    // Back into edit with the values the user gave; this is no new edit of the user's, so the
    // edit events (and the stamps they write) stay out of it.
    auto before = std::exchange(ds.beforeEdit, {});
    auto after = std::exchange(ds.afterEdit, {});
    struct Restore
    {
        data::ClientDataSet &ds;
        data::ClientDataSet::Event &before;
        data::ClientDataSet::Event &after;
        ~Restore()
        {
            ds.beforeEdit = std::move(before);
            ds.afterEdit = std::move(after);
        }
    } restore {ds, before, after};
    try {
        ds.edit();
    } catch (const std::exception &) {
        // The calculated fields could not be worked out (the server may be the reason the post
        // failed): edit with them empty; they come back with the next post.
        auto calc = std::exchange(ds.onCalcFields, {});
        try {
            ds.edit();
        } catch (...) {
            ds.onCalcFields = std::move(calc);
            throw;
        }
        ds.onCalcFields = std::move(calc);
    }
}

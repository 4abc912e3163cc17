#include "ChangeSender.h"

#include <suite/components/QbeCondition.h>
#include <suite/components/TQDatasetLog.h>
#include <suite/connection/SClientDataSet.h>

#include <data/ClientDataSet.h>
#include <data/Field.h>
#include <rtl/Exceptions.h>

#include <QDateTime>
#include <QStringList>

#include <utility>

ChangeSender::ChangeSender(TQDatasetLog *log, std::function<bool()> serverLost)
    : m_log(log)
    , m_serverLost(std::move(serverLost))
{
}

bool ChangeSender::isEditing(const data::ClientDataSet *ds)
{
    return ds
        && (ds->state() == data::DataSetState::Edit || ds->state() == data::DataSetState::Insert);
}

ChangeSender::Outcome ChangeSender::save(data::ClientDataSet &ds)
{
    if (!ds.active())
        return Outcome::Nothing;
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
    return apply(ds);
}

ChangeSender::Outcome ChangeSender::apply(data::ClientDataSet &ds)
{
    if (!ds.active() || ds.changeCount() == 0)
        return Outcome::Nothing;
    const QString operation =
        ds.updateStatus() == data::UpdateStatus::Inserted ? tr("Inserción") : tr("Modificación");
    const QString key = TQDatasetLog::keyOf(ds);
    const bool retry = m_unansweredSet == &ds && m_unansweredKey == key;
    bool refusedRow = false;
    const QString reason = send(ds, operation, key, [&ds, &refusedRow] {
        const QString rowError = ds.rowError(ds.currentRow());
        refusedRow = !rowError.isEmpty();
        return refusedRow ? rowError : tr("El servidor no aceptó los cambios.");
    });
    if (reason.isEmpty()) {
        if (retry)
            readAgain(ds);
        return Outcome::Applied;
    }
    // Refused as stale or as a duplicate: it may be this record's own earlier send that the
    // server stored just before it stopped answering.
    if (retry && refusedRow && ds.changeCount() == 1 && serverHoldsRecord(ds)) {
        ds.mergeChangeLog();
        m_log->record(operation, key, tr("Aplicado en el intento anterior"));
        readAgain(ds);
        return Outcome::AlreadyStored;
    }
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
        const int refused = ds.applyUpdates(0);
        // The server answered: whatever an earlier send did is now known from this one.
        m_unansweredSet = nullptr;
        m_unansweredKey.clear();
        if (refused == 0) {
            m_log->record(operation, key, tr("Aplicado"));
            return {};
        }
        reason = refusalReason();
    } catch (const rtl::Error &error) {
        reason = error.message();
        if (m_serverLost && m_serverLost()) {
            m_unansweredSet = &ds;
            m_unansweredKey = key;
        }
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

void ChangeSender::readAgain(data::ClientDataSet &ds)
{
    // The record's names were worked out while the server was away, and a post of values left
    // as they were does not work them out again.
    QStringList names;
    QVariantList values;
    for (const auto &f : ds.fields())
        if (!f->isCalculated() && (f->providerFlags() & data::pfInKey)) {
            names.append(f->fieldName());
            values.append(f->value());
        }
    try {
        ds.refresh();
        // On the same record, wherever the server's order puts it.
        if (!names.isEmpty())
            ds.locate(names.join(QLatin1Char(';')),
                      values.size() == 1 ? values.first() : QVariant(values));
    } catch (const rtl::Error &) {
        // Saved all the same; should the server be gone again, its return reads them.
    }
}

bool ChangeSender::serverHoldsRecord(data::ClientDataSet &ds)
{
    const auto *table = qobject_cast<const SClientDataSet *>(&ds);
    if (!table || table->SMainTable.isEmpty() || !ds.remoteServer())
        return false;
    QList<QbeCriterion> criteria;
    for (const auto &f : ds.fields())
        if (!f->isCalculated() && (f->providerFlags() & data::pfInKey)) {
            if (f->isNull())
                return false;
            criteria.append({f->fieldName(), QbeCriterion::Operator::Equal, f->asString()});
        }
    if (criteria.isEmpty())
        return false;
    data::ClientDataSet stored;
    try {
        stored.setRemoteServer(ds.remoteServer());
        stored.setProviderName(ds.providerName());
        stored.setCommandText(QStringLiteral("SELECT * FROM ") + table->SMainTable
                              + QStringLiteral(" WHERE ")
                              + QbeCondition::build(ds, criteria, false, QString()));
        stored.open();
    } catch (const rtl::Error &) {
        // Unreadable: the refusal stands as the server gave it.
        return false;
    }
    if (stored.recordCount() != 1)
        return false;
    for (const auto &f : ds.fields()) {
        if (f->isCalculated())
            continue;
        const data::Field *s = stored.findField(f->fieldName());
        if (!s || s->isNull() != f->isNull())
            return false;
        if (f->isNull())
            continue;
        // The server keeps times to the millisecond.
        const bool same = f->dataType() == data::FieldType::DateTime
            ? f->asDateTime().msecsTo(s->asDateTime()) == 0
            : f->value() == s->value();
        if (!same)
            return false;
    }
    return true;
}

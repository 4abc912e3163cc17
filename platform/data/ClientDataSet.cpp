#include "ClientDataSet.h"

#include "ColumnStore.h"
#include "DataSource.h"
#include "RemoteServer.h"

#include <rtl/Exceptions.h>
#include <rtl/Strings.h>
#include <rtl/Variants.h>

#include <QHash>
#include <QSet>

#include <algorithm>

namespace data {

namespace {

enum class RowStatus : quint8 { Unmodified, Modified, Inserted, Deleted, Dead };

// A grid that scrolls through a large dataset would otherwise keep the calculated values of every
// row it ever showed.
constexpr int kCalcCacheLimit = 4096;

[[noreturn]] void fail(const QString &message)
{
    throw rtl::DatabaseError(message);
}

[[noreturn]] void failClosed()
{
    fail(QStringLiteral("No se puede realizar esta operación en un conjunto de datos cerrado"));
}

[[noreturn]] void failNotEditing()
{
    fail(QStringLiteral("El conjunto de datos no está en modo de edición o inserción"));
}

bool isEditing(DataSetState s)
{
    return s == DataSetState::Edit || s == DataSetState::Insert;
}

} // namespace

struct ClientDataSet::Private
{
    explicit Private(ClientDataSet *owner)
        : q(owner)
    {
    }

    ClientDataSet *q;
    ColumnStore store;
    std::vector<int> view;              // physical rows in the order the dataset shows them
    std::vector<RowStatus> status;      // per physical row
    QHash<int, Row> originals;          // data values as read, of modified and deleted rows
    QHash<int, QList<bool>> changed;    // per data field of a modified row: assigned since read
    QHash<int, QString> errors;         // reasons the provider refused rows
    std::vector<Field *> dataFields;    // by slot
    std::vector<Field *> calcFields;    // by slot
    int dynamicFields = 0;              // fields made from the packet, at the front of m_fields
    QVariantList buffer;                // the record being edited or inserted, one value per field
    std::vector<bool> bufferChanged;    // per data field
    QVariantList *calcRecord = nullptr; // the record onCalcFields works on
    QVariantList currentCalc;           // calculated values of the current record in browse
    QHash<int, QVariantList> calcCache; // calculated values of rows read, by physical row
    QList<DataSource *> sources;
    quint64 calcRuns = 0;

    // --- layout ------------------------------------------------------------------------------
    void relayout()
    {
        dataFields.clear();
        calcFields.clear();
        int i = 0;
        for (auto &f : q->m_fields) {
            f->m_index = i++;
            if (f->isCalculated()) {
                f->m_slot = int(calcFields.size());
                calcFields.push_back(f.get());
            } else {
                f->m_slot = int(dataFields.size());
                dataFields.push_back(f.get());
            }
        }
    }

    void dropDynamicFields()
    {
        if (dynamicFields == 0)
            return;
        q->m_fields.erase(q->m_fields.begin(), q->m_fields.begin() + dynamicFields);
        dynamicFields = 0;
        relayout();
    }

    // Matches the packet's columns to the data fields, making the fields from the packet when none
    // are declared. Returns the packet column of each data slot.
    std::vector<int> bindFields(const QList<FieldDef> &defs)
    {
        const bool declared = std::any_of(q->m_fields.begin(), q->m_fields.end(),
                                          [](const auto &f) { return !f->isCalculated(); });
        if (!declared) {
            std::vector<std::unique_ptr<Field>> made;
            made.reserve(defs.size());
            for (const FieldDef &def : defs) {
                auto f = std::make_unique<Field>(q, def.name, def.type, def.size, FieldKind::Data);
                f->setFixed(def.fixed);
                f->setRequired(def.required);
                f->setProviderFlags(def.providerFlags);
                made.push_back(std::move(f));
            }
            dynamicFields = int(made.size());
            q->m_fields.insert(q->m_fields.begin(), std::make_move_iterator(made.begin()),
                               std::make_move_iterator(made.end()));
        }
        relayout();
        std::vector<int> columnOf(dataFields.size(), -1);
        for (std::size_t slot = 0; slot < dataFields.size(); ++slot) {
            const QString &name = dataFields[slot]->fieldName();
            for (qsizetype c = 0; c < defs.size(); ++c) {
                if (QString::compare(defs[c].name, name, Qt::CaseInsensitive) == 0) {
                    columnOf[slot] = int(c);
                    break;
                }
            }
            if (columnOf[slot] < 0) {
                dropDynamicFields();
                fail(QStringLiteral("Campo '%1' no encontrado").arg(name));
            }
        }
        return columnOf;
    }

    QVariant toFieldType(const Field &f, const QVariant &v) const
    {
        if (!v.isValid() || v.isNull())
            return QVariant();
        const int t = v.typeId();
        switch (f.dataType()) {
        case FieldType::String:
            if (t == QMetaType::QString)
                return v.toString().isEmpty() ? QVariant() : v;
            break;
        case FieldType::SmallInt:
        case FieldType::Integer:
            if (t == QMetaType::Int)
                return v;
            break;
        case FieldType::LargeInt:
            if (t == QMetaType::LongLong)
                return v;
            break;
        case FieldType::Float:
            if (t == QMetaType::Double)
                return v;
            break;
        case FieldType::DateTime:
            if (t == QMetaType::QDateTime)
                return v;
            break;
        default:
            break;
        }
        try {
            return f.convert(v);
        } catch (const rtl::Error &e) {
            fail(QStringLiteral("El valor del campo '%1' no es válido: %2")
                     .arg(f.fieldName(), e.message()));
        }
    }

    void load(DataPacket &packet)
    {
        const std::vector<int> columnOf = bindFields(packet.fields);
        QList<FieldType> types;
        for (Field *f : dataFields)
            types.append(f->dataType());
        store.reset(types);
        const qsizetype n = packet.rows.size();
        store.reserve(int(n));
        for (qsizetype i = 0; i < n; ++i) {
            Row &src = packet.rows[i];
            for (std::size_t slot = 0; slot < dataFields.size(); ++slot) {
                const int c = columnOf[slot];
                if (c >= src.size())
                    store.push(int(slot), QVariant());
                else if (!store.tryPush(int(slot), std::as_const(src)[c]))
                    store.push(int(slot), toFieldType(*dataFields[slot], src[c]));
            }
            store.endRow();
            // Free the packet as it is copied: the peak then stays near one copy of the data.
            src = Row();
        }
        packet.rows.clear();
        status.assign(std::size_t(n), RowStatus::Unmodified);
        view.resize(std::size_t(n));
        for (qsizetype i = 0; i < n; ++i)
            view[std::size_t(i)] = int(i);
    }

    void clearData()
    {
        store.reset({});
        view.clear();
        status.clear();
        originals.clear();
        changed.clear();
        errors.clear();
        buffer.clear();
        bufferChanged.clear();
        currentCalc.clear();
        calcCache.clear();
    }

    // --- records -----------------------------------------------------------------------------
    Row dataRow(int phys) const
    {
        Row row;
        row.reserve(qsizetype(dataFields.size()));
        for (std::size_t slot = 0; slot < dataFields.size(); ++slot)
            row.append(store.value(phys, int(slot)));
        return row;
    }

    QVariantList record(int phys) const
    {
        QVariantList rec(qsizetype(q->m_fields.size()));
        for (Field *f : dataFields)
            rec[f->m_index] = store.value(phys, f->m_slot);
        return rec;
    }

    QVariantList calcOf(const QVariantList &rec) const
    {
        QVariantList calc(qsizetype(calcFields.size()));
        for (Field *f : calcFields)
            calc[f->m_slot] = rec[f->m_index];
        return calc;
    }

    // Clears the calculated fields of rec and runs onCalcFields on it in the calculation state.
    void computeCalc(QVariantList &rec)
    {
        for (Field *f : calcFields)
            rec[f->m_index] = QVariant();
        if (calcFields.empty() || !q->onCalcFields)
            return;
        struct Restore
        {
            Private *p;
            DataSetState state;
            QVariantList *record;
            ~Restore()
            {
                p->q->m_state = state;
                p->calcRecord = record;
            }
        } restore {this, q->m_state, calcRecord};
        q->m_state = DataSetState::CalcFields;
        calcRecord = &rec;
        ++calcRuns;
        q->onCalcFields(*q);
    }

    // The calculated values of a stored row, computed when it is first read. A failing handler
    // leaves the values it set so far, as the platform's record buffer would.
    QVariantList calcValuesOf(int phys)
    {
        const auto it = calcCache.constFind(phys);
        if (it != calcCache.constEnd())
            return it.value();
        QVariantList rec = record(phys);
        if (calcCache.size() >= kCalcCacheLimit)
            calcCache.clear();
        try {
            computeCalc(rec);
        } catch (...) {
            calcCache.insert(phys, calcOf(rec));
            throw;
        }
        QVariantList calc = calcOf(rec);
        calcCache.insert(phys, calc);
        return calc;
    }

    // The current row is read into the buffers the controls show.
    void readCurrent()
    {
        if (calcFields.empty())
            return;
        currentCalc = QVariantList(qsizetype(calcFields.size()));
        if (q->m_current < 0 || q->m_current >= int(view.size()))
            return;
        const int phys = view[std::size_t(q->m_current)];
        try {
            currentCalc = calcValuesOf(phys);
        } catch (...) {
            currentCalc = calcCache.value(phys, currentCalc);
            throw;
        }
    }

    void startBuffer(int phys)
    {
        buffer = phys >= 0 ? record(phys) : QVariantList(qsizetype(q->m_fields.size()));
        if (phys >= 0)
            for (Field *f : calcFields)
                buffer[f->m_index] = currentCalc.value(f->m_slot);
        bufferChanged.assign(dataFields.size(), false);
    }

    void endBuffer()
    {
        buffer.clear();
        bufferChanged.clear();
        q->m_modified = false;
    }

    void mergeRow(int phys)
    {
        if (status[std::size_t(phys)] == RowStatus::Deleted) {
            status[std::size_t(phys)] = RowStatus::Dead;
            store.clearRow(phys);
        } else {
            status[std::size_t(phys)] = RowStatus::Unmodified;
        }
        originals.remove(phys);
        changed.remove(phys);
        errors.remove(phys);
    }

    int clampCurrent(int row) const
    {
        const int count = int(view.size());
        return count == 0 ? -1 : std::clamp(row, 0, count - 1);
    }

    // --- locate ------------------------------------------------------------------------------
    struct Key
    {
        Field *field = nullptr;
        bool null = false;
        QString text;
        double number = 0;
        qint64 msecs = 0;
        QVariant value;
    };

    QVariant valueAt(int phys, Field *f)
    {
        return f->isCalculated() ? calcValuesOf(phys).value(f->m_slot)
                                 : store.value(phys, f->m_slot);
    }

    bool matches(int phys, const Key &k, unsigned options)
    {
        Field *f = k.field;
        if (f->isCalculated()) {
            const QVariant v = valueAt(phys, f);
            if (k.null)
                return rtl::varIsNull(v);
            if (rtl::varIsNull(v))
                return false;
            if (f->dataType() == FieldType::String) {
                const Qt::CaseSensitivity cs =
                    (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
                const QString s = v.toString();
                return (options & loPartialKey) ? s.startsWith(k.text, cs)
                                                : s.compare(k.text, cs) == 0;
            }
            return v == k.value;
        }
        const int col = f->m_slot;
        if (store.isNull(phys, col))
            return k.null;
        if (k.null)
            return false;
        switch (f->dataType()) {
        case FieldType::String: {
            const Qt::CaseSensitivity cs =
                (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
            const QString &s = store.stringAt(phys, col);
            return (options & loPartialKey) ? s.startsWith(k.text, cs) : s.compare(k.text, cs) == 0;
        }
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::LargeInt:
        case FieldType::Float:
            return store.numberAt(phys, col) == k.number;
        case FieldType::DateTime:
            return store.longAt(phys, col) == k.msecs;
        default:
            return store.value(phys, col) == k.value;
        }
    }

    Key makeKey(Field *f, const QVariant &v)
    {
        Key k;
        k.field = f;
        if (rtl::varIsNull(v)) {
            k.null = true;
            return k;
        }
        switch (f->dataType()) {
        case FieldType::String:
            k.text = rtl::varToString(v);
            break;
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::LargeInt:
        case FieldType::Float:
            k.number = rtl::varToDouble(v);
            k.value = f->convert(v);
            break;
        case FieldType::DateTime:
            k.value = f->convert(v);
            k.msecs = k.value.toDateTime().toMSecsSinceEpoch();
            break;
        default:
            k.value = f->convert(v);
            break;
        }
        return k;
    }

    // --- notifications -----------------------------------------------------------------------
    template<class Fn>
    void eachSource(Fn fn)
    {
        const QList<DataSource *> list = sources;
        for (DataSource *s : list)
            fn(s);
    }
    void notifyState()
    {
        eachSource([](DataSource *s) { s->notifyStateChanged(); });
    }
    void notifyActive(bool on)
    {
        eachSource([on](DataSource *s) { s->notifyActiveChanged(on); });
    }
    void notifyDataSet()
    {
        eachSource([](DataSource *s) { s->notifyDataSetChanged(); });
    }
    void notifyRecord(Field *f)
    {
        eachSource([f](DataSource *s) { s->notifyRecordChanged(f); });
    }
    void notifyScrolled(int distance)
    {
        eachSource([distance](DataSource *s) { s->notifyScrolled(distance); });
    }
    void notifyUpdateData()
    {
        eachSource([](DataSource *s) { s->notifyUpdateData(); });
    }

    void setState(DataSetState state)
    {
        if (q->m_state == state)
            return;
        q->m_state = state;
        notifyState();
    }

    void checkActive() const
    {
        if (q->m_state == DataSetState::Inactive)
            failClosed();
    }

    RemoteServer *server() const
    {
        if (!q->m_remoteServer)
            fail(QStringLiteral("Falta el servidor remoto del conjunto de datos '%1'")
                     .arg(q->objectName()));
        return q->m_remoteServer;
    }
};

// --- construction and definition ---------------------------------------------------------------

ClientDataSet::ClientDataSet(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this))
{
}

ClientDataSet::~ClientDataSet()
{
    const QList<DataSource *> sources = d->sources;
    for (DataSource *s : sources)
        s->setDataSet(nullptr);
}

Field *ClientDataSet::addField(const QString &name, FieldType type, int size, FieldKind kind)
{
    if (active())
        fail(QStringLiteral("No se puede realizar esta operación en un conjunto de datos abierto"));
    m_fields.push_back(std::make_unique<Field>(this, name, type, size, kind));
    d->relayout();
    return m_fields.back().get();
}

int ClientDataSet::fieldCount() const
{
    return int(m_fields.size());
}

Field *ClientDataSet::field(int index) const
{
    if (index < 0 || index >= int(m_fields.size()))
        fail(QStringLiteral("Índice de campo fuera de rango: %1").arg(index));
    return m_fields[std::size_t(index)].get();
}

Field *ClientDataSet::findField(const QString &name) const
{
    for (const auto &f : m_fields)
        if (QString::compare(f->fieldName(), name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

Field *ClientDataSet::fieldByName(const QString &name) const
{
    Field *f = findField(name);
    if (!f)
        fail(QStringLiteral("Campo '%1' no encontrado").arg(name));
    return f;
}

Param &ClientDataSet::createParam(const QString &name, FieldType type)
{
    m_params.append(Param {name, type, QVariant()});
    return m_params.last();
}

Param &ClientDataSet::paramByName(const QString &name)
{
    for (Param &p : m_params)
        if (QString::compare(p.name, name, Qt::CaseInsensitive) == 0)
            return p;
    fail(QStringLiteral("Parámetro '%1' no encontrado").arg(name));
}

// --- open, close, refresh ----------------------------------------------------------------------

void ClientDataSet::open()
{
    if (active())
        return;
    if (beforeOpen)
        beforeOpen(*this);
    DataPacket packet = d->server()->getRecords(m_providerName, m_commandText, m_params);
    d->clearData();
    d->load(packet);
    m_current = d->clampCurrent(0);
    m_bof = true;
    m_eof = d->view.empty();
    m_modified = false;
    d->setState(DataSetState::Browse);
    d->notifyActive(true);
    d->readCurrent();
    d->notifyDataSet();
    if (afterOpen)
        afterOpen(*this);
    if (!isEmpty() && afterScroll)
        afterScroll(*this);
}

void ClientDataSet::close()
{
    if (!active())
        return;
    if (beforeClose)
        beforeClose(*this);
    d->endBuffer();
    d->clearData();
    m_current = -1;
    m_bof = m_eof = true;
    d->setState(DataSetState::Inactive);
    d->notifyActive(false);
    d->dropDynamicFields();
    if (afterClose)
        afterClose(*this);
}

void ClientDataSet::refresh()
{
    d->checkActive();
    checkBrowseMode();
    if (changeCount() > 0)
        fail(QStringLiteral("Debe aplicar las actualizaciones antes de refrescar los datos"));
    if (beforeRefresh)
        beforeRefresh(*this);
    DataPacket packet = d->server()->getRecords(m_providerName, m_commandText, m_params);
    // The fields stay as they are: the dynamic ones count as declared for the new packet.
    const int dynamic = d->dynamicFields;
    d->dynamicFields = 0;
    d->clearData();
    try {
        d->load(packet);
    } catch (...) {
        d->dynamicFields = dynamic;
        close();
        throw;
    }
    d->dynamicFields = dynamic;
    m_current = d->clampCurrent(m_current);
    m_bof = m_current <= 0;
    m_eof = d->view.empty();
    d->readCurrent();
    d->notifyDataSet();
    if (afterRefresh)
        afterRefresh(*this);
}

// --- navigation --------------------------------------------------------------------------------

int ClientDataSet::recordCount() const
{
    return int(d->view.size());
}

int ClientDataSet::displayRowCount() const
{
    return recordCount() + (m_state == DataSetState::Insert ? 1 : 0);
}

quint64 ClientDataSet::calculationCount() const
{
    return d->calcRuns;
}

void ClientDataSet::first()
{
    d->checkActive();
    checkBrowseMode();
    if (beforeScroll)
        beforeScroll(*this);
    m_current = d->clampCurrent(0);
    m_bof = true;
    m_eof = d->view.empty();
    d->readCurrent();
    d->notifyDataSet();
    if (afterScroll)
        afterScroll(*this);
}

void ClientDataSet::last()
{
    d->checkActive();
    checkBrowseMode();
    if (beforeScroll)
        beforeScroll(*this);
    m_current = d->clampCurrent(recordCount() - 1);
    m_eof = true;
    m_bof = d->view.empty();
    d->readCurrent();
    d->notifyDataSet();
    if (afterScroll)
        afterScroll(*this);
}

void ClientDataSet::next()
{
    moveBy(1);
}

void ClientDataSet::prior()
{
    moveBy(-1);
}

void ClientDataSet::moveBy(int distance)
{
    d->checkActive();
    checkBrowseMode();
    if (beforeScroll)
        beforeScroll(*this);
    const int count = recordCount();
    int moved = 0;
    if (distance > 0 && !m_eof && count > 0) {
        const int target = std::min(m_current + distance, count - 1);
        moved = target - m_current;
        if (moved < distance)
            m_eof = true;
        if (moved > 0)
            m_bof = false;
        m_current = target;
    } else if (distance < 0 && !m_bof && count > 0) {
        const int target = std::max(m_current + distance, 0);
        moved = target - m_current;
        if (moved > distance)
            m_bof = true;
        if (moved < 0)
            m_eof = false;
        m_current = target;
    }
    if (moved == 0)
        return;
    d->readCurrent();
    d->notifyScrolled(moved);
    if (afterScroll)
        afterScroll(*this);
}

void ClientDataSet::setCurrentRow(int row)
{
    d->checkActive();
    if (row == m_current && !isEditing(m_state))
        return;
    checkBrowseMode();
    // Posting an insert may have shifted the rows under the target.
    row = d->clampCurrent(row);
    if (row != m_current)
        moveBy(row - m_current);
}

// --- editing -----------------------------------------------------------------------------------

void ClientDataSet::insert()
{
    beginInsert(false);
}

void ClientDataSet::append()
{
    beginInsert(true);
}

void ClientDataSet::beginInsert(bool atEnd)
{
    d->checkActive();
    checkBrowseMode();
    if (beforeInsert)
        beforeInsert(*this);
    if (beforeScroll)
        beforeScroll(*this);
    m_current = atEnd ? recordCount() : std::max(m_current, 0);
    d->startBuffer(-1);
    m_bof = m_eof = false;
    d->setState(DataSetState::Insert);
    try {
        if (onNewRecord)
            onNewRecord(*this);
    } catch (...) {
        d->endBuffer();
        m_current = d->clampCurrent(m_current);
        d->setState(DataSetState::Browse);
        d->readCurrent();
        d->notifyDataSet();
        throw;
    }
    m_modified = false;
    d->notifyDataSet();
    if (afterInsert)
        afterInsert(*this);
    if (afterScroll)
        afterScroll(*this);
}

void ClientDataSet::edit()
{
    d->checkActive();
    if (isEditing(m_state))
        return;
    if (isEmpty()) {
        insert();
        return;
    }
    if (beforeEdit)
        beforeEdit(*this);
    d->startBuffer(d->view[std::size_t(m_current)]);
    // The record is read again for editing.
    d->computeCalc(d->buffer);
    d->setState(DataSetState::Edit);
    d->notifyRecord(nullptr);
    if (afterEdit)
        afterEdit(*this);
}

void ClientDataSet::post()
{
    d->checkActive();
    if (!isEditing(m_state))
        return;
    d->notifyUpdateData();
    if (beforePost)
        beforePost(*this);
    for (Field *f : d->dataFields)
        if (f->required() && rtl::varIsNull(d->buffer[f->m_index]))
            fail(QStringLiteral("El campo '%1' debe tener un valor").arg(f->displayLabel()));

    if (m_state == DataSetState::Insert) {
        const int phys = d->store.appendRow();
        for (Field *f : d->dataFields)
            d->store.setValue(phys, f->m_slot, d->buffer[f->m_index]);
        d->status.push_back(RowStatus::Inserted);
        const int pos = std::clamp(m_current, 0, recordCount());
        d->view.insert(d->view.begin() + pos, phys);
        m_current = pos;
    } else {
        const int phys = d->view[std::size_t(m_current)];
        const bool any = std::find(d->bufferChanged.begin(), d->bufferChanged.end(), true)
            != d->bufferChanged.end();
        if (any) {
            RowStatus &st = d->status[std::size_t(phys)];
            if (st == RowStatus::Unmodified) {
                d->originals.insert(phys, d->dataRow(phys));
                d->changed.insert(phys, QList<bool>(qsizetype(d->dataFields.size()), false));
                st = RowStatus::Modified;
            }
            if (st == RowStatus::Modified) {
                QList<bool> &ch = d->changed[phys];
                for (std::size_t s = 0; s < d->bufferChanged.size(); ++s)
                    if (d->bufferChanged[s])
                        ch[qsizetype(s)] = true;
            }
            for (Field *f : d->dataFields)
                d->store.setValue(phys, f->m_slot, d->buffer[f->m_index]);
            d->calcCache.remove(phys);
        }
    }
    d->endBuffer();
    d->setState(DataSetState::Browse);
    d->readCurrent();
    d->notifyDataSet();
    if (afterPost)
        afterPost(*this);
}

void ClientDataSet::cancel()
{
    d->checkActive();
    if (!isEditing(m_state))
        return;
    const bool inserting = m_state == DataSetState::Insert;
    if (beforeCancel)
        beforeCancel(*this);
    if (inserting && beforeScroll)
        beforeScroll(*this);
    d->endBuffer();
    if (inserting)
        m_current = d->clampCurrent(m_current);
    d->setState(DataSetState::Browse);
    d->readCurrent();
    d->notifyDataSet();
    if (afterCancel)
        afterCancel(*this);
    if (inserting && afterScroll)
        afterScroll(*this);
}

void ClientDataSet::deleteRecord()
{
    d->checkActive();
    if (m_state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (isEmpty())
        fail(QStringLiteral("No se puede realizar esta operación en un conjunto de datos vacío"));
    if (beforeDelete)
        beforeDelete(*this);
    if (beforeScroll)
        beforeScroll(*this);
    const int phys = d->view[std::size_t(m_current)];
    RowStatus &st = d->status[std::size_t(phys)];
    if (st == RowStatus::Inserted) {
        st = RowStatus::Dead;
        d->store.clearRow(phys);
        d->errors.remove(phys);
    } else {
        if (st == RowStatus::Unmodified)
            d->originals.insert(phys, d->dataRow(phys));
        st = RowStatus::Deleted;
    }
    d->calcCache.remove(phys);
    d->view.erase(d->view.begin() + m_current);
    d->endBuffer();
    m_current = d->clampCurrent(m_current);
    m_eof = d->view.empty();
    m_bof = d->view.empty();
    d->setState(DataSetState::Browse);
    d->readCurrent();
    d->notifyDataSet();
    if (afterDelete)
        afterDelete(*this);
    if (afterScroll)
        afterScroll(*this);
}

void ClientDataSet::checkBrowseMode()
{
    d->checkActive();
    if (!isEditing(m_state))
        return;
    d->notifyUpdateData();
    if (m_modified)
        post();
    else
        cancel();
}

// --- locate ------------------------------------------------------------------------------------

bool ClientDataSet::locate(const QString &keyFields, const QVariant &keyValues, unsigned options)
{
    d->checkActive();
    checkBrowseMode();
    std::vector<Private::Key> keys;
    const QStringList names = keyFields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (names.size() == 1) {
        QVariant v = keyValues;
        if (v.typeId() == QMetaType::QVariantList && v.toList().size() == 1)
            v = v.toList().first();
        keys.push_back(d->makeKey(fieldByName(rtl::trim(names[0])), v));
    } else {
        const QVariantList values = keyValues.toList();
        if (values.size() != names.size())
            fail(QStringLiteral("El número de valores no coincide con el de campos de búsqueda"));
        for (qsizetype i = 0; i < names.size(); ++i)
            keys.push_back(d->makeKey(fieldByName(rtl::trim(names[i])), values[i]));
    }
    if (keys.empty())
        return false;
    if (beforeScroll)
        beforeScroll(*this);
    int found = -1;
    for (std::size_t r = 0; r < d->view.size() && found < 0; ++r) {
        const int phys = d->view[r];
        bool all = true;
        for (const Private::Key &k : keys)
            if (!d->matches(phys, k, options)) {
                all = false;
                break;
            }
        if (all)
            found = int(r);
    }
    if (found < 0)
        return false;
    m_current = found;
    m_bof = m_eof = false;
    d->readCurrent();
    d->notifyDataSet();
    if (afterScroll)
        afterScroll(*this);
    return true;
}

// --- change log --------------------------------------------------------------------------------

int ClientDataSet::changeCount() const
{
    return int(std::count_if(d->status.begin(), d->status.end(), [](RowStatus s) {
        return s == RowStatus::Modified || s == RowStatus::Inserted || s == RowStatus::Deleted;
    }));
}

int ClientDataSet::applyUpdates(int maxErrors)
{
    d->checkActive();
    checkBrowseMode();
    Delta delta;
    for (Field *f : d->dataFields)
        delta.fields.append(f->definition());
    QList<int> sent;
    for (std::size_t p = 0; p < d->status.size(); ++p) {
        const int phys = int(p);
        DeltaRow row;
        row.clientId = phys;
        switch (d->status[p]) {
        case RowStatus::Inserted:
            row.kind = DeltaRow::Kind::Insert;
            row.current = d->dataRow(phys);
            break;
        case RowStatus::Modified:
            row.kind = DeltaRow::Kind::Modify;
            row.original = d->originals.value(phys);
            row.current = d->dataRow(phys);
            row.changed = d->changed.value(phys);
            break;
        case RowStatus::Deleted:
            row.kind = DeltaRow::Kind::Delete;
            row.original = d->originals.value(phys);
            break;
        default:
            continue;
        }
        delta.rows.append(std::move(row));
        sent.append(phys);
    }
    if (sent.isEmpty())
        return 0;
    const ApplyResult result = d->server()->applyUpdates(m_providerName, delta, maxErrors);
    QSet<int> refused;
    for (const RowError &e : result.errors)
        refused.insert(int(e.clientId));
    // Over the limit the provider rolled everything back: the whole log stays to be sent again.
    const bool rolledBack = maxErrors >= 0 && result.errors.size() > maxErrors;
    for (int phys : std::as_const(sent)) {
        if (refused.contains(phys) || rolledBack)
            continue;
        d->mergeRow(phys);
    }
    for (const RowError &e : result.errors)
        d->errors.insert(int(e.clientId), e.message);
    return int(result.errors.size());
}

void ClientDataSet::cancelUpdates()
{
    d->checkActive();
    cancel();
    for (std::size_t p = 0; p < d->status.size(); ++p) {
        const int phys = int(p);
        switch (d->status[p]) {
        case RowStatus::Inserted:
            d->status[p] = RowStatus::Dead;
            d->store.clearRow(phys);
            break;
        case RowStatus::Modified:
        case RowStatus::Deleted: {
            const Row original = d->originals.value(phys);
            for (qsizetype s = 0; s < original.size(); ++s)
                d->store.setValue(phys, int(s), original[s]);
            d->status[p] = RowStatus::Unmodified;
            break;
        }
        default:
            break;
        }
    }
    d->originals.clear();
    d->changed.clear();
    d->errors.clear();
    d->calcCache.clear();
    // Rows the server sent keep their physical order, so the view is rebuilt in that order.
    d->view.clear();
    for (std::size_t p = 0; p < d->status.size(); ++p)
        if (d->status[p] == RowStatus::Unmodified)
            d->view.push_back(int(p));
    m_current = d->clampCurrent(m_current);
    m_bof = m_eof = d->view.empty();
    d->readCurrent();
    d->notifyDataSet();
}

void ClientDataSet::mergeChangeLog()
{
    d->checkActive();
    for (std::size_t p = 0; p < d->status.size(); ++p)
        if (d->status[p] != RowStatus::Unmodified && d->status[p] != RowStatus::Dead)
            d->mergeRow(int(p));
}

UpdateStatus ClientDataSet::updateStatus() const
{
    if (m_state == DataSetState::Insert)
        return UpdateStatus::Inserted;
    if (m_current < 0 || m_current >= recordCount())
        return UpdateStatus::Unmodified;
    switch (d->status[std::size_t(d->view[std::size_t(m_current)])]) {
    case RowStatus::Modified:
        return UpdateStatus::Modified;
    case RowStatus::Inserted:
        return UpdateStatus::Inserted;
    case RowStatus::Deleted:
        return UpdateStatus::Deleted;
    default:
        return UpdateStatus::Unmodified;
    }
}

QString ClientDataSet::rowError(int row) const
{
    if (row < 0 || row >= recordCount())
        return QString();
    return d->errors.value(d->view[std::size_t(row)]);
}

// --- record buffers ----------------------------------------------------------------------------

QVariant ClientDataSet::rowValue(int row, int fieldIndex)
{
    if (!active() || fieldIndex < 0 || fieldIndex >= fieldCount())
        return QVariant();
    Field *f = m_fields[std::size_t(fieldIndex)].get();
    if (isEditing(m_state) && row == m_current)
        return d->buffer.value(fieldIndex);
    int r = row;
    if (m_state == DataSetState::Insert && row > m_current)
        --r;
    if (r < 0 || r >= recordCount())
        return QVariant();
    const int phys = d->view[std::size_t(r)];
    if (!f->isCalculated())
        return d->store.value(phys, f->m_slot);
    if (m_state == DataSetState::Browse && r == m_current)
        return d->currentCalc.value(f->m_slot);
    return d->calcValuesOf(phys).value(f->m_slot);
}

QString ClientDataSet::rowText(int row, int fieldIndex)
{
    if (fieldIndex < 0 || fieldIndex >= fieldCount())
        return QString();
    return m_fields[std::size_t(fieldIndex)]->textOf(rowValue(row, fieldIndex));
}

// --- data sources ------------------------------------------------------------------------------

void ClientDataSet::attachDataSource(DataSource *source)
{
    if (source && !d->sources.contains(source))
        d->sources.append(source);
}

void ClientDataSet::detachDataSource(DataSource *source)
{
    d->sources.removeAll(source);
}

// --- field values ------------------------------------------------------------------------------

QVariant ClientDataSet::activeValue(const Field &field) const
{
    const int index = field.m_index;
    switch (m_state) {
    case DataSetState::CalcFields:
        return d->calcRecord ? d->calcRecord->value(index) : QVariant();
    case DataSetState::Edit:
    case DataSetState::Insert:
        return d->buffer.value(index);
    case DataSetState::Browse:
        if (m_current < 0 || m_current >= recordCount())
            return QVariant();
        if (field.isCalculated())
            return d->currentCalc.value(field.m_slot);
        return d->store.value(d->view[std::size_t(m_current)], field.m_slot);
    case DataSetState::Inactive:
        break;
    }
    return QVariant();
}

void ClientDataSet::setActiveValue(Field &field, const QVariant &value)
{
    switch (m_state) {
    case DataSetState::Inactive:
        failClosed();
    case DataSetState::Browse:
        failNotEditing();
    case DataSetState::CalcFields:
        if (!field.isCalculated() || !d->calcRecord)
            failNotEditing();
        (*d->calcRecord)[field.m_index] = value;
        return;
    case DataSetState::Edit:
    case DataSetState::Insert:
        break;
    }
    d->buffer[field.m_index] = value;
    if (!field.isCalculated()) {
        d->bufferChanged[std::size_t(field.m_slot)] = true;
        m_modified = true;
        if (m_autoCalcFields)
            d->computeCalc(d->buffer);
    }
    if (field.onChange)
        field.onChange(field);
    d->notifyRecord(&field);
}

QVariant ClientDataSet::activeOldValue(const Field &field) const
{
    if (field.isCalculated() || m_state == DataSetState::Insert
        || m_state == DataSetState::Inactive)
        return QVariant();
    if (m_current < 0 || m_current >= recordCount())
        return QVariant();
    const int phys = d->view[std::size_t(m_current)];
    const auto it = d->originals.constFind(phys);
    if (it != d->originals.constEnd())
        return it.value().value(field.m_slot);
    if (d->status[std::size_t(phys)] == RowStatus::Inserted)
        return QVariant();
    return d->store.value(phys, field.m_slot);
}

} // namespace data

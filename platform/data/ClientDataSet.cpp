/*
 * Runs a dataset held in memory: open() fetches a packet, load() moves it into the column store,
 * and a view of physical row numbers gives the order the cursor follows. An edit lives in a buffer
 * until post() writes it to the change log and the store; applyUpdates() later sends the logged
 * changes. Calculated values stay out of the store: the handler runs in the CalcFields state and
 * its results go to the edit buffer, currentCalc or the cache. Operations that move the cursor or
 * change rows end in arrive(), which reads the current record again before the data sources and
 * after-events hear of it.
 */
#include "ClientDataSet.h"

#include "CalcValueCache.h"
#include "ChangeLog.h"
#include "ColumnStore.h"
#include "DataSource.h"
#include "LocateKey.h"
#include "RemoteServer.h"
#include "RowOrder.h"

#include <rtl/Exceptions.h>
#include <rtl/Strings.h>
#include <rtl/Variants.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

namespace data {

namespace {

// Marked as not returning so that functions with a result, such as paramByName(), can end in a
// call to it.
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

// False while onCalcFields runs, even when it works on the record being edited, because the state
// is CalcFields then.
bool isEditing(DataSetState s)
{
    return s == DataSetState::Edit || s == DataSetState::Insert;
}

} // namespace

// The state and shared steps behind the public methods. Rows go by three numbers: the physical
// number in the store, the index in view, and the display row, which also counts a record being
// inserted. With an insert pending at 2, display row 2 is the buffer and display row 3 is view
// index 2.
struct ClientDataSet::Private
{
    explicit Private(ClientDataSet *owner)
        : q(owner)
    {
    }

    // The owning dataset, which holds this object and so outlives it.
    ClientDataSet *q;

    // --- definition
    std::vector<std::unique_ptr<Field>> fields;
    // Plain pointers into fields, rebuilt by relayout() whenever fields gains or loses an element.
    std::vector<Field *> dataFields; // by slot
    std::vector<Field *> calcFields; // by slot
    int dynamicFields = 0;           // fields made from the packet, at the front of fields
    QList<Param> params;
    QList<IndexDef> indexDefs;
    RemoteServer *remoteServer = nullptr;
    QString providerName;
    QString commandText;
    bool autoCalcFields = true;

    // --- rows and cursor
    ColumnStore store;
    // Works on the store by reference, so values must be recorded here before they are overwritten
    // there.
    ChangeLog log {store};
    RowOrder view;
    DataSetState state = DataSetState::Inactive;
    // The view index of the current record, -1 when there are no rows. While a record is appended
    // it equals view.size(), one past the last row.
    int current = -1;
    // Set when a move runs into the end, not when the cursor merely stands on the last row. With
    // no rows and no insert pending, bof and eof are both true.
    bool eof = true;
    bool bof = true;

    // --- record buffers
    QVariantList buffer;             // the record being edited or inserted, one value per field
    std::vector<bool> bufferChanged; // per data field
    // Decides in checkBrowseMode() whether leaving the record posts it or cancels it.
    bool modified = false;
    QVariantList *calcRecord = nullptr; // the record onCalcFields works on
    // The stored row calcRecord is calculated for, whose data values are read from the store
    // only as the handler asks for them; -1 for the edit buffer, which holds them all.
    int calcPhys = -1;
    // Indexed by calculated slot, unlike buffer, which is indexed by field position.
    QVariantList currentCalc; // calculated values of the current record in browse
    CalcValueCache calcCache;
    // Counts handler runs, including those that fail.
    quint64 calcRuns = 0;

    // --- rows announced to onRowsAhead
    quint64 scopes = 0;    // of readingRows() and walkingForward(), numbered from 1
    quint64 announced = 0; // the scope whose rows are announced and not done (0: none)
    quint64 walk = 0;      // the walk going on (0: none)
    int windowFirst = -1;  // the walk's rows announced, windowFirst to windowEnd - 1
    int windowEnd = -1;

    QList<DataSource *> sources;

    // --- layout ------------------------------------------------------------------------------
    void relayout()
    {
        // Data and calculated fields get separate slot numbers. For a data field, a calculated one
        // and another data field, the indexes are 0, 1, 2 and the slots 0, 0, 1.
        dataFields.clear();
        calcFields.clear();
        int i = 0;
        for (auto &f : fields) {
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
        // This destroys the fields, so pointers to them handed out earlier must not be used
        // afterwards. Declared calculated fields come after them and remain.
        fields.erase(fields.begin(), fields.begin() + dynamicFields);
        dynamicFields = 0;
        relayout();
    }

    // Matches the packet's columns to the data fields, making the fields from the packet when none
    // are declared. Returns the packet column of each data slot.
    std::vector<int> bindFields(const QList<FieldDef> &defs)
    {
        // A dataset that declares calculated fields alone still gets its data fields from the
        // packet.
        const bool declared = std::any_of(fields.begin(), fields.end(),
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
            fields.insert(fields.begin(), std::make_move_iterator(made.begin()),
                          std::make_move_iterator(made.end()));
        }
        relayout();
        // Fields are matched by name whatever the letter case, and the first column of a name
        // wins. Fields ID and NAME against packet columns NAME, X, ID give {2, 0}; column X is
        // ignored.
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
        // Null and invalid values both become the invalid QVariant, and so does an empty string
        // for a String field.
        if (!v.isValid() || v.isNull())
            return QVariant();
        const int t = v.typeId();
        // A value that already has the field's own type is returned as it is. The others leave the
        // switch and go through the conversion.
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
        // A failed conversion is raised again as a database error that names the field.
        try {
            return f.convert(v);
        } catch (const rtl::Error &e) {
            fail(QStringLiteral("El valor del campo '%1' no es válido: %2")
                     .arg(f.fieldName(), e.message()));
        }
    }

    void load(DataPacket &packet)
    {
        // The fields must be bound first: the column types and the loaders both follow dataFields,
        // which this call rebuilds.
        const std::vector<int> columnOf = bindFields(packet.fields);
        QList<FieldType> types;
        for (Field *f : dataFields)
            types.append(f->dataType());
        // Taken before loading, because loadRows() empties the packet's rows as it copies them.
        const int n = packet.rowCount();
        if (packet.columns)
            loadColumns(*packet.columns, columnOf, types);
        else
            loadRows(packet, columnOf, types);
        packet.columns.reset();
        log.reset(n);
        view.storeOrder(n);
    }

    // Columns of the fields' own types are shared as they came; only a column of another type
    // is converted value by value.
    void loadColumns(const ColumnStore &from, const std::vector<int> &columnOf,
                     const QList<FieldType> &types)
    {
        // The whole store is taken over only if the packet has the same number of columns, in slot
        // order and with the fields' types. One difference sends every column through the loop
        // below.
        bool same = from.columnCount() == int(dataFields.size());
        for (std::size_t slot = 0; same && slot < dataFields.size(); ++slot)
            same =
                columnOf[slot] == int(slot) && from.columnType(int(slot)) == types[qsizetype(slot)];
        if (same) {
            store = from;
            return;
        }
        store.reset(types);
        const int n = from.rowCount();
        for (std::size_t slot = 0; slot < dataFields.size(); ++slot) {
            const int c = columnOf[slot];
            if (from.columnType(c) == types[qsizetype(slot)]) {
                store.copyColumn(int(slot), from, c);
                continue;
            }
            for (int r = 0; r < n; ++r) {
                const QVariant v = from.value(r, c);
                // The store gets the first try at the value as it came; conversion is left to
                // those it refuses.
                if (!store.tryPush(int(slot), v))
                    store.push(int(slot), toFieldType(*dataFields[slot], v));
            }
        }
        // Columns were filled one after another, so the rows are closed together at the end. Each
        // column must have received n values by now.
        store.endRows(n);
    }

    void loadRows(DataPacket &packet, const std::vector<int> &columnOf,
                  const QList<FieldType> &types)
    {
        store.reset(types);
        const qsizetype n = packet.rows.size();
        store.reserve(int(n));
        for (qsizetype i = 0; i < n; ++i) {
            Row &src = packet.rows[i];
            for (std::size_t slot = 0; slot < dataFields.size(); ++slot) {
                const int c = columnOf[slot];
                // A row shorter than the field list is accepted: in a row of three values, column
                // 3 and those after it read as null.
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
    }

    // What was announced is done: the rows changed, or were read.
    void endAhead()
    {
        if (!announced)
            return;
        // Cleared before the handler is called, so a nested endAhead() from inside it returns at
        // once and the end is reported once.
        announced = 0;
        windowFirst = windowEnd = -1;
        if (q->onRowsAheadDone) {
            try {
                q->onRowsAheadDone(*q);
            } catch (...) {
                // What was prepared goes unused: each calculation reads its own.
            }
        }
    }

    void announce(const QList<int> &rows, quint64 scope)
    {
        // At most one announcement is open at a time; a new one closes the one before it.
        endAhead();
        if (rows.isEmpty() || !q->onRowsAhead)
            return;
        // Set before the handler runs, so that if it throws, endAhead() still sees an open
        // announcement and reports it done.
        announced = scope;
        try {
            q->onRowsAhead(*q, rows);
        } catch (...) {
            endAhead();
        }
    }

    // The stored row of a display row whose calculation is still to come, or -1.
    int uncalculated(int displayRow) const
    {
        // The record being edited or inserted has its calculated values in the buffer.
        if (isEditing(state) && displayRow == current)
            return -1;
        int r = displayRow;
        // Display rows below a pending insert stand one further down than in view: with the insert
        // at 3, display row 5 is view index 4.
        if (state == DataSetState::Insert && displayRow > current)
            --r;
        // In browse, the current record answers from currentCalc and needs no calculation.
        if (r < 0 || r >= int(view.size()) || (state == DataSetState::Browse && r == current))
            return -1;
        const int phys = view[std::size_t(r)];
        return calcCache.find(phys) ? -1 : phys;
    }

    // In a walk, the cursor about to be read: the window of rows from it is announced when the
    // cursor left the one announced before.
    void aheadOfWalk()
    {
        if (!walk || !q->onRowsAhead || calcFields.empty() || state != DataSetState::Browse)
            return;
        // Still inside the announced window. If another scope has announced rows meanwhile,
        // announced no longer equals walk, and a new window starts at the cursor.
        if (announced == walk && current >= windowFirst && current < windowEnd)
            return;
        QList<int> rows;
        const int end = std::min(current + kWalkWindow, int(view.size()));
        for (int r = current; r < end; ++r) {
            const int phys = view[std::size_t(r)];
            // The same test as in readCurrent(): a row is skipped only if it is both shown and
            // held, since an unshown one is calculated again when the cursor reaches it.
            if (!(calcCache.isShown(r) && calcCache.find(phys)))
                rows.append(r);
        }
        announce(rows, walk);
        // The bounds are set after announce(), which resets them through endAhead(). If there was
        // nothing to announce or the handler failed, they stay at -1 and the next row tries again.
        if (announced == walk) {
            windowFirst = current;
            windowEnd = end;
        }
    }

    void clearData()
    {
        // The announcement ends while its rows still exist. The fields, the cursor and the state
        // are left for the caller to set.
        endAhead();
        store.reset({});
        view.clear();
        log.reset(0);
        buffer.clear();
        bufferChanged.clear();
        currentCalc.clear();
        calcCache.clear();
    }

    // --- records -----------------------------------------------------------------------------
    QVariantList record(int phys) const
    {
        // One value per field by position; the calculated ones stay null here, since the store has
        // no column for them.
        QVariantList rec(qsizetype(fields.size()));
        for (Field *f : dataFields)
            rec[f->m_index] = store.value(phys, f->m_slot);
        return rec;
    }

    QVariantList calcOf(const QVariantList &rec) const
    {
        // Goes from positions in the whole record to calculated slots, the form in which the cache
        // and currentCalc keep values.
        QVariantList calc(qsizetype(calcFields.size()));
        for (Field *f : calcFields)
            calc[f->m_slot] = rec[f->m_index];
        return calc;
    }

    // Clears the calculated fields of rec and runs onCalcFields on it in the calculation state;
    // phys is the stored row rec stands for (-1: rec holds the data values too).
    void computeCalc(QVariantList &rec, int phys = -1)
    {
        // Cleared first, so a handler that sets a field only under some condition does not leave
        // the previous value standing. This happens even without a handler.
        for (Field *f : calcFields)
            rec[f->m_index] = QVariant();
        if (calcFields.empty() || !q->onCalcFields)
            return;
        // Puts the previous state back on return and on an exception. Keeping the earlier record
        // and row also lets calculations nest, as when a handler asks rowValue() for a calculated
        // field of another row.
        struct Restore
        {
            Private *p;
            DataSetState state;
            QVariantList *record;
            int phys;
            ~Restore()
            {
                p->state = state;
                p->calcRecord = record;
                p->calcPhys = phys;
            }
        } restore {this, state, calcRecord, calcPhys};
        // Assigned directly and not through setState(), so the data sources are not told of this
        // passing state.
        state = DataSetState::CalcFields;
        calcRecord = &rec;
        calcPhys = phys;
        ++calcRuns;
        q->onCalcFields(*q);
    }

    // The calculated values of a stored row shown at displayRow, computed when it is read into
    // the buffers. A failing handler leaves the values it set so far, as the platform's record
    // buffer would.
    QVariantList calcValuesOf(int phys, int displayRow)
    {
        // A held value is taken here whether or not the row is shown; only readCurrent() insists
        // on a shown row.
        if (const QVariantList *held = calcCache.find(phys))
            return *held;
        return calculate(phys, displayRow);
    }

    QVariantList calculate(int phys, int displayRow)
    {
        // Only the calculated values: the handler reads the data values from the store.
        QVariantList rec(qsizetype(fields.size()));
        try {
            computeCalc(rec, phys);
        } catch (...) {
            // The partial result is kept too. Without it, reading the next column of a failing row
            // would run the handler and raise the error again, and readCurrent() would have
            // nothing to show.
            calcCache.insert(phys, displayRow, calcOf(rec));
            throw;
        }
        QVariantList calc = calcOf(rec);
        calcCache.insert(phys, displayRow, calc);
        return calc;
    }

    // The current row is read into the buffers the controls show: calculated again unless a grid
    // shows it and holds its values already.
    void readCurrent()
    {
        if (calcFields.empty())
            return;
        // Set to nulls first, so that neither an empty dataset nor a failure leaves the values of
        // the previous record in place.
        currentCalc = QVariantList(qsizetype(calcFields.size()));
        if (current < 0 || current >= int(view.size()))
            return;
        // Comes before the calculation, so the announcement already covers the row about to be
        // calculated.
        aheadOfWalk();
        const int phys = view[std::size_t(current)];
        // Values held for an unshown row are not taken: the cursor arriving there calculates them
        // again.
        if (calcCache.isShown(current)) {
            if (const QVariantList *held = calcCache.find(phys)) {
                currentCalc = *held;
                return;
            }
        }
        try {
            currentCalc = calculate(phys, current);
        } catch (...) {
            // calculate() stored what the handler had set before it failed; the current record
            // takes that over before the error goes on.
            if (const QVariantList *partial = calcCache.find(phys))
                currentCalc = *partial;
            throw;
        }
    }

    void startBuffer(int phys)
    {
        // A negative row gives a new record with every value null. Otherwise the stored values are
        // copied and the calculated ones added from currentCalc, moving from slot to position.
        buffer = phys >= 0 ? record(phys) : QVariantList(qsizetype(fields.size()));
        if (phys >= 0)
            for (Field *f : calcFields)
                buffer[f->m_index] = currentCalc.value(f->m_slot);
        bufferChanged.assign(dataFields.size(), false);
    }

    void endBuffer()
    {
        // Drops the edit without changing the state; callers set the next state themselves.
        buffer.clear();
        bufferChanged.clear();
        modified = false;
    }

    // --- cursor ------------------------------------------------------------------------------
    int clampCurrent(int row) const
    {
        // With three rows, 5 becomes 2 and -4 becomes 0; with no rows the answer is -1.
        const int count = int(view.size());
        return count == 0 ? -1 : std::clamp(row, 0, count - 1);
    }

    void setCursor(int row, bool atBof, bool atEof)
    {
        current = row;
        bof = atBof;
        eof = atEof;
    }

    // The current record read into the buffers and the controls told of it. A calculation that
    // fails does not keep them from it: the cursor stands on the record all the same, and they
    // show its data values and the calculated values set before the failure. The error is given
    // back for the operation to raise once the controls know.
    std::exception_ptr readAndTell(int distance)
    {
        std::exception_ptr failed;
        try {
            readCurrent();
        } catch (...) {
            failed = std::current_exception();
        }
        // A distance tells the sources how far the cursor went through the rows. Zero means a jump
        // or changed rows, so they are told that the dataset changed.
        if (distance != 0)
            notifyScrolled(distance);
        else
            notifyDataSet();
        return failed;
    }

    // The one ending of every operation that moved the cursor or changed the rows under it: the
    // current record read again, the controls told (that the cursor went through the rows by
    // distance, or else that the rows changed), the operation's own after-event, and afterScroll
    // when the cursor moved.
    void arrive(const Event &after, bool scrolled, int distance = 0)
    {
        // When the calculation failed, the sources have been told by now, but the after-events
        // below do not run.
        if (const std::exception_ptr failed = readAndTell(distance))
            std::rethrow_exception(failed);
        if (after)
            after(*q);
        if (scrolled && q->afterScroll)
            q->afterScroll(*q);
    }

    // A scroll: a pending edit is posted, beforeScroll runs, then move() places the cursor and
    // gives how far it went through the rows (0: it jumped), or nothing when it stayed.
    template<class Move>
    bool scroll(Move move)
    {
        checkActive();
        // Posting may add a row or change the cursor, so it must come before move() works out its
        // target.
        q->checkBrowseMode();
        if (q->beforeScroll)
            q->beforeScroll(*q);
        const std::optional<int> distance = move();
        // The cursor stayed, so there is no reading, notification or afterScroll, although
        // beforeScroll has already run. The false returned here is also how locate() reports that
        // it found no row.
        if (!distance)
            return false;
        arrive({}, true, *distance);
        return true;
    }

    // insert() and append(): the new buffer at the cursor or after the last row.
    void beginInsert(bool atEnd)
    {
        endAhead();
        checkActive();
        q->checkBrowseMode();
        if (q->beforeInsert)
            q->beforeInsert(*q);
        if (q->beforeScroll)
            q->beforeScroll(*q);
        // Append stands one past the last row. Insert on an empty dataset turns -1 into 0.
        current = atEnd ? int(view.size()) : std::max(current, 0);
        startBuffer(-1);
        bof = eof = false;
        setState(DataSetState::Insert);
        // The handler runs in the Insert state, so it can assign fields of the new record.
        try {
            if (q->onNewRecord)
                q->onNewRecord(*q);
        } catch (...) {
            // Back to browsing: after an append the cursor was past the end and must return to a
            // real row.
            endBuffer();
            current = clampCurrent(current);
            setState(DataSetState::Browse);
            // The new record's error is the one raised, not that of the record shown instead.
            readAndTell(0);
            throw;
        }
        // Values set by onNewRecord do not count as the user's changes, so leaving the new record
        // untouched cancels it instead of posting it.
        modified = false;
        notifyDataSet();
        if (q->afterInsert)
            q->afterInsert(*q);
        if (q->afterScroll)
            q->afterScroll(*q);
    }

    // --- locate ------------------------------------------------------------------------------
    bool matches(int phys, int row, const LocateKey &key, unsigned options)
    {
        Field *f = key.field();
        // A calculated field may run the handler for the row, and its error ends the search. Data
        // fields are compared straight from the store.
        if (f->isCalculated())
            return key.matchesValue(calcValuesOf(phys, row).value(f->m_slot), options);
        return key.matchesStored(store, phys, options);
    }

    // The row of an exact search through the store's index (-1: no row matches), or nothing when
    // the search must pass over the rows: a search of another kind, rows no longer in the order
    // of the store, or the first search of those fields on these rows.
    std::optional<int> indexedFind(const std::vector<LocateKey> &keys, unsigned options) const
    {
        // Only in store order is the row number found in the store also the view index that
        // locate() gives to the cursor.
        if (options != 0 || !view.inStoreOrder())
            return std::nullopt;
        std::vector<int> columns;
        QString key;
        for (const LocateKey &k : keys) {
            const Field *f = k.field();
            // One field that cannot take part rules out the index for the whole search. Otherwise
            // the key grows in the same order as columns, and both must stay in step.
            if (f->isCalculated() || !ColumnStore::keyable(f->dataType()) || !k.appendStoreKey(key))
                return std::nullopt;
            columns.push_back(f->m_slot);
        }
        return store.firstRowWithKey(columns, key);
    }

    // --- notifications -----------------------------------------------------------------------
    template<class Fn>
    void eachSource(Fn fn)
    {
        // Loops over a copy, so a source attached or detached during a notification does not
        // disturb the loop.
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

    void setState(DataSetState to)
    {
        // Setting the same state again tells the sources nothing.
        if (state == to)
            return;
        state = to;
        notifyState();
    }

    void checkActive() const
    {
        if (state == DataSetState::Inactive)
            failClosed();
    }

    RemoteServer *server() const
    {
        if (!remoteServer)
            fail(QStringLiteral("Falta el servidor remoto del conjunto de datos '%1'")
                     .arg(q->objectName()));
        return remoteServer;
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
    // A copy again, as sources may be detached during the loop. The private part still exists
    // here, because members are destroyed after this body.
    const QList<DataSource *> sources = d->sources;
    for (DataSource *s : sources)
        s->setDataSet(nullptr);
}

Field *ClientDataSet::addField(const QString &name, FieldType type, int size, FieldKind kind)
{
    // Fields can be added only while closed: an open store has its columns laid out by the present
    // slots.
    if (active())
        fail(QStringLiteral("No se puede realizar esta operación en un conjunto de datos abierto"));
    d->fields.push_back(std::make_unique<Field>(this, name, type, size, kind));
    d->relayout();
    // The dataset keeps ownership. The pointer holds when more fields are added, since the vector
    // moves the owners and not the fields.
    return d->fields.back().get();
}

int ClientDataSet::fieldCount() const
{
    return int(d->fields.size());
}

Field *ClientDataSet::field(int index) const
{
    if (index < 0 || index >= fieldCount())
        fail(QStringLiteral("Índice de campo fuera de rango: %1").arg(index));
    return d->fields[std::size_t(index)].get();
}

const std::vector<std::unique_ptr<Field>> &ClientDataSet::fields() const
{
    return d->fields;
}

Field *ClientDataSet::findField(const QString &name) const
{
    // Called for every level of every record's walk: names of another length are passed over
    // without comparing them (letter case does not change a name's length).
    for (const auto &f : d->fields)
        if (f->fieldName().size() == name.size()
            && QString::compare(f->fieldName(), name, Qt::CaseInsensitive) == 0)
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

RemoteServer *ClientDataSet::remoteServer() const
{
    return d->remoteServer;
}

void ClientDataSet::setRemoteServer(RemoteServer *server)
{
    d->remoteServer = server;
}

const QString &ClientDataSet::providerName() const
{
    return d->providerName;
}

void ClientDataSet::setProviderName(const QString &name)
{
    d->providerName = name;
}

const QString &ClientDataSet::commandText() const
{
    return d->commandText;
}

void ClientDataSet::setCommandText(const QString &text)
{
    d->commandText = text;
}

Param &ClientDataSet::createParam(const QString &name, FieldType type)
{
    d->params.append(Param {name, type, QVariant()});
    // The reference may stop being valid at the next createParam(), because the list can move its
    // elements as it grows.
    return d->params.last();
}

Param &ClientDataSet::paramByName(const QString &name)
{
    for (Param &p : d->params)
        if (QString::compare(p.name, name, Qt::CaseInsensitive) == 0)
            return p;
    fail(QStringLiteral("Parámetro '%1' no encontrado").arg(name));
}

const QList<Param> &ClientDataSet::params() const
{
    return d->params;
}

void ClientDataSet::addIndexDef(const IndexDef &def)
{
    d->indexDefs.append(def);
}

const QList<IndexDef> &ClientDataSet::indexDefs() const
{
    return d->indexDefs;
}

bool ClientDataSet::autoCalcFields() const
{
    return d->autoCalcFields;
}

void ClientDataSet::setAutoCalcFields(bool on)
{
    d->autoCalcFields = on;
}

// --- open, close, refresh ----------------------------------------------------------------------

bool ClientDataSet::active() const
{
    return d->state != DataSetState::Inactive;
}

DataSetState ClientDataSet::state() const
{
    return d->state;
}

void ClientDataSet::open()
{
    if (active())
        return;
    d->endAhead();
    if (beforeOpen)
        beforeOpen(*this);
    // Requested before anything is cleared or the state changes, so a failing server leaves the
    // dataset closed.
    DataPacket packet = d->server()->getRecords(d->providerName, d->commandText, d->params);
    d->clearData();
    d->load(packet);
    // The cursor starts on the first row with bof set; eof is set at once only when there are no
    // rows.
    d->setCursor(d->clampCurrent(0), true, d->view.empty());
    d->modified = false;
    // The state goes to Browse before the sources hear of the opening, so values can be read from
    // then on.
    d->setState(DataSetState::Browse);
    d->notifyActive(true);
    d->arrive(afterOpen, false);
    // afterScroll follows afterOpen and is called here, not by arrive(), because it is left out
    // when there are no rows.
    if (!isEmpty() && afterScroll)
        afterScroll(*this);
}

void ClientDataSet::close()
{
    if (!active())
        return;
    d->endAhead();
    if (beforeClose)
        beforeClose(*this);
    // A pending edit is dropped without being posted, and clearData() then discards the changes
    // not yet sent.
    d->endBuffer();
    d->clearData();
    d->setCursor(-1, true, true);
    d->setState(DataSetState::Inactive);
    d->notifyActive(false);
    // Done after the sources were told of the closing, so that the fields still exist while they
    // react.
    d->dropDynamicFields();
    if (afterClose)
        afterClose(*this);
}

void ClientDataSet::refresh()
{
    d->checkActive();
    d->endAhead();
    // The pending edit is posted first, so that it counts among the changes checked next.
    checkBrowseMode();
    // Loading resets the change log, so unsent changes would be lost; the refresh is refused
    // instead.
    if (changeCount() > 0)
        fail(QStringLiteral("Debe aplicar las actualizaciones antes de refrescar los datos"));
    if (beforeRefresh)
        beforeRefresh(*this);
    DataPacket packet = d->server()->getRecords(d->providerName, d->commandText, d->params);
    // The fields stay as they are: the dynamic ones count as declared for the new packet.
    const int dynamic = d->dynamicFields;
    d->dynamicFields = 0;
    d->clearData();
    try {
        d->load(packet);
    } catch (...) {
        // The count must be back before close(), which uses it to drop the fields made from the
        // packet.
        d->dynamicFields = dynamic;
        close();
        throw;
    }
    d->dynamicFields = dynamic;
    // The cursor is kept by position, not by key: on row 7 with five rows coming back, it lands on
    // row 4.
    const int row = d->clampCurrent(d->current);
    d->setCursor(row, row <= 0, d->view.empty());
    d->arrive(afterRefresh, false);
}

// --- navigation --------------------------------------------------------------------------------

int ClientDataSet::recordCount() const
{
    return int(d->view.size());
}

int ClientDataSet::displayRowCount() const
{
    // The record being inserted takes a display row although view does not hold it yet.
    return recordCount() + (d->state == DataSetState::Insert ? 1 : 0);
}

quint64 ClientDataSet::calculationCount() const
{
    return d->calcRuns;
}

bool ClientDataSet::eof() const
{
    return d->eof;
}

bool ClientDataSet::bof() const
{
    return d->bof;
}

int ClientDataSet::currentRow() const
{
    return d->current;
}

void ClientDataSet::first()
{
    // Gives 0 even if the cursor was already on the first row or there are no rows, so the sources
    // are told and afterScroll runs in either case.
    d->scroll([this] {
        d->calcCache.clear(); // the buffers are read again from the first record
        d->setCursor(d->clampCurrent(0), true, d->view.empty());
        return std::optional<int>(0);
    });
}

void ClientDataSet::last()
{
    d->scroll([this] {
        d->calcCache.clear(); // the buffers are read again up to the last record
        d->setCursor(d->clampCurrent(recordCount() - 1), d->view.empty(), true);
        return std::optional<int>(0);
    });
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
    d->scroll([this, distance]() -> std::optional<int> {
        const int count = recordCount();
        int moved = 0;
        if (distance > 0 && !d->eof && count > 0) {
            // With ten rows and the cursor on 8, moving by 5 stops at 9; the distance covered is
            // 1, less than asked, so eof is set. From row 9, next() sets eof without moving, which
            // is what ends a loop that runs until eof.
            const int target = std::min(d->current + distance, count - 1);
            moved = target - d->current;
            if (moved < distance)
                d->eof = true;
            if (moved > 0)
                d->bof = false;
            d->current = target;
        } else if (distance < 0 && !d->bof && count > 0) {
            // The same backwards: from row 2, moving by -5 stops at 0, and since -2 is greater
            // than -5, bof is set.
            const int target = std::max(d->current + distance, 0);
            moved = target - d->current;
            if (moved > distance)
                d->bof = true;
            if (moved < 0)
                d->eof = false;
            d->current = target;
        }
        // eof or bof may have changed although the cursor stayed; the sources are not told of
        // that.
        if (moved == 0)
            return std::nullopt;
        return moved;
    });
}

void ClientDataSet::setCurrentRow(int row)
{
    d->checkActive();
    // While a record is being edited, choosing its own row still goes on to post or cancel it.
    if (row == d->current && !isEditing(d->state))
        return;
    checkBrowseMode();
    // Posting an insert may have shifted the rows under the target.
    row = d->clampCurrent(row);
    // Goes through moveBy() so that the sources learn the distance. The target is inside the rows,
    // so the move covers the full distance and sets neither eof nor bof.
    if (row != d->current)
        moveBy(row - d->current);
}

// --- editing -----------------------------------------------------------------------------------

void ClientDataSet::insert()
{
    d->beginInsert(false);
}

void ClientDataSet::append()
{
    d->beginInsert(true);
}

bool ClientDataSet::modified() const
{
    return d->modified;
}

void ClientDataSet::edit()
{
    d->endAhead();
    d->checkActive();
    if (isEditing(d->state))
        return;
    // There is no record to edit, so a new one is started instead.
    if (isEmpty()) {
        insert();
        return;
    }
    if (beforeEdit)
        beforeEdit(*this);
    // Fills the buffer before the calculation, because the handler then reads its data values from
    // there and not from the store.
    d->startBuffer(d->view[std::size_t(d->current)]);
    // The record is read again for editing.
    d->computeCalc(d->buffer);
    // Changed only after the calculation: if the handler fails, the dataset is still browsing.
    d->setState(DataSetState::Edit);
    d->notifyRecord(nullptr);
    if (afterEdit)
        afterEdit(*this);
}

void ClientDataSet::post()
{
    d->endAhead();
    d->checkActive();
    if (!isEditing(d->state))
        return;
    // The sources are told while the state still accepts assignments, so what they assign now is
    // part of this post.
    d->notifyUpdateData();
    if (beforePost)
        beforePost(*this);
    // Checked before anything is written: a missing value leaves the record in editing with its
    // buffer whole, ready to be completed.
    for (Field *f : d->dataFields)
        if (f->required() && rtl::varIsNull(d->buffer[f->m_index]))
            fail(QStringLiteral("El campo '%1' debe tener un valor").arg(f->displayLabel()));

    if (d->state == DataSetState::Insert) {
        // The new row goes to the end of the store wherever it is shown; its place among the
        // others is set in view alone.
        const int phys = d->store.appendRow();
        for (Field *f : d->dataFields)
            d->store.setValue(phys, f->m_slot, d->buffer[f->m_index]);
        d->log.recordInsert(phys);
        // Appending to four rows has the cursor at 4, which puts the new row after the last; an
        // insert at 1 pushes the old row 1 down.
        const int pos = std::clamp(d->current, 0, recordCount());
        d->view.insert(pos, phys);
        d->current = pos;
    } else {
        const int phys = d->view[std::size_t(d->current)];
        const bool any = std::find(d->bufferChanged.begin(), d->bufferChanged.end(), true)
            != d->bufferChanged.end();
        // If no data field was assigned, the row keeps its status and its cached values, and there
        // is no change to send.
        if (any) {
            // Must come before the writes below, because the log copies the values as read out of
            // the store.
            d->log.recordEdit(phys, d->bufferChanged);
            for (Field *f : d->dataFields)
                d->store.setValue(phys, f->m_slot, d->buffer[f->m_index]);
            // The values held were calculated from the old data. arrive() calculates the row anew.
            d->calcCache.remove(phys);
        }
    }
    d->endBuffer();
    d->setState(DataSetState::Browse);
    d->arrive(afterPost, false);
}

void ClientDataSet::cancel()
{
    d->endAhead();
    d->checkActive();
    if (!isEditing(d->state))
        return;
    // Remembered now, because the state is Browse by the time arrive() needs to know whether the
    // cursor moved.
    const bool inserting = d->state == DataSetState::Insert;
    if (beforeCancel)
        beforeCancel(*this);
    if (inserting && beforeScroll)
        beforeScroll(*this);
    d->endBuffer();
    // A cancelled append leaves the cursor past the end: with four rows it goes from 4 to 3.
    if (inserting)
        d->current = d->clampCurrent(d->current);
    d->setState(DataSetState::Browse);
    d->arrive(afterCancel, inserting);
}

void ClientDataSet::deleteRecord()
{
    d->endAhead();
    d->checkActive();
    // The record is not among the rows yet, so deleting it means dropping the buffer.
    if (d->state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (isEmpty())
        fail(QStringLiteral("No se puede realizar esta operación en un conjunto de datos vacío"));
    if (beforeDelete)
        beforeDelete(*this);
    if (beforeScroll)
        beforeScroll(*this);
    const int phys = d->view[std::size_t(d->current)];
    // Recorded in the log before the row leaves view. The log keeps its number and original
    // values, so that delta() can still send the deletion.
    d->log.recordDelete(phys);
    d->calcCache.remove(phys);
    d->view.erase(d->current);
    // A pending edit of the deleted row is dropped, not posted.
    d->endBuffer();
    // The cursor keeps its index and so stands on the row that followed; deleting the last row
    // moves it to the one before.
    d->setCursor(d->clampCurrent(d->current), d->view.empty(), d->view.empty());
    d->setState(DataSetState::Browse);
    d->arrive(afterDelete, true);
}

void ClientDataSet::checkBrowseMode()
{
    d->checkActive();
    if (!isEditing(d->state))
        return;
    // Told before modified is tested: a source that assigns a field now turns what would be a
    // cancel into a post.
    d->notifyUpdateData();
    if (d->modified)
        post();
    else
        cancel();
}

// --- locate ------------------------------------------------------------------------------------

bool ClientDataSet::locate(const QString &keyFields, const QVariant &keyValues, unsigned options)
{
    d->checkActive();
    checkBrowseMode();
    std::vector<LocateKey> keys;
    const auto addKey = [&](const QString &name, const QVariant &value) {
        Field *f = fieldByName(rtl::trim(name));
        keys.emplace_back(f, f->m_slot, value);
    };
    const QStringList names = keyFields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // A search by one field takes its value bare or as a list of one.
    if (names.size() == 1) {
        QVariant v = keyValues;
        if (v.typeId() == QMetaType::QVariantList && v.toList().size() == 1)
            v = v.toList().first();
        addKey(names[0], v);
    } else {
        // Several fields need one value each, in the order of their names. A single value that is
        // not a list gives an empty list here, so the count does not match and the search fails.
        const QVariantList values = keyValues.toList();
        if (values.size() != names.size())
            fail(QStringLiteral("El número de valores no coincide con el de campos de búsqueda"));
        for (qsizetype i = 0; i < names.size(); ++i)
            addKey(names[i], values[i]);
    }
    // Empty field names with no values get this far. Without this test, a comparison of no keys
    // would accept the first row.
    if (keys.empty())
        return false;
    return d->scroll([&]() -> std::optional<int> {
        // An answer from the index is final, including -1 for no match; only without an answer are
        // the rows walked.
        if (const std::optional<int> found = d->indexedFind(keys, options)) {
            if (*found < 0)
                return std::nullopt;
            d->setCursor(*found, false, false);
            return 0;
        }
        // The first match in view order wins. The keys of a row are compared in turn and stop at
        // the first mismatch, so a calculated field named last is worked out only for rows that
        // match the others.
        for (std::size_t r = 0; r < d->view.size(); ++r) {
            const int phys = d->view[r];
            const bool all = std::all_of(keys.begin(), keys.end(), [&](const LocateKey &k) {
                return d->matches(phys, int(r), k, options);
            });
            if (all) {
                d->setCursor(int(r), false, false);
                return 0;
            }
        }
        return std::nullopt;
    });
}

// --- change log --------------------------------------------------------------------------------

int ClientDataSet::changeCount() const
{
    return d->log.count();
}

int ClientDataSet::applyUpdates(int maxErrors)
{
    d->endAhead();
    d->checkActive();
    checkBrowseMode();
    // Definitions are listed by data slot, the same order in which the log writes the values of a
    // changed row.
    QList<FieldDef> definitions;
    for (Field *f : d->dataFields)
        definitions.append(f->definition());
    const Delta delta = d->log.delta(definitions);
    // With no changes the server is not called.
    if (delta.rows.isEmpty())
        return 0;
    const ApplyResult result = d->server()->applyUpdates(d->providerName, delta, maxErrors);
    d->log.applied(delta, result, maxErrors);
    return int(result.errors.size());
}

void ClientDataSet::cancelUpdates()
{
    d->endAhead();
    d->checkActive();
    // Drops a pending edit first; in browse this does nothing.
    cancel();
    // Deleted rows come back and unsent inserted ones disappear, with the rest in physical order.
    d->view.assign(d->log.revertAll());
    // Cached values may come from edits that have just been undone.
    d->calcCache.clear();
    d->setCursor(d->clampCurrent(d->current), d->view.empty(), d->view.empty());
    d->arrive({}, false);
}

void ClientDataSet::mergeChangeLog()
{
    d->checkActive();
    d->log.mergeAll();
}

UpdateStatus ClientDataSet::updateStatus() const
{
    // Tested first, since a record being inserted has no physical row and an append stands past
    // the end of view.
    if (d->state == DataSetState::Insert)
        return UpdateStatus::Inserted;
    if (d->current < 0 || d->current >= recordCount())
        return UpdateStatus::Unmodified;
    switch (d->log.status(d->view[std::size_t(d->current)])) {
    case ChangeLog::Status::Modified:
        return UpdateStatus::Modified;
    case ChangeLog::Status::Inserted:
        return UpdateStatus::Inserted;
    case ChangeLog::Status::Deleted:
        return UpdateStatus::Deleted;
    default:
        return UpdateStatus::Unmodified;
    }
}

QString ClientDataSet::rowError(int row) const
{
    if (row < 0 || row >= recordCount())
        return QString();
    return d->log.error(d->view[std::size_t(row)]);
}

// --- record buffers ----------------------------------------------------------------------------

QVariant ClientDataSet::rowValue(int row, int fieldIndex)
{
    // A closed dataset or an index out of range reads as null instead of raising an error.
    if (!active() || fieldIndex < 0 || fieldIndex >= fieldCount())
        return QVariant();
    Field *f = d->fields[std::size_t(fieldIndex)].get();
    if (isEditing(d->state) && row == d->current)
        return d->buffer.value(fieldIndex);
    int r = row;
    // With an insert pending at 3, display row 5 reads view index 4.
    if (d->state == DataSetState::Insert && row > d->current)
        --r;
    if (r < 0 || r >= recordCount())
        return QVariant();
    const int phys = d->view[std::size_t(r)];
    if (!f->isCalculated())
        return d->store.value(phys, f->m_slot);
    if (d->state == DataSetState::Browse && r == d->current)
        return d->currentCalc.value(f->m_slot);
    // Takes the display row as given, not the shifted index, because the cache compares it with
    // the rows the viewers show.
    return d->calcValuesOf(phys, row).value(f->m_slot);
}

void ClientDataSet::recalculate()
{
    // A handler that calls this during its own calculation would otherwise start the calculation
    // again without end.
    if (d->state == DataSetState::Inactive || d->state == DataSetState::CalcFields)
        return;
    // Worked out as the server holds them now: nothing prepared before is taken.
    d->endAhead();
    d->calcCache.clear();
    std::exception_ptr failed;
    try {
        // A record in editing is calculated from its buffer, which may differ from the stored row.
        if (isEditing(d->state))
            d->computeCalc(d->buffer);
        else
            d->readCurrent();
    } catch (...) {
        failed = std::current_exception();
    }
    // The sources are told even after a failure, so they show the values as far as they were set;
    // the error follows.
    d->eachSource([](DataSource *s) { s->notifyCalculatedChanged(); });
    if (failed)
        std::rethrow_exception(failed);
}

ClientDataSet::RowsAhead::RowsAhead(ClientDataSet *dataSet, quint64 scope)
    : m_dataSet(dataSet)
    , m_scope(scope)
{
}

ClientDataSet::RowsAhead::RowsAhead(RowsAhead &&other) noexcept
    : m_dataSet(std::move(other.m_dataSet))
    , m_scope(std::exchange(other.m_scope, 0))
{
}

ClientDataSet::RowsAhead &ClientDataSet::RowsAhead::operator=(RowsAhead &&other) noexcept
{
    if (this != &other) {
        // The scope held so far ends before the new one is taken over.
        end();
        m_dataSet = std::move(other.m_dataSet);
        m_scope = std::exchange(other.m_scope, 0);
    }
    return *this;
}

ClientDataSet::RowsAhead::~RowsAhead()
{
    end();
}

void ClientDataSet::RowsAhead::end()
{
    // Taken out at once, so a second end(), such as the destructor's after an explicit one, does
    // nothing.
    const quint64 scope = std::exchange(m_scope, 0);
    if (!scope || !m_dataSet)
        return;
    Private &p = *m_dataSet->d;
    // A scope ends only what is still its own: if walk 3 was replaced by walk 4, ending 3 leaves 4
    // going.
    if (p.walk == scope)
        p.walk = 0;
    if (p.announced == scope)
        p.endAhead();
}

ClientDataSet::RowsAhead ClientDataSet::readingRows(int first, int count)
{
    const quint64 scope = ++d->scopes;
    // The caller gets an object here too; since its scope has announced nothing, ending it has no
    // effect.
    if (!onRowsAhead || d->calcFields.empty() || d->state == DataSetState::CalcFields)
        return RowsAhead(this, scope);
    QList<int> rows;
    // The range is cut to the display rows: first -2 with count 5 gives rows 0, 1 and 2. Rows
    // whose calculated values are already at hand are left out.
    for (int r = std::max(first, 0), end = std::min(first + count, displayRowCount()); r < end; ++r)
        if (d->uncalculated(r) >= 0)
            rows.append(r);
    d->announce(rows, scope);
    return RowsAhead(this, scope);
}

ClientDataSet::RowsAhead ClientDataSet::walkingForward()
{
    const quint64 scope = ++d->scopes;
    // Nothing is announced yet; that happens when readCurrent() next reads a record in browse. A
    // walk already going on is replaced.
    d->endAhead();
    d->walk = scope;
    return RowsAhead(this, scope);
}

void ClientDataSet::setShownRows(const void *viewer, int first, int count)
{
    // The pointer serves only as a key. A viewer that goes away must pass count 0, or its rows go
    // on counting as shown.
    d->calcCache.setShown(viewer, first, count);
}

QString ClientDataSet::rowText(int row, int fieldIndex)
{
    if (fieldIndex < 0 || fieldIndex >= fieldCount())
        return QString();
    return d->fields[std::size_t(fieldIndex)]->textOf(rowValue(row, fieldIndex));
}

// --- data sources ------------------------------------------------------------------------------

void ClientDataSet::attachDataSource(DataSource *source)
{
    // A source is listed once, so attaching it twice does not notify it twice.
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
    switch (d->state) {
    case DataSetState::CalcFields:
        // During a calculation, fields answer for the record being calculated, not for the one
        // under the cursor.
        if (!d->calcRecord)
            return QVariant();
        // For a stored row the record passed to the handler has no data values; they are read from
        // the store here. With calcPhys at -1, the edit buffer supplies both kinds.
        if (d->calcPhys >= 0 && !field.isCalculated())
            return d->calcPhys < d->store.rowCount() ? d->store.value(d->calcPhys, field.m_slot)
                                                     : QVariant();
        return d->calcRecord->value(index);
    case DataSetState::Edit:
    case DataSetState::Insert:
        return d->buffer.value(index);
    case DataSetState::Browse:
        if (d->current < 0 || d->current >= recordCount())
            return QVariant();
        if (field.isCalculated())
            return d->currentCalc.value(field.m_slot);
        return d->store.value(d->view[std::size_t(d->current)], field.m_slot);
    case DataSetState::Inactive:
        break;
    }
    return QVariant();
}

void ClientDataSet::setActiveValue(Field &field, const QVariant &value)
{
    switch (d->state) {
    case DataSetState::Inactive:
        failClosed();
    case DataSetState::Browse:
        failNotEditing();
    case DataSetState::CalcFields:
        // The handler may assign calculated fields alone; assigning a data field raises the same
        // error as in browse.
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
        // Marked even if the new value equals the old one, so the log counts the field as assigned
        // once the record is posted.
        d->bufferChanged[std::size_t(field.m_slot)] = true;
        d->modified = true;
        // Runs after the new value is in the buffer and before onChange, so both handlers see it
        // and onChange also finds the calculated values up to date.
        if (d->autoCalcFields) {
            try {
                d->computeCalc(d->buffer);
            } catch (...) {
                // The field holds its new value all the same: the controls show it, and the
                // calculated values as far as they got, before the error goes on.
                d->notifyRecord(&field);
                throw;
            }
        }
    }
    if (field.onChange)
        field.onChange(field);
    d->notifyRecord(&field);
}

QVariant ClientDataSet::activeOldValue(const Field &field) const
{
    // An inserted record has no earlier value, and a calculated field has no column to look in.
    if (field.isCalculated() || d->state == DataSetState::Insert
        || d->state == DataSetState::Inactive)
        return QVariant();
    if (d->current < 0 || d->current >= recordCount())
        return QVariant();
    // During an edit this is the value as read, not the one before the present edit: read as 1,
    // posted as 2 and now being changed to 3, it gives 1.
    return d->log.originalValue(d->view[std::size_t(d->current)], field.m_slot);
}

} // namespace data

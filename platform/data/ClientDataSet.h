#pragma once

#include "DataPacket.h"
#include "Field.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace data {

class DataSource;
class RemoteServer;

enum class DataSetState { Inactive, Browse, Edit, Insert, CalcFields };

enum LocateOption : unsigned {
    loCaseInsensitive = 1, // letter case and accents do not count (rtl::foldForSearch)
    loPartialKey = 2,
};

struct IndexDef
{
    QString name;
    QString fields; // "COD_EMPR;TIP_JEDE;COD_JEDE"
    unsigned options = 0;
};

enum class UpdateStatus { Unmodified, Modified, Inserted, Deleted };

// The platform's client dataset: rows fetched from a provider of its remote server, typed and
// calculated fields, the platform's states and events, a change log applied back through the
// provider. Errors are rtl::DatabaseError (and the conversion errors of rtl); they propagate out of
// the operation that raised them, also when an event handler raised them.
class ClientDataSet : public QObject
{
    Q_OBJECT
public:
    explicit ClientDataSet(QObject *parent = nullptr);
    ~ClientDataSet() override;

    // --- definition -----------------------------------------------------------------------
    // Fields declared in code; without declared data fields, open() makes them from the packet.
    Field *addField(const QString &name, FieldType type, int size = 0,
                    FieldKind kind = FieldKind::Data);
    int fieldCount() const;
    Field *field(int index) const;
    const std::vector<std::unique_ptr<Field>> &fields() const;
    // Case-insensitive; throws DatabaseError "Campo 'X' no encontrado".
    Field *fieldByName(const QString &name) const;
    Field *findField(const QString &name) const;

    RemoteServer *remoteServer() const;
    void setRemoteServer(RemoteServer *server);
    const QString &providerName() const;
    void setProviderName(const QString &name);
    const QString &commandText() const;
    void setCommandText(const QString &text);

    Param &createParam(const QString &name, FieldType type);
    Param &paramByName(const QString &name); // throws DatabaseError when missing
    const QList<Param> &params() const;

    void addIndexDef(const IndexDef &def);
    const QList<IndexDef> &indexDefs() const;

    bool autoCalcFields() const;
    void setAutoCalcFields(bool on);

    // --- state and navigation ---------------------------------------------------------------
    void open();
    void close();
    bool active() const;
    void setActive(bool on) { on ? open() : close(); }
    DataSetState state() const;
    void refresh();

    void first();
    void last();
    void next();
    void prior();
    void moveBy(int distance);
    bool eof() const;
    bool bof() const;
    int recordCount() const; // rows not deleted
    bool isEmpty() const { return recordCount() == 0; }
    int currentRow() const;      // 0-based, -1 when empty
    void setCurrentRow(int row); // as a scroll: fires the scroll events
    int recNo() const { return currentRow() + 1; }

    void insert();
    void append();
    void edit();
    void post();
    void cancel();
    void deleteRecord();
    void checkBrowseMode(); // posts a pending edit or insert
    bool modified() const;

    // keyFields "A;B"; keyValues a value or, for several fields, a QVariantList.
    bool locate(const QString &keyFields, const QVariant &keyValues, unsigned options = 0);

    // --- change log --------------------------------------------------------------------------
    int changeCount() const;
    // Sends the change log to the provider. Returns the number of refused rows; refused rows stay
    // in the log with their reason (rowError), the rest is merged.
    int applyUpdates(int maxErrors);
    void cancelUpdates();
    void mergeChangeLog();
    UpdateStatus updateStatus() const; // of the current row
    QString rowError(int row) const;   // reason the server gave, or ""

    // --- record buffers for controls ---------------------------------------------------------
    // The value of a field in any row without moving the cursor, as a grid reads the rows it
    // shows. The calculated fields of a row are computed when the row is read into the buffers
    // and kept while a grid shows it (setShownRows); a row no grid shows keeps them only until
    // another row is read. first() and last() read the buffers again.
    QVariant rowValue(int row, int fieldIndex);
    // The display rows a viewer (a grid) shows, first to first + count - 1; count 0 when it
    // shows none (hidden, or gone). Rows that no viewer shows any more lose their values.
    void setShownRows(const void *viewer, int first, int count);
    QString rowText(int row, int fieldIndex);
    // The rows a grid shows: the records plus, while inserting, the new record at currentRow().
    int displayRowCount() const;
    // The calculated fields of the records in the buffers worked out again as the server holds
    // them now, in any state, without reading the rows again: the data values and a pending edit
    // stay. For names that could not be read while the server was away. A failing calculation
    // leaves what it set so far, shown, and then raises its error.
    void recalculate();
    // How many times onCalcFields has run since the dataset was made.
    quint64 calculationCount() const;

    // --- rows read together --------------------------------------------------------------------
    // Rows about to be read into the buffers one after another are announced to onRowsAhead
    // before the first is calculated, so that the handler may prepare their calculations
    // together; onRowsAheadDone follows once they are read, or will not be: when the scope that
    // announced them ends, or before anything else changes the rows (a write, a refresh, an edit,
    // a close). Each calculation still runs as the row is read, as always.
    class RowsAhead
    {
    public:
        RowsAhead() = default;
        RowsAhead(RowsAhead &&other) noexcept;
        RowsAhead &operator=(RowsAhead &&other) noexcept;
        RowsAhead(const RowsAhead &) = delete;
        RowsAhead &operator=(const RowsAhead &) = delete;
        ~RowsAhead();

    private:
        friend class ClientDataSet;
        RowsAhead(ClientDataSet *dataSet, quint64 scope);
        void end();
        QPointer<ClientDataSet> m_dataSet;
        quint64 m_scope = 0;
    };
    // The display rows first to first + count - 1 (a grid's screen being painted): those of them
    // not calculated in the buffers are announced.
    [[nodiscard]] RowsAhead readingRows(int first, int count);
    // A walk from the current record forward, one record at a time (a report): the records ahead
    // of the cursor are announced a window at a time, as the cursor reaches each.
    [[nodiscard]] RowsAhead walkingForward();
    // The rows a walk announces at once.
    static constexpr int kWalkWindow = 40;

    // --- data sources ------------------------------------------------------------------------
    void attachDataSource(DataSource *source);
    void detachDataSource(DataSource *source);

    // --- events (single handlers, called synchronously) --------------------------------------
    using Event = std::function<void(ClientDataSet &)>;
    Event beforeOpen, afterOpen, beforeClose, afterClose;
    Event beforeInsert, afterInsert, beforeEdit, afterEdit;
    Event beforePost, afterPost, beforeCancel, afterCancel;
    Event beforeDelete, afterDelete, beforeScroll, afterScroll;
    Event beforeRefresh, afterRefresh;
    Event onNewRecord, onCalcFields;
    // The display rows about to be read (readingRows(), walkingForward()), in the order they
    // will be; the handler must not move the cursor. What it raises is not raised: each
    // calculation reads its own values all the same.
    std::function<void(ClientDataSet &, const QList<int> &rows)> onRowsAhead;
    Event onRowsAheadDone;

    // Used by Field.
    QVariant activeValue(const Field &field) const;
    void setActiveValue(Field &field, const QVariant &value);
    QVariant activeOldValue(const Field &field) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace data

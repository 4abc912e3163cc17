// The client dataset against an in-process provider. The provider is a small stand-in here on
// purpose: these cases are about the dataset's own behaviour (event order, buffering, the change
// log), which the server does not take part in.
#include <data/ClientDataSet.h>
#include <data/ColumnStore.h>
#include <data/DataSource.h>
#include <data/RemoteServer.h>
#include <rtl/Exceptions.h>

#include <QtTest>

#include <memory>
#include <utility>

using namespace data;

namespace {

// Answers each request with the same packet, whatever provider, command or parameters it names,
// and keeps a record of what it was asked. A test that wants another answer changes packet before
// the next open.
class FakeServer : public RemoteServer
{
public:
    DataPacket packet;
    QStringList commands;
    int getRecordsCalls = 0;
    QList<Delta> deltas;
    QList<int> maxErrorsSeen;
    // Decides the answer to a delta. Left empty, or set back to nullptr, it makes the server
    // accept all the rows sent.
    std::function<ApplyResult(const Delta &, int)> apply;

    DataPacket getRecords(const QString &provider, const QString &commandText,
                          const QList<Param> &params) override
    {
        ++getRecordsCalls;
        commands << provider + QLatin1Char('|') + commandText;
        return packet;
    }
    ApplyResult applyUpdates(const QString &, const Delta &delta, int maxErrors) override
    {
        // Recorded before apply is asked, so a test can look at a delta whose rows were refused.
        deltas << delta;
        maxErrorsSeen << maxErrors;
        if (apply)
            return apply(delta, maxErrors);
        // The first value is the number of rows applied, the second the list of errors; here the
        // whole delta is applied without one.
        return ApplyResult {int(delta.rows.size()), {}};
    }
    QVariant invoke(const QString &, QVariantList &) override { return QVariant(); }
};

// The data most tests start from. The names ABC and abd share a beginning just when case is
// ignored, and x shares none, which lets the searches tell their options apart. The column is
// called NAME in capitals, while Setup declares its field in lower case.
DataPacket threeRows()
{
    DataPacket p;
    p.fields = {FieldDef {"ID", FieldType::Integer}, FieldDef {"NAME", FieldType::String, 10}};
    p.rows = {{QVariant(qlonglong(1)), QVariant("ABC")},
              {QVariant(qlonglong(2)), QVariant("abd")},
              {QVariant(qlonglong(3)), QVariant("x")}};
    return p;
}

// Records what the dataset and its data source tell, in order.
struct Recorder
{
    QStringList log;
};

// A data-aware control as the dataset sees it: it hears the notifications and, before a post,
// writes what the user typed into its field.
class ControlLink : public DataLink
{
public:
    QStringList log;
    Field *field = nullptr;
    QString typed;
    // Makes updateData() write a text with a letter in it, so field has to point at an integer
    // field for the write to be refused.
    bool typedIsBad = false;

    void activeChanged(bool active) override { log << (active ? "active" : "inactive"); }
    void dataSetChanged() override { log << "dataset"; }
    void recordChanged(Field *f) override
    {
        // A null field means that the record as a whole changed; otherwise the entry names the one
        // field.
        log << (f ? "field:" + f->fieldName() : QStringLiteral("record"));
    }
    void dataSetScrolled(int distance) override
    {
        log << QStringLiteral("scroll:%1").arg(distance);
    }
    void stateChanged() override { log << "state"; }
    // Called by a post before the record is stored. An exception from setAsString() passes through
    // here to the post and stops it.
    void updateData() override
    {
        // In the other branch exchange() empties typed before the field is written, so the text is
        // written once even though this method runs again at the next post.
        if (typedIsBad)
            field->setAsString("x1"); // an integer field: refused
        else if (!typed.isEmpty())
            field->setAsString(std::exchange(typed, QString()));
    }
};

// A panel of edits as the dataset sees it: at every notification it reads what it would show,
// each field's text in field order.
class PanelLink : public DataLink
{
public:
    // Keeps a reference to the dataset, so the dataset has to outlive the link.
    explicit PanelLink(const ClientDataSet &ds)
        : m_ds(ds)
    {
    }
    QStringList shown;

    void dataSetChanged() override { read(QStringLiteral("dataset")); }
    void recordChanged(Field *f) override
    {
        read(f ? QStringLiteral("field:") + f->fieldName() : QStringLiteral("record"));
    }
    void dataSetScrolled(int distance) override { read(QStringLiteral("scroll:%1").arg(distance)); }

private:
    // Reads the fields at the moment of the notification, so shown tells what a control would have
    // painted then and not how things ended. For example, "scroll:1=3/x/1/" is a scroll by one
    // after which ID was 3, NAME x, LEN 1 and the fourth field empty.
    void read(const QString &why)
    {
        QStringList values;
        // A null field gives an empty text and still gets its slash, so the position tells which
        // field is missing.
        for (const auto &f : m_ds.fields())
            values << f->asString();
        shown << why + QLatin1Char('=') + values.join(QLatin1Char('/'));
    }
    const ClientDataSet &m_ds;
};

// A dataset with two data fields and a calculated one, whose handlers write into one common log;
// the order of its entries is what the tests compare. The handlers hold references to the members,
// so a Setup has to stay where it was built.
struct Setup
{
    // Members are destroyed in reverse order, so the source goes before the dataset it watches,
    // and the dataset before the server it asks.
    FakeServer server;
    ClientDataSet ds;
    DataSource source;
    Recorder rec;
    Field *id = nullptr;
    Field *name = nullptr;
    Field *len = nullptr;
    // Makes the new-record handler throw after it has already set a name, so the dataset has a
    // half-filled record to get rid of.
    bool failNewRecord = false;

    Setup()
    {
        server.packet = threeRows();
        ds.setRemoteServer(&server);
        ds.setProviderName("P");
        ds.setCommandText("SELECT * FROM T");
        id = ds.addField("ID", FieldType::Integer);
        // ID is required and has a label that differs from its name, so the tests can tell which
        // of the two an error message uses.
        id->setRequired(true);
        id->setDisplayLabel(QStringLiteral("Código Designación"));
        // Matched with the packet's NAME without regard to case. The field keeps its own spelling,
        // which is why the log says "Change:name".
        name = ds.addField("name", FieldType::String, 10);
        // Has no column in the packet; the handler for calculated fields below gives it the length
        // of the name.
        len = ds.addField("LEN", FieldType::Integer, 0, FieldKind::Calculated);
        QStringList &log = rec.log;
        auto on = [&log](const char *what) {
            // The text pointer is captured by value because the parameter is gone by the time the
            // handler runs. The log is captured by reference and is the member of rec.
            return [&log, what](ClientDataSet &) { log << what; };
        };
        ds.beforeOpen = on("BeforeOpen");
        ds.afterOpen = on("AfterOpen");
        ds.beforeClose = on("BeforeClose");
        ds.afterClose = on("AfterClose");
        ds.beforeInsert = on("BeforeInsert");
        ds.afterInsert = on("AfterInsert");
        ds.beforeEdit = on("BeforeEdit");
        ds.afterEdit = on("AfterEdit");
        ds.beforePost = on("BeforePost");
        ds.afterPost = on("AfterPost");
        ds.beforeCancel = on("BeforeCancel");
        ds.afterCancel = on("AfterCancel");
        ds.beforeDelete = on("BeforeDelete");
        ds.afterDelete = on("AfterDelete");
        ds.beforeScroll = on("BeforeScroll");
        ds.afterScroll = on("AfterScroll");
        ds.onNewRecord = [this](ClientDataSet &) {
            rec.log << "NewRecord";
            // This assignment accounts for the "Calc", "Change:name" and "data:name" that follow
            // "NewRecord" in the log of an insert.
            name->setAsString("new");
            if (failNewRecord)
                throw rtl::ConnectionError("servidor caído");
        };
        ds.onCalcFields = [this](ClientDataSet &d) {
            rec.log << "Calc";
            // While this handler runs the dataset is in CalcFields, the state in which calculated
            // fields may be written and data fields may not.
            QCOMPARE_EQ(d.state(), DataSetState::CalcFields);
            len->setAsInteger(int(name->asString().size()));
        };
        // Set for the name alone, so a change of ID leaves no "Change" entry in the log.
        name->onChange = [this](Field &f) { rec.log << "Change:" + f.fieldName(); };
        source.setDataSet(&ds);
        source.onDataChange = [this](DataSource &, Field *f) {
            rec.log << (f ? "data:" + f->fieldName() : QStringLiteral("data"));
        };
        source.onStateChange = [this](DataSource &s) {
            // Indexed by the numeric value of the state, so the names have to stand in the order
            // of DataSetState.
            static const char *names[] = {"Inactive", "Browse", "Edit", "Insert", "CalcFields"};
            rec.log << QStringLiteral("state:") + names[int(s.dataSet()->state())];
        };
    }

    // Turns a text such as "open;next;edit" into calls, which lets a data row describe a sequence.
    // Exceptions from the dataset pass through to the caller. An unknown word fails the test but
    // returns just from this function, not from the test itself.
    void run(const QString &ops)
    {
        // Skipping empty parts lets a row have no preparation at all, and lets a caller join
        // "open;" to a text that may be empty.
        for (const QString &op : ops.split(';', Qt::SkipEmptyParts)) {
            if (op == "open")
                ds.open();
            else if (op == "close")
                ds.close();
            else if (op == "first")
                ds.first();
            else if (op == "last")
                ds.last();
            else if (op == "next")
                ds.next();
            else if (op == "prior")
                ds.prior();
            else if (op == "insert")
                ds.insert();
            else if (op == "append")
                ds.append();
            else if (op == "edit")
                ds.edit();
            else if (op == "post")
                ds.post();
            else if (op == "cancel")
                ds.cancel();
            else if (op == "delete")
                ds.deleteRecord();
            else if (op == "setname")
                name->setAsString("zz");
            else if (op == "locate")
                ds.locate("NAME", "x");
            else if (op == "refresh")
                ds.refresh();
            else
                QFAIL(qPrintable("unknown op " + op));
        }
    }
};

} // namespace

// Has no members of its own: each test builds its dataset and server anew, so the tests do not
// depend on one another or on their order.
class TstClientDataSet : public QObject
{
    Q_OBJECT
private slots:
    void eventOrder_data();
    void eventOrder();
    void failingNewRecordReturnsToBrowse();
    void requiredCheckNamesDisplayLabel();
    void cancelRestoresStoredValues();
    void fieldsByNameAndConversions();
    void closedDataSetRefusesWork();
    void fieldsFromPacketKeepDeclaredCalcFields();
    void declaredFieldMissingFromPacket();
    void locate_data();
    void locate();
    void exactLocateFollowsChanges();
    void columnarPacketSharedUntilChanged();
    void calcFieldsComputedForRowsRead();
    void calcFieldsReadTheRowCalculated();
    void rowsAheadAreThoseAboutToBeCalculated();
    void rowsAheadEndBeforeTheRowsChange_data();
    void rowsAheadEndBeforeTheRowsChange();
    void autoCalcAfterEachDataFieldChange();
    void failingCalcKeepsValuesSetSoFar();
    void failingCalcStillTellsTheControls_data();
    void failingCalcStillTellsTheControls();
    void insertShowsNewRowInBuffers();
    void changeLogAndDelta();
    void refusedRowsStayWithTheirError();
    void rolledBackApplyKeepsWholeLog();
    void cancelUpdatesBringsBackRowsInOrder();
    void navigationFlags();
    void dataLinksHearChangesAndWritePendingEdits();
};

// The steps in setup run before the log is cleared and op runs after it, so expected lists what op
// alone sets off.
void TstClientDataSet::eventOrder_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QStringList>("expected");

    // Opening calculates one record, the first. The controls are told before AfterOpen, and there
    // is no BeforeScroll because no record is being left.
    QTest::newRow("open") << ""
                          << "open" << QStringList {"BeforeOpen", "state:Browse", "Calc",
                                                    "data",       "AfterOpen",    "AfterScroll"};
    QTest::newRow("next reads a new row")
        << "open"
        << "next" << QStringList {"BeforeScroll", "Calc", "data", "AfterScroll"};
    // BeforeScroll comes even when there is no row to go to. The missing AfterScroll is the sign
    // that the cursor stayed where it was; the same holds for prior at the first row.
    QTest::newRow("next at the last row") << "open;last"
                                          << "next" << QStringList {"BeforeScroll"};
    QTest::newRow("prior at the first row") << "open"
                                            << "prior" << QStringList {"BeforeScroll"};
    QTest::newRow("first reads the row again")
        << "open;next"
        << "first" << QStringList {"BeforeScroll", "Calc", "data", "AfterScroll"};
    // The single calculation comes from the handler's assignment to the name, which is also what
    // tells of the field change. The plain "data" after it tells the controls about the record as
    // a whole.
    QTest::newRow("insert") << "open"
                            << "insert"
                            << QStringList {"BeforeInsert", "BeforeScroll", "state:Insert",
                                            "NewRecord",    "Calc",         "Change:name",
                                            "data:name",    "data",         "AfterInsert",
                                            "AfterScroll"};
    QTest::newRow("edit") << "open"
                          << "edit"
                          << QStringList {"BeforeEdit", "Calc", "state:Edit", "data", "AfterEdit"};
    // The calculation comes before both notifications, so the change handler and the controls
    // already find the LEN that belongs to the new name.
    QTest::newRow("field change while editing")
        << "open;edit"
        << "setname" << QStringList {"Calc", "Change:name", "data:name"};
    // The state is back to Browse before the record is calculated and shown, and AfterPost waits
    // until the controls know.
    QTest::newRow("post") << "open;edit;setname"
                          << "post"
                          << QStringList {"BeforePost", "state:Browse", "Calc", "data",
                                          "AfterPost"};
    QTest::newRow("cancel edit") << "open;edit;setname"
                                 << "cancel"
                                 << QStringList {"BeforeCancel", "state:Browse", "Calc", "data",
                                                 "AfterCancel"};
    // Giving up an insert moves the cursor from the new record to a stored one, hence the pair of
    // scroll events that cancelling an edit does not have.
    QTest::newRow("cancel insert")
        << "open;insert"
        << "cancel" << QStringList {"BeforeCancel", "BeforeScroll", "state:Browse", "Calc",
                                    "data",         "AfterCancel",  "AfterScroll"};
    QTest::newRow("delete") << "open"
                            << "delete"
                            << QStringList {"BeforeDelete", "BeforeScroll", "Calc",
                                            "data",         "AfterDelete",  "AfterScroll"};
    // The new record is not stored yet, so there is nothing to delete: the log has the events of a
    // cancel and neither BeforeDelete nor AfterDelete.
    QTest::newRow("delete while inserting cancels")
        << "open;insert"
        << "delete" << QStringList {"BeforeCancel", "BeforeScroll", "state:Browse", "Calc",
                                    "data",         "AfterCancel",  "AfterScroll"};
    // Values set by the new-record handler do not count as a change, so the untouched record is
    // dropped instead of posted. The cancel runs to its end, with its own scroll events, before
    // the move asked for begins.
    QTest::newRow("scroll cancels an insert left as the new-record handler made it")
        << "open;insert"
        << "next" << QStringList {"BeforeCancel", "BeforeScroll", "state:Browse", "Calc",
                                  "data",         "AfterCancel",  "AfterScroll",  "BeforeScroll",
                                  "Calc",         "data",         "AfterScroll"};
    // A change made after edit() does count, so the record is posted. The post is over, AfterPost
    // included, before BeforeScroll is raised.
    QTest::newRow("scroll posts a modified edit")
        << "open;edit;setname"
        << "next" << QStringList {"BeforePost",   "state:Browse", "Calc", "data",       "AfterPost",
                                  "BeforeScroll", "Calc",         "data", "AfterScroll"};
    QTest::newRow("locate") << "open"
                            << "locate"
                            << QStringList {"BeforeScroll", "Calc", "data", "AfterScroll"};
    // Nothing is calculated and the source reports no data change, just the new state.
    QTest::newRow("close") << "open"
                           << "close"
                           << QStringList {"BeforeClose", "state:Inactive", "AfterClose"};
}

void TstClientDataSet::eventOrder()
{
    QFETCH(QString, setup);
    QFETCH(QString, op);
    QFETCH(QStringList, expected);
    Setup s;
    s.run(setup);
    s.rec.log.clear();
    s.run(op);
    QCOMPARE(s.rec.log, expected);
}

void TstClientDataSet::failingNewRecordReturnsToBrowse()
{
    Setup s;
    // The cursor stands on the second row, so a return to it cannot be confused with a jump to the
    // first.
    s.run("open;next");
    s.failNewRecord = true;
    s.rec.log.clear();
    QVERIFY_THROWS_EXCEPTION(rtl::ConnectionError, s.ds.insert());
    QCOMPARE(s.ds.state(), DataSetState::Browse);
    QVERIFY(!s.rec.log.contains("AfterInsert"));
    // The last thing the controls hear is that there is data to read again; by then the stored
    // record is back and the half-made one is gone.
    QCOMPARE(s.rec.log.last(), QStringLiteral("data"));
    QCOMPARE(s.ds.recordCount(), 3);
    QCOMPARE(s.ds.currentRow(), 1);
    // The handler had written "new" before it failed; the name read here is that of the stored
    // record.
    QCOMPARE(s.name->asString(), QStringLiteral("abd"));
    QCOMPARE(s.ds.changeCount(), 0);
}

void TstClientDataSet::requiredCheckNamesDisplayLabel()
{
    Setup s;
    s.run("open;insert");
    try {
        s.ds.post();
        // Returns from the test at once, so the catch below deals just with the error the dataset
        // raised.
        QFAIL("post of a record without its required field went through");
    } catch (const rtl::DatabaseError &e) {
        QCOMPARE(e.message(), QStringLiteral("El campo 'Código Designación' debe tener un valor"));
    }
    // A refused post leaves the insert open with its values, so the missing one can be filled in
    // and the same post tried again.
    QCOMPARE(s.ds.state(), DataSetState::Insert);
    s.id->setAsInteger(9);
    s.ds.post();
    QCOMPARE(s.ds.recordCount(), 4);
    // The insert was made at the first row, in front of the record there, and the posted row keeps
    // that place.
    QCOMPARE(s.ds.currentRow(), 0);
    QCOMPARE(s.id->asInteger(), 9);
    // Without a display label the field name is named.
    s.id->setDisplayLabel(QString());
    s.ds.edit();
    s.id->clear();
    // Posted twice, once to check the type of the error and once to read its text. That works
    // because the first refusal leaves the edit open.
    QVERIFY_THROWS_EXCEPTION(rtl::DatabaseError, s.ds.post());
    try {
        s.ds.post();
    } catch (const rtl::DatabaseError &e) {
        QCOMPARE(e.message(), QStringLiteral("El campo 'ID' debe tener un valor"));
    }
}

void TstClientDataSet::cancelRestoresStoredValues()
{
    Setup s;
    s.run("open;next;edit");
    s.name->setAsString("changed");
    s.id->setAsInteger(77);
    // The calculated field follows the edit at once: "changed" has 7 letters. After the cancel it
    // is 3 again, for "abd", so calculated values go back together with the data.
    QCOMPARE(s.len->asInteger(), 7);
    s.ds.cancel();
    QCOMPARE(s.name->asString(), QStringLiteral("abd"));
    QCOMPARE(s.id->asInteger(), 2);
    QCOMPARE(s.len->asInteger(), 3);
    QCOMPARE(s.ds.changeCount(), 0);
    QVERIFY(!s.ds.modified());
}

void TstClientDataSet::fieldsByNameAndConversions()
{
    Setup s;
    s.run("open");
    // Names are compared without case. For a name it does not know findField() answers null, while
    // fieldByName() throws with that name in the message.
    QCOMPARE(s.ds.fieldByName("Name"), s.name);
    QCOMPARE(s.ds.findField("nope"), nullptr);
    try {
        s.ds.fieldByName("DtfCodNiv8");
        QFAIL("no error for a missing field");
    } catch (const rtl::DatabaseError &e) {
        QCOMPARE(e.message(), QStringLiteral("Campo 'DtfCodNiv8' no encontrado"));
    }
    s.ds.edit();
    try {
        s.id->setAsString("abc");
        QFAIL("letters went into an integer field");
    } catch (const rtl::ConversionError &e) {
        QCOMPARE(e.message(),
                 QStringLiteral(
                     "'abc' no es un valor entero válido para el campo 'Código Designación'"));
    }
    // An empty text clears a number field. The field is then null, and reads as 0, as an empty
    // text or as an invalid QVariant, depending on how it is asked.
    s.id->setAsString("");
    QVERIFY(s.id->isNull());
    QCOMPARE(s.id->asInteger(), 0);
    QCOMPARE(s.id->asString(), QString());
    QVERIFY(!s.id->value().isValid());
    // A text beyond the field's size is cut to its first 10 characters without an error.
    s.name->setAsString("a much longer text");
    QCOMPARE(s.name->asString(), QStringLiteral("a much lon")); // size 10
    // The cut falls before a character that would not fit whole.
    s.name->setAsString(QStringLiteral("abcdefghi") + QString::fromUcs4(U"\U0001F600") + "z");
    // The size counts UTF-16 units. Nine letters and a character of two units would make 11, so
    // the cut falls after the nine, and the z behind it is not moved up.
    QCOMPARE(s.name->asString(), QStringLiteral("abcdefghi"));
    s.name->setAsString(QString::fromUcs4(U"abcd\U0001F600efghij"));
    // Here 4 letters, 2 units and 4 more letters make exactly 10, so the character stays whole and
    // just "ij" is lost.
    QCOMPARE(s.name->asString(), QString::fromUcs4(U"abcd\U0001F600efgh"));
    s.name->setValue(QVariant(25));
    QCOMPARE(s.name->asString(), QStringLiteral("25"));
    QCOMPARE(s.name->asInteger(), 25);
    s.ds.cancel();
    // A 16-bit field refuses values beyond 16 bits.
    ClientDataSet small;
    FakeServer server;
    server.packet.fields = {FieldDef {"N", FieldType::SmallInt}};
    // The empty text a column of numbers may hold (SQLite keeps it) loads as an empty field.
    server.packet.rows = {{QVariant(1)}, {QVariant(QString())}};
    small.setRemoteServer(&server);
    Field *n = small.addField("N", FieldType::SmallInt);
    small.open();
    small.last();
    QVERIFY(n->isNull());
    small.first();
    small.edit();
    // 40000 lies above 32767, the highest value of 16 bits, while -32768 is the lowest and is
    // accepted. The refusal leaves the record in edit, so the next assignment can follow directly.
    QVERIFY_THROWS_EXCEPTION(rtl::DatabaseError, n->setAsInteger(40000));
    n->setAsInteger(-32768);
    QCOMPARE(n->asInteger(), -32768);
}

void TstClientDataSet::closedDataSetRefusesWork()
{
    Setup s;
    const QString closed =
        QStringLiteral("No se puede realizar esta operación en un conjunto de datos cerrado");
    for (auto op : {"next", "insert", "edit", "delete", "locate"}) {
        try {
            // A refused call leaves the dataset closed, so the operations can share one Setup and
            // each meets the same condition.
            s.run(op);
            QFAIL(op);
        } catch (const rtl::DatabaseError &e) {
            QCOMPARE(e.message(), closed);
        }
    }
    // Reading a field of a closed dataset is no error, it is just null; writing one is refused.
    QVERIFY(s.name->isNull());
    QVERIFY_THROWS_EXCEPTION(rtl::DatabaseError, s.name->setAsString("x"));
    s.run("open");
    // Browse state: fields are read-only until edit.
    QVERIFY_THROWS_EXCEPTION(rtl::DatabaseError, s.name->setAsString("x"));
}

void TstClientDataSet::fieldsFromPacketKeepDeclaredCalcFields()
{
    FakeServer server;
    server.packet = threeRows();
    ClientDataSet ds;
    ds.setRemoteServer(&server);
    Field *calc = ds.addField("UPPER_NAME", FieldType::String, 20, FieldKind::Calculated);
    ds.onCalcFields = [&](ClientDataSet &d) {
        // Looked up by name at each calculation, because fields made from a packet go when the
        // dataset closes and a pointer kept from the first opening would no longer hold.
        calc->setAsString(d.fieldByName("name")->asString().toUpper());
    };
    ds.open();
    // Two fields come from the packet and one was declared. The declared one was added first, yet
    // it ends up behind the packet's columns at index 2.
    QCOMPARE(ds.fieldCount(), 3);
    QCOMPARE(ds.field(0)->fieldName(), QStringLiteral("ID"));
    QCOMPARE(ds.field(1)->fieldName(), QStringLiteral("NAME"));
    QCOMPARE(ds.field(2), calc);
    QCOMPARE(ds.field(0)->dataType(), FieldType::Integer);
    QCOMPARE(ds.fieldByName("id")->value(), QVariant(1));
    QCOMPARE(calc->asString(), QStringLiteral("ABC"));
    ds.close();
    // Fields made from the packet are dropped on closing. The declared calculated field stays, so
    // the pointer calc is good for the second opening too.
    QCOMPARE(ds.fieldCount(), 1);
    // The next packet may have other columns.
    server.packet.fields = {FieldDef {"OTHER", FieldType::String, 5},
                            FieldDef {"NAME", FieldType::String, 10}};
    server.packet.rows = {{QVariant("o"), QVariant("q")}};
    ds.open();
    QCOMPARE(ds.fieldCount(), 3);
    QCOMPARE(ds.fieldByName("OTHER")->asString(), QStringLiteral("o"));
    QCOMPARE(calc->asString(), QStringLiteral("Q"));
}

void TstClientDataSet::declaredFieldMissingFromPacket()
{
    FakeServer server;
    server.packet = threeRows();
    ClientDataSet ds;
    ds.setRemoteServer(&server);
    ds.addField("ID", FieldType::Integer);
    ds.addField("MISSING", FieldType::String, 4);
    try {
        ds.open();
        QFAIL("opened without a declared column");
    } catch (const rtl::DatabaseError &e) {
        QCOMPARE(e.message(), QStringLiteral("Campo 'MISSING' no encontrado"));
    }
    // An opening that fails leaves the dataset closed, not half open with the fields it did find.
    QVERIFY(!ds.active());
}

void TstClientDataSet::locate_data()
{
    QTest::addColumn<QString>("fields");
    QTest::addColumn<QVariant>("values");
    QTest::addColumn<uint>("options");
    QTest::addColumn<int>("row"); // -1: not found, cursor stays on row 1

    const uint partialCi = loPartialKey | loCaseInsensitive;
    // Besides threeRows(), the test adds row 3, ID 4 with a null name, and row 4, ID 2 with the
    // name x. So both ID 2 and the name x occur twice, and the lower row has to win.
    QTest::newRow("exact text") << "NAME" << QVariant("abd") << 0u << 1;
    QTest::newRow("exact is case-sensitive") << "NAME" << QVariant("ABD") << 0u << -1;
    QTest::newRow("exact is whole value") << "NAME" << QVariant("ab") << 0u << -1;
    // Without case, "ab" already fits ABC on row 0. With loPartialKey alone the first fit is abd
    // on row 1.
    QTest::newRow("partial case-insensitive first in order")
        << "NAME" << QVariant("ab") << partialCi << 0;
    QTest::newRow("partial case-insensitive longer") << "NAME" << QVariant("abd") << partialCi << 1;
    QTest::newRow("partial only") << "NAME" << QVariant("ab") << uint(loPartialKey) << 1;
    QTest::newRow("case-insensitive only")
        << "NAME" << QVariant("ABD") << uint(loCaseInsensitive) << 1;
    QTest::newRow("without case, accents do not count")
        << "NAME" << QVariant("ÁBD") << uint(loCaseInsensitive) << 1;
    QTest::newRow("partial without case or accents") << "NAME" << QVariant("áB") << partialCi << 0;
    QTest::newRow("exact counts accents") << "NAME" << QVariant("ábd") << 0u << -1;
    QTest::newRow("integer") << "ID" << QVariant(3) << 0u << 2;
    // The key is converted to the type of the field before it is compared, and the name of the
    // field is found without case.
    QTest::newRow("integer from text") << "id" << QVariant("2") << 0u << 1;
    QTest::newRow("integer missing") << "ID" << QVariant(9) << 0u << -1;
    // Names are joined by semicolons and the values come as a list in the same order; a row has to
    // match in all of them.
    QTest::newRow("two fields") << "ID;NAME" << QVariant(QVariantList {3, "x"}) << 0u << 2;
    QTest::newRow("two fields, one differs")
        << "ID;NAME" << QVariant(QVariantList {3, "abd"}) << 0u << -1;
    // A null key finds a null value, here row 3. An empty text does not count as null, as the last
    // row shows.
    QTest::newRow("null key finds null value") << "NAME" << QVariant() << 0u << 3;
    QTest::newRow("first of equal values") << "NAME" << QVariant("x") << 0u << 2;
    QTest::newRow("first of equal numbers") << "ID" << QVariant(2.0) << 0u << 1;
    QTest::newRow("empty text finds no null") << "NAME" << QVariant("") << 0u << -1;
}

void TstClientDataSet::locate()
{
    QFETCH(QString, fields);
    QFETCH(QVariant, values);
    QFETCH(uint, options);
    QFETCH(int, row);
    Setup s;
    s.server.packet.rows.append({QVariant(qlonglong(4)), QVariant()});
    s.server.packet.rows.append({QVariant(qlonglong(2)), QVariant("x")});
    // The search starts from the second row, and a search that finds nothing must leave the cursor
    // there.
    s.run("open;next");
    // The second search of the same fields goes through an index of them: the same answers.
    for (int pass = 0; pass < 2; ++pass) {
        const bool found = s.ds.locate(fields, values, options);
        QCOMPARE(found, row >= 0);
        QCOMPARE(s.ds.currentRow(), row >= 0 ? row : 1);
        // Puts the cursor back, so that the second pass starts from the same row as the first.
        s.ds.setCurrentRow(1);
    }
}

void TstClientDataSet::exactLocateFollowsChanges()
{
    Setup s;
    s.run("open");
    // Two searches, so that the index of the field exists before the edit below makes its contents
    // out of date.
    for (int pass = 0; pass < 2; ++pass)
        QVERIFY(s.ds.locate("NAME", "x"));
    QCOMPARE(s.ds.currentRow(), 2);
    s.ds.edit();
    s.name->setAsString("y");
    s.ds.post();
    // The old value must not be found any more, though the index was built while the row still
    // held it.
    QVERIFY(!s.ds.locate("NAME", "x"));
    for (int pass = 0; pass < 2; ++pass) {
        s.ds.first();
        QVERIFY(s.ds.locate("NAME", "y"));
        QCOMPARE(s.ds.currentRow(), 2);
    }
    // A row inserted before the others: the first match in the dataset's order is that one.
    s.ds.first();
    s.ds.insert();
    s.id->setAsInteger(7);
    s.name->setAsString("y");
    s.ds.post();
    // The cursor now stands on row 3, which holds "y" as well. The answer still has to be row 0,
    // so the search goes by the order of the rows and not from the cursor.
    s.ds.last();
    for (int pass = 0; pass < 2; ++pass) {
        QVERIFY(s.ds.locate("NAME", "y"));
        QCOMPARE(s.ds.currentRow(), 0);
        QCOMPARE(s.id->asInteger(), 7);
    }
}

// A columnar answer comes in the fields' own types: the dataset shares its columns as they are
// and copies them only when it changes a row, so the answer stays as the server gave it.
void TstClientDataSet::columnarPacketSharedUntilChanged()
{
    // The test keeps a pointer of its own, through which it can see whether the dataset wrote into
    // the shared columns.
    auto columns = std::make_shared<ColumnStore>();
    columns->reset({FieldType::Integer, FieldType::String});
    for (int id : {1, 2, 3})
        columns->pushInteger(0, id);
    // The text column holds "uno", an empty text and a null. Columns are filled one at a time, and
    // each needs its three values before endRows(3) closes the rows.
    columns->pushText(1, u"uno");
    columns->pushText(1, u"");
    columns->pushNull(1);
    columns->endRows(3);
    FakeServer server;
    server.packet.fields = threeRows().fields;
    server.packet.columns = columns;

    ClientDataSet ds;
    ds.setRemoteServer(&server);
    ds.open();
    QCOMPARE(ds.recordCount(), 3);
    QCOMPARE(ds.fieldByName("NAME")->asString(), QStringLiteral("uno"));
    QCOMPARE(ds.rowValue(2, 0).toInt(), 3);
    QVERIFY(ds.rowValue(1, 1).isNull()); // an empty text is Null, as from rows
    ds.edit();
    ds.fieldByName("NAME")->setAsString("otro");
    ds.post();
    QCOMPARE(ds.fieldByName("NAME")->asString(), QStringLiteral("otro"));
    // The post wrote into the dataset's own copy. The shared columns and the packet still give
    // "uno", so a second dataset could open on the same answer.
    QCOMPARE(columns->stringAt(0, 1), QStringLiteral("uno"));
    QCOMPARE(server.packet.row(0), (Row {1, QStringLiteral("uno")}));

    // Declared fields of other types and order take the values converted.
    ClientDataSet typed;
    typed.setRemoteServer(&server);
    // The declared order is the reverse of the packet's, and ID is declared as text. Values are
    // assigned by name and converted, so the last row gives "3" and a null name.
    typed.addField("NAME", FieldType::String, 10);
    typed.addField("ID", FieldType::String, 4);
    typed.open();
    typed.last();
    QCOMPARE(typed.fieldByName("ID")->asString(), QStringLiteral("3"));
    QVERIFY(typed.fieldByName("NAME")->isNull());
}

void TstClientDataSet::calcFieldsComputedForRowsRead()
{
    FakeServer server;
    for (int i = 0; i < 500; ++i)
        server.packet.rows.append({QVariant(i), QVariant(QString::number(i))});
    server.packet.fields = threeRows().fields;
    ClientDataSet ds;
    ds.setRemoteServer(&server);
    ds.addField("ID", FieldType::Integer);
    Field *name = ds.addField("NAME", FieldType::String, 10);
    Field *len = ds.addField("LEN", FieldType::Integer, 0, FieldKind::Calculated);
    QList<int> calculated;
    ds.onCalcFields = [&](ClientDataSet &d) {
        calculated << d.fieldByName("ID")->asInteger();
        len->setAsInteger(int(name->asString().size()));
    };
    ds.open();
    // Opening calculates the record under the cursor and no other of the 500.
    QCOMPARE(calculated, QList<int> {0});
    // A grid showing 25 rows asks for those only, and a repaint costs nothing.
    const int grid = 0;
    // The address is what identifies a grid to the dataset. The variable named other below holds
    // the same value 0 and still counts as a second grid.
    ds.setShownRows(&grid, 0, 25);
    for (int pass = 0; pass < 2; ++pass)
        for (int r = 0; r < 25; ++r)
            QCOMPARE(ds.rowValue(r, len->index()).toInt(), int(QString::number(r).size()));
    // Row 0 was calculated at the opening and is one of the 25. The first pass adds the other 24
    // and the second pass none.
    QCOMPARE(calculated.size(), 25);
    QCOMPARE(ds.calculationCount(), quint64(25));
    // Moving within the rows shown reads nothing again.
    ds.moveBy(10);
    QCOMPARE(calculated.size(), 25);
    QCOMPARE(len->asInteger(), 2);
    // Posting a row reads that row again, and only that one.
    ds.edit();
    // Counted after edit(), so that whatever edit() itself calculates stays out of the comparison
    // below.
    const int beforeEdit = int(calculated.size());
    name->setAsString("abcdefg");
    ds.post();
    // The new name has seven letters. Its neighbour still gives 2, for "11", and was not
    // calculated again.
    QCOMPARE(ds.rowValue(10, len->index()).toInt(), 7);
    QCOMPARE(ds.rowValue(11, len->index()).toInt(), 2);
    QCOMPARE(calculated.mid(beforeEdit), (QList<int> {10, 10})); // the change, then the post

    // Rows scrolled out of view lose their values; scrolled back, they are read again.
    ds.setShownRows(&grid, 100, 25);
    int before = int(calculated.size());
    for (int r = 100; r < 125; ++r)
        ds.rowValue(r, len->index());
    // Rows 100 to 124 cost 25 calculations and rows 0 to 24 another 24, which makes the 49
    // expected below.
    ds.setShownRows(&grid, 0, 25);
    for (int r = 0; r < 25; ++r)
        ds.rowValue(r, len->index());
    // All but row 10: the current record keeps its values.
    QCOMPARE(calculated.size(), before + 49);
    // Another grid's rows are kept beside them.
    const int other = 0;
    ds.setShownRows(&other, 300, 2);
    before = int(calculated.size());
    // Rows 0 and 24 are the ends of the first grid's range. They add no calculation, so the second
    // grid did not push out what the first one shows.
    for (int r : {300, 301, 0, 24})
        ds.rowValue(r, len->index());
    QCOMPARE(calculated.mid(before), (QList<int> {300, 301}));

    // A row no grid shows is read once for its columns, and again once another row was read.
    before = int(calculated.size());
    for (int r : {400, 400, 401, 400})
        ds.rowValue(r, len->index());
    // For rows outside the grids one row at a time is remembered: the second read of 400 costs
    // nothing, but reading 401 displaces it, so the last read calculates it again.
    QCOMPARE(calculated.mid(before), (QList<int> {400, 401, 400}));
    // Moving onto a row no grid shows reads it each time.
    before = int(calculated.size());
    ds.setCurrentRow(200);
    ds.setCurrentRow(201);
    ds.setCurrentRow(200);
    QCOMPARE(calculated.mid(before), (QList<int> {200, 201, 200}));

    // Walking the records from the first (as printing does) reads every one, shown or not.
    before = int(calculated.size());
    int walked = 0;
    for (ds.first(); !ds.eof(); ds.next())
        ++walked;
    QCOMPARE(walked, 500);
    QCOMPARE(calculated.size(), before + 500);
    ds.last();
    QCOMPARE(calculated.last(), 499);
    // Reopening starts over.
    ds.close();
    ds.open();
    ds.rowValue(10, len->index());
    // Opening calculates row 0, so a 10 at the end shows that row 10 was calculated afresh and
    // that its value from before the close is gone.
    QCOMPARE(calculated.last(), 10);
}

namespace {

// A dataset of count rows with one calculated field, whose announcements and calculations are
// logged in order: "ahead:1-24" (first and last row announced), "calc:3", "done".
struct AheadSetup
{
    FakeServer server;
    ClientDataSet ds;
    QStringList log;
    Field *len = nullptr;

    // IDs count from 0, so in a freshly opened dataset an ID in the log is also the number of its
    // row.
    explicit AheadSetup(int count)
    {
        for (int i = 0; i < count; ++i)
            server.packet.rows.append({QVariant(i), QVariant(QString::number(i))});
        server.packet.fields = threeRows().fields;
        ds.setRemoteServer(&server);
        ds.addField("ID", FieldType::Integer);
        ds.addField("NAME", FieldType::String, 10);
        len = ds.addField("LEN", FieldType::Integer, 0, FieldKind::Calculated);
        ds.onCalcFields = [this](ClientDataSet &d) {
            log << QStringLiteral("calc:%1").arg(d.fieldByName("ID")->asInteger());
            len->setAsInteger(int(d.fieldByName("NAME")->asString().size()));
        };
        ds.onRowsAhead = [this](ClientDataSet &d, const QList<int> &rows) {
            // The handler reads the rows' data values without moving the cursor.
            const int id = d.fieldByName("ID")->index();
            QStringList ids;
            for (int r : rows)
                ids << d.rowValue(r, id).toString();
            // The IDs announced are written out one by one with commas between them, so a gap in
            // the rows would show.
            log << QStringLiteral("ahead:") + ids.join(QLatin1Char(','));
        };
        ds.onRowsAheadDone = [this](ClientDataSet &) { log << QStringLiteral("done"); };
    }
    // Hands the log over and empties it, so each check sees just what happened since the one
    // before.
    QStringList take() { return std::exchange(log, {}); }
};

// Builds the line that the handler above logs for an unbroken run of rows: ids(1, 3) gives
// "ahead:1,2,3".
QString ids(int first, int last)
{
    QStringList out;
    for (int i = first; i <= last; ++i)
        out << QString::number(i);
    return QStringLiteral("ahead:") + out.join(QLatin1Char(','));
}

} // namespace

// Announced are the rows a paint reads that still have to be calculated, before the first of
// them is; a walk announces a window at a time as the cursor reaches it.
void TstClientDataSet::rowsAheadAreThoseAboutToBeCalculated()
{
    AheadSetup s(100);
    s.ds.open();
    QCOMPARE(s.take(), QStringList {"calc:0"});
    const int grid = 0;
    s.ds.setShownRows(&grid, 0, 6);
    {
        // The announcement lasts as long as this object. Its end logs "done", which is why the
        // scopes stand in braces and the log is mostly taken after them.
        const auto paint = s.ds.readingRows(0, 6);
        // Two of the five announced rows are read and just those two are calculated: an
        // announcement does no work by itself, and rows left unread cost nothing.
        for (int r : {1, 2})
            s.ds.rowValue(r, s.len->index());
    }
    // The current record is calculated already.
    QCOMPARE(s.take(), (QStringList {ids(1, 5), "calc:1", "calc:2", "done"}));
    {
        // Rows in the buffers are not announced; none left: nothing is.
        const auto paint = s.ds.readingRows(0, 3);
    }
    QCOMPARE(s.take(), QStringList());
    {
        // Rows 0 to 2 have their values by now, so of the rows 0 to 3 just the last is announced.
        const auto paint = s.ds.readingRows(0, 4);
        s.ds.rowValue(3, s.len->index());
    }
    QCOMPARE(s.take(), (QStringList {"ahead:3", "calc:3", "done"}));
    {
        // A paint reaching past the last row.
        const auto paint = s.ds.readingRows(3, 200);
        // Taken inside the scope and before a row is read, so the announcement comes when the
        // scope begins. Row 3 already has its value, and the range ends at row 99 however large
        // the count is.
        QCOMPARE(s.take(), (QStringList {ids(4, 99)}));
    }
    QCOMPARE(s.take(), QStringList {"done"});

    // With no rows shown there are no kept values to spare the walk a calculation, so the expected
    // log follows one plain rule for all 100 rows.
    s.ds.setShownRows(&grid, 0, 0);
    QStringList expected;
    {
        const auto walk = s.ds.walkingForward();
        for (s.ds.first(); !s.ds.eof(); s.ds.next()) {
            const int r = s.ds.currentRow();
            // A new window begins at each multiple of kWalkWindow. The window before it is ended
            // first, and min() stops the last one at row 99.
            if (r % ClientDataSet::kWalkWindow == 0) {
                if (r > 0)
                    expected << "done";
                expected << ids(r, std::min(r + ClientDataSet::kWalkWindow, 100) - 1);
            }
            expected << QStringLiteral("calc:%1").arg(r);
        }
    }
    expected << "done";
    QCOMPARE(s.take(), expected);
    // Once the walk is over, moving announces nothing.
    s.ds.first();
    s.ds.next();
    QCOMPARE(s.take(), (QStringList {"calc:0", "calc:1"}));
}

void TstClientDataSet::rowsAheadEndBeforeTheRowsChange_data()
{
    QTest::addColumn<QString>("op");
    for (const char *op : {"edit", "insert", "delete", "refresh", "close", "applyUpdates",
                           "cancelUpdates", "recalculate"})
        QTest::newRow(op) << op;
}

// Whatever changes the rows, or may change what their calculations read, ends what was
// announced before it happens; the scope's own end then tells nothing more.
void TstClientDataSet::rowsAheadEndBeforeTheRowsChange()
{
    QFETCH(QString, op);
    AheadSetup s(100);
    s.ds.open();
    // A change on record, for the log's operations.
    s.ds.setCurrentRow(50);
    s.ds.edit();
    s.ds.fieldByName("NAME")->setAsString("cambio");
    s.ds.post();
    s.ds.first();
    s.take();
    {
        const auto paint = s.ds.readingRows(0, 10);
        // Row 0 is missing from the announcement because it is the current record and already
        // calculated.
        QCOMPARE(s.take(), QStringList {ids(1, 9)});
        bool ended = false;
        // These handlers run at the start of their operations. They note whether "done" was logged
        // by then, so an end that came later in the same operation would not pass.
        s.ds.beforeEdit = s.ds.beforeInsert = s.ds.beforeDelete = s.ds.beforeRefresh =
            s.ds.beforeClose = [&](ClientDataSet &) { ended = s.log.contains("done"); };
        // Sending the changes has no such event here, so the moment the server receives the delta
        // is used.
        s.server.apply = [&](const Delta &delta, int) {
            ended = s.log.contains("done");
            return ApplyResult {int(delta.rows.size()), {}};
        };
        if (op == "edit")
            s.ds.edit();
        else if (op == "insert")
            s.ds.insert();
        else if (op == "delete")
            s.ds.deleteRecord();
        else if (op == "refresh") {
            s.ds.mergeChangeLog();
            s.ds.refresh();
        } else if (op == "close")
            s.ds.close();
        else if (op == "applyUpdates")
            s.ds.applyUpdates(0);
        else if (op == "cancelUpdates") {
            // Nothing tells before it: the rows are brought back when it ends.
            s.ds.cancelUpdates();
            // Set by hand because no handler runs at the right moment; for this operation the
            // check that "done" was logged is the one that counts.
            ended = true;
        } else {
            // Recalculating is caught at the calculation itself, by replacing the handler that
            // would otherwise log it.
            s.ds.onCalcFields = [&](ClientDataSet &) { ended = s.log.contains("done"); };
            s.ds.recalculate();
        }
        QVERIFY2(ended, "the rows changed before what was announced for them ended");
        QVERIFY(s.log.contains("done"));
        // Empties the log while the scope is still open, so a second "done" from the end of the
        // scope would show in the last check.
        s.take();
    }
    QVERIFY(!s.log.contains("done"));
}

void TstClientDataSet::calcFieldsReadTheRowCalculated()
{
    Setup s;
    s.run("open");
    QStringList seen;
    s.ds.onCalcFields = [&](ClientDataSet &d) {
        // The field gives the value of the row being calculated and not that of the current
        // record: for row 2 it reads x while the cursor stays on ABC.
        seen << s.name->asString();
        QCOMPARE_EQ(d.state(), DataSetState::CalcFields);
        s.len->setAsInteger(int(s.name->asString().size()));
        // Data fields cannot be written while calculating.
        QVERIFY_THROWS_EXCEPTION(rtl::DatabaseError, s.name->setAsString("no"));
    };
    QCOMPARE(s.ds.rowValue(2, s.len->index()).toInt(), 1);
    QCOMPARE(s.ds.rowText(1, s.name->index()), QStringLiteral("abd"));
    QCOMPARE(s.ds.rowValue(1, s.len->index()).toInt(), 3);
    QCOMPARE(seen, (QStringList {"x", "abd"}));
    // The cursor did not move and the state is back.
    QCOMPARE(s.ds.currentRow(), 0);
    QCOMPARE(s.ds.state(), DataSetState::Browse);
    QCOMPARE(s.name->asString(), QStringLiteral("ABC"));
}

void TstClientDataSet::autoCalcAfterEachDataFieldChange()
{
    Setup s;
    s.run("open;edit");
    s.rec.log.clear();
    s.id->setAsInteger(5);
    s.name->setAsString("hello");
    // One calculation for each assignment, not one for both together.
    QCOMPARE(s.rec.log.count("Calc"), 2);
    QCOMPARE(s.len->asInteger(), 5);
    s.ds.cancel();
    s.ds.setAutoCalcFields(false);
    s.ds.edit();
    s.rec.log.clear();
    s.name->setAsString("hello");
    QCOMPARE(s.rec.log.count("Calc"), 0);
    // With automatic calculation off the field keeps the 3 that belongs to "ABC", although the
    // name is now "hello".
    QCOMPARE(s.len->asInteger(), 3);
}

void TstClientDataSet::failingCalcKeepsValuesSetSoFar()
{
    FakeServer server;
    server.packet = threeRows();
    ClientDataSet ds;
    ds.setRemoteServer(&server);
    ds.addField("ID", FieldType::Integer);
    ds.addField("NAME", FieldType::String, 10);
    Field *a = ds.addField("A", FieldType::String, 5, FieldKind::Calculated);
    Field *b = ds.addField("B", FieldType::String, 5, FieldKind::Calculated);
    bool failing = false;
    ds.onCalcFields = [&](ClientDataSet &) {
        a->setAsString("a");
        // Thrown between the two assignments, so the record ends with its first calculated field
        // set and the second not.
        if (failing)
            throw rtl::ConnectionError("sin conexión");
        b->setAsString("b");
    };
    ds.open();
    failing = true;
    // The error reaches the caller of next(), but the dataset is back in Browse and not left in
    // CalcFields.
    QVERIFY_THROWS_EXCEPTION(rtl::ConnectionError, ds.next());
    QCOMPARE(ds.state(), DataSetState::Browse);
    QCOMPARE(a->asString(), QStringLiteral("a"));
    // The first record had "b" here. The empty text shows that the calculated fields are cleared
    // before a row is calculated, so a failure leaves no value of another record behind.
    QCOMPARE(b->asString(), QString());
}

// The cursor stands on a record whose calculation fails (the server went away): the controls are
// still told of it and read its data values and the calculated values set before the failure;
// the error is raised once, by the operation, after they know. A record ends up on the row of
// ID 3, whose calculation fails after LEN and before TAG.
void TstClientDataSet::failingCalcStillTellsTheControls_data()
{
    QTest::addColumn<QString>("before"); // run while every calculation works
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("shown"); // what the panel heard last
    QTest::addColumn<QString>("error");
    const QString lost = QStringLiteral("sin conexión");
    QTest::newRow("last") << ""
                          << "last"
                          << "dataset=3/x/1/" << lost;
    // Two steps lead from ID 1 to ID 3: the first runs while calculations still work, the second
    // meets the failure. A single step is told as a scroll by one, not as a changed dataset.
    QTest::newRow("next onto it") << "next"
                                  << "next"
                                  << "scroll:1=3/x/1/" << lost;
    QTest::newRow("locate") << ""
                            << "locate"
                            << "dataset=3/x/1/" << lost;
    // The cursor stands on ID 2 when that record is deleted, and ID 3 moves up into its place.
    QTest::newRow("delete the record before it") << "next"
                                                 << "delete"
                                                 << "dataset=3/x/1/" << lost;
    QTest::newRow("refresh on it") << "last"
                                   << "refresh"
                                   << "dataset=3/x/1/" << lost;
    QTest::newRow("cancel an insert at it") << "last;insert"
                                            << "cancel"
                                            << "dataset=3/x/1/" << lost;
    // The post itself succeeds, so the panel shows the new name. "zz" gives LEN 2, which is set
    // before the failure, while TAG stays empty.
    QTest::newRow("post an edit of it") << "last;edit;setname"
                                        << "post"
                                        << "dataset=3/zz/2/" << lost;
    // A field written while editing keeps its new value.
    QTest::newRow("set a field of it") << "last;edit"
                                       << "setname"
                                       << "field:name=3/zz/2/" << lost;
    // The new record's own error is the one raised, not that of the record shown instead.
    QTest::newRow("failed insert shows it") << "last"
                                            << "insert"
                                            << "dataset=3/x/1/"
                                            << "servidor caído";
}

void TstClientDataSet::failingCalcStillTellsTheControls()
{
    QFETCH(QString, before);
    QFETCH(QString, op);
    QFETCH(QString, shown);
    QFETCH(QString, error);
    Setup s;
    // Added after the three fields of Setup, so it is the last value the panel reads and the one
    // that is missing when a calculation breaks off.
    Field *tag = s.ds.addField("TAG", FieldType::String, 5, FieldKind::Calculated);
    bool failing = false;
    s.ds.onCalcFields = [&](ClientDataSet &) {
        s.len->setAsInteger(int(s.name->asString().size()));
        // Fails for one record alone, so the others can be calculated and passed on the way to it.
        if (failing && s.id->asInteger() == 3)
            throw rtl::ConnectionError("sin conexión");
        tag->setAsString("t");
    };
    PanelLink panel(s.ds);
    s.source.addLink(&panel);
    s.run("open;" + before);
    // Switched on after the preparing steps, which need their calculations to work; the panel is
    // cleared next, so it shows what op alone caused.
    failing = true;
    // For the insert both errors occur: the handler for the new record throws, and so does the
    // calculation of the record shown in its place. The first one has to reach the caller.
    s.failNewRecord = op == "insert";
    panel.shown.clear();
    QString raised;
    try {
        s.run(op);
    } catch (const rtl::ConnectionError &e) {
        raised = e.message();
    }
    // Compared outside the try block, so an operation that raised nothing fails here with an empty
    // text.
    QCOMPARE(raised, error);
    QVERIFY(!panel.shown.isEmpty());
    QCOMPARE(panel.shown.last(), shown);
    // Setting a field fails in its calculation but not in its assignment, so the record stays in
    // edit. The other operations end in Browse.
    QCOMPARE(s.ds.state(), op == "setname" ? DataSetState::Edit : DataSetState::Browse);
    QCOMPARE(s.id->asInteger(), 3);
    // The panel is destroyed before the Setup, so it is taken off the source first; otherwise the
    // source would keep a pointer to it.
    s.source.removeLink(&panel);
}

void TstClientDataSet::insertShowsNewRowInBuffers()
{
    Setup s;
    s.run("open;next;insert");
    // The new record takes up a row on display but does not count as a record until it is posted.
    QCOMPARE(s.ds.displayRowCount(), 4);
    QCOMPARE(s.ds.recordCount(), 3);
    QCOMPARE(s.ds.currentRow(), 1);
    QCOMPARE(s.ds.rowText(0, s.name->index()), QStringLiteral("ABC"));
    // The new row stands at the cursor's place, row 1, and moves "abd" and "x" down by one.
    QCOMPARE(s.ds.rowText(1, s.name->index()), QStringLiteral("new"));
    QCOMPARE(s.ds.rowText(2, s.name->index()), QStringLiteral("abd"));
    QCOMPARE(s.ds.rowText(3, s.name->index()), QStringLiteral("x"));
    s.id->setAsInteger(10);
    s.ds.post();
    QCOMPARE(s.ds.rowText(1, s.name->index()), QStringLiteral("new"));
    QCOMPARE(s.ds.rowText(2, s.name->index()), QStringLiteral("abd"));
    QCOMPARE(s.ds.updateStatus(), UpdateStatus::Inserted);
    s.run("append");
    // Four records are stored by now, so the appended one gets index 4, behind the last of them.
    QCOMPARE(s.ds.currentRow(), 4);
    s.id->setAsInteger(11);
    s.ds.post();
    s.ds.last();
    QCOMPARE(s.id->asInteger(), 11);
}

void TstClientDataSet::changeLogAndDelta()
{
    Setup s;
    s.id->setProviderFlags(pfInUpdate | pfInWhere | pfInKey);
    s.run("open");
    s.ds.edit();
    s.name->setAsString("Q");
    s.ds.post();
    // After the post the field still knows the value it came with, which the delta below sends as
    // the original.
    QCOMPARE(s.name->oldValue(), QVariant("ABC"));
    s.ds.next();
    s.ds.deleteRecord();
    s.ds.append();
    s.id->setAsInteger(8);
    s.ds.post();
    // An edit that changes nothing leaves no trace.
    s.ds.first();
    s.ds.edit();
    s.ds.post();
    s.ds.next();
    s.ds.edit();
    s.id->setAsInteger(3);
    s.ds.post();
    // The four are the edit of ID 1, the deletion of ID 2, the added ID 8 and the edit of ID 3.
    QCOMPARE(s.ds.changeCount(), 4); // the last edit assigned ID its own value: still a change
    s.ds.edit();
    s.id->setAsInteger(3);
    // An edit is still open when the changes are sent. Its record is in the log already, so the
    // delta stays at four rows.
    QCOMPARE(s.ds.applyUpdates(0), 0);
    QCOMPARE(s.server.deltas.size(), 1);
    const Delta &delta = s.server.deltas.first();
    // The calculated field is left out: the server gets just the fields that have a column.
    QCOMPARE(delta.fields.size(), 2);
    QCOMPARE(delta.fields[0].name, QStringLiteral("ID"));
    QCOMPARE(delta.fields[0].providerFlags, unsigned(pfInUpdate | pfInWhere | pfInKey));
    QCOMPARE(delta.fields[1].providerFlags, kDefaultProviderFlags);
    // The rows come in the order of the dataset and not in the order of the changes: ID 8 was
    // added before ID 3 was edited, yet it comes last. The deleted row keeps its old place between
    // its neighbours.
    QCOMPARE(delta.rows.size(), 4);
    QCOMPARE(delta.rows[0].kind, DeltaRow::Kind::Modify);
    QCOMPARE(delta.rows[0].original, (Row {1, "ABC"}));
    QCOMPARE(delta.rows[0].current, (Row {1, "Q"}));
    QCOMPARE(delta.rows[0].changed, (QList<bool> {false, true}));
    QCOMPARE(delta.rows[1].kind, DeltaRow::Kind::Delete);
    QCOMPARE(delta.rows[1].original, (Row {2, "abd"}));
    QCOMPARE(delta.rows[2].kind, DeltaRow::Kind::Modify);
    // Marks what was assigned and not what differs: ID was set to the 3 it already had, and the
    // name was not touched.
    QCOMPARE(delta.rows[2].changed, (QList<bool> {true, false}));
    QCOMPARE(delta.rows[3].kind, DeltaRow::Kind::Insert);
    QCOMPARE(delta.rows[3].current, (Row {8, "new"}));
    QCOMPARE(s.server.maxErrorsSeen.first(), 0);
    QCOMPARE(s.ds.changeCount(), 0);
    QCOMPARE(s.ds.recordCount(), 3);
    QCOMPARE(s.ds.applyUpdates(0), 0);
    QCOMPARE(s.server.deltas.size(), 1); // nothing left to send
}

void TstClientDataSet::refusedRowsStayWithTheirError()
{
    Setup s;
    // Leaves two changed rows in the log, rows 0 and 1, with the cursor on the second.
    s.run("open;edit;setname;post;next;edit;setname;post");
    s.server.apply = [](const Delta &delta, int) {
        // One row is applied and the other refused. The error carries the clientId of its row, and
        // by that number the dataset finds where it belongs.
        return ApplyResult {
            1,
            {RowError {delta.rows[1].clientId,
                       "El registro no se encontró o fue modificado por otro usuario"}}};
    };
    QCOMPARE(s.ds.applyUpdates(-1), 1);
    // The accepted change leaves the log and the refused one stays, so that it can be sent again.
    QCOMPARE(s.ds.changeCount(), 1);
    QCOMPARE(s.ds.rowError(0), QString());
    QCOMPARE(s.ds.rowError(1),
             QStringLiteral("El registro no se encontró o fue modificado por otro usuario"));
    QCOMPARE(s.ds.updateStatus(), UpdateStatus::Modified);
    QCOMPARE(s.name->asString(), QStringLiteral("zz"));
    // Sent again, and accepted this time.
    s.server.apply = nullptr;
    QCOMPARE(s.ds.applyUpdates(-1), 0);
    // The second delta holds the refused row alone. Once that is accepted, its error is gone as
    // well.
    QCOMPARE(s.server.deltas.last().rows.size(), 1);
    QCOMPARE(s.ds.rowError(1), QString());
    QCOMPARE(s.ds.changeCount(), 0);
}

void TstClientDataSet::rolledBackApplyKeepsWholeLog()
{
    Setup s;
    s.run("open;edit;setname;post;next;edit;setname;post");
    s.server.apply = [](const Delta &delta, int) {
        // No row counts as applied although one alone has an error. The other change was undone
        // with it, so it has to stay in the log, but without an error of its own.
        return ApplyResult {0, {RowError {delta.rows[1].clientId, "violación de clave"}}};
    };
    QCOMPARE(s.ds.applyUpdates(0), 1);
    QCOMPARE(s.ds.changeCount(), 2);
    QCOMPARE(s.ds.rowError(1), QStringLiteral("violación de clave"));
    QCOMPARE(s.ds.rowError(0), QString());
    s.server.apply = nullptr;
    QCOMPARE(s.ds.applyUpdates(0), 0);
    // Both changes are sent again, including the one that had no error.
    QCOMPARE(s.server.deltas.last().rows.size(), 2);
}

void TstClientDataSet::cancelUpdatesBringsBackRowsInOrder()
{
    Setup s;
    s.run("open;delete;edit;setname;post;insert");
    s.id->setAsInteger(4);
    s.ds.post();
    // One row was deleted and one inserted, so the count is three before the cancelling and after
    // it. It is the list of names below that shows the original rows are back in their places.
    QCOMPARE(s.ds.recordCount(), 3);
    s.ds.cancelUpdates();
    QCOMPARE(s.ds.recordCount(), 3);
    QCOMPARE(s.ds.changeCount(), 0);
    QStringList names;
    for (int r = 0; r < s.ds.recordCount(); ++r)
        names << s.ds.rowText(r, s.name->index());
    QCOMPARE(names, (QStringList {"ABC", "abd", "x"}));
}

void TstClientDataSet::navigationFlags()
{
    Setup s;
    s.run("open");
    QVERIFY(s.ds.bof());
    QVERIFY(!s.ds.eof());
    s.ds.moveBy(10);
    // A move beyond the end stops at the last row, and having tried to go past it is what sets
    // eof.
    QCOMPARE(s.ds.currentRow(), 2);
    QVERIFY(s.ds.eof());
    s.ds.prior();
    QVERIFY(!s.ds.eof());
    s.ds.setCurrentRow(0);
    // The record number counts from 1, while currentRow() counts from 0.
    QCOMPARE(s.ds.recNo(), 1);
    int visited = 0;
    // eof() is not yet true on arriving at the last record, just after next() has failed to leave
    // it. That is why the loop visits all three.
    for (s.ds.first(); !s.ds.eof(); s.ds.next())
        ++visited;
    QCOMPARE(visited, 3);
    // An empty dataset.
    s.ds.close();
    s.server.packet.rows.clear();
    s.ds.open();
    // An empty dataset is at both ends at once, so a loop that runs until eof() does not enter its
    // body.
    QVERIFY(s.ds.eof() && s.ds.bof() && s.ds.isEmpty());
    QCOMPARE(s.ds.currentRow(), -1);
    QVERIFY(s.name->isNull());
    QVERIFY_THROWS_EXCEPTION(rtl::DatabaseError, s.ds.deleteRecord());
    s.ds.edit(); // on an empty dataset it inserts
    QCOMPARE(s.ds.state(), DataSetState::Insert);
}

void TstClientDataSet::dataLinksHearChangesAndWritePendingEdits()
{
    Setup s;
    ControlLink link;
    link.field = s.name;
    s.source.addLink(&link);
    s.run("open");
    // The link learns of the state first, then that the dataset is active, and last that there are
    // rows to read.
    QCOMPARE(link.log, (QStringList {"state", "active", "dataset"}));
    link.log.clear();
    s.run("next;edit");
    QCOMPARE(link.log, (QStringList {"scroll:1", "state", "record"}));
    link.log.clear();
    link.typed = "typed";
    s.ds.post();
    // The field change comes first because the post collects the typed text before it leaves the
    // edit state. What was typed is therefore part of the record stored.
    QCOMPARE(link.log, (QStringList {"field:name", "state", "dataset"}));
    QCOMPARE(s.name->asString(), QStringLiteral("typed"));
    QCOMPARE(s.ds.changeCount(), 1);
    // A pending edit the field refuses stops the post.
    link.field = s.id;
    link.typedIsBad = true;
    s.ds.edit();
    // The error of the field comes out of the post unchanged, and the record stays in edit so that
    // the text can be corrected.
    QVERIFY_THROWS_EXCEPTION(rtl::ConversionError, s.ds.post());
    QCOMPARE(s.ds.state(), DataSetState::Edit);
    link.typedIsBad = false;
    s.ds.cancel();
    // A disabled source tells nothing.
    s.source.setEnabled(false);
    link.log.clear();
    s.run("first;last");
    QCOMPARE(link.log, QStringList());
    // Enabled again before the close, so that the link hears of it; what it missed in between is
    // not part of this check, which looks at the end of the log.
    s.source.setEnabled(true);
    s.ds.close();
    QCOMPARE(link.log, (QStringList {"state", "inactive"}));
    s.source.removeLink(&link);
}

// The links are plain objects and not widgets, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TstClientDataSet)
#include "tst_clientdataset.moc"

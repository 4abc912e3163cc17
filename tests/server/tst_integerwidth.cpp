// Integers SQLite keeps in a SMALLINT or INTEGER column beyond the column's width (a row another
// program wrote): read through a real server into the client's packets and datasets, as columns
// and as rows, every value stays the number stored, the field widened only when a value needs it.
#include <suite/connection/AppServerCodec.h>
#include <suite/connection/SDCOMConnection.h>

#include <data/ClientDataSet.h>
#include <data/DataPacket.h>
#include <data/Field.h>
#include <rtl/Exceptions.h>

#include <QtTest>

#include <ServerFixture.h>
#include <TestClient.h>

namespace {

// Seeds the demo users in initTestCase and logs in both m_conn and the row reader, so the two read
// as the same user.
const QString kPassword = QStringLiteral("clave-de-prueba");

// Reads as rows (the form an answer takes when it has no columnar one) and writes through the
// connection.
class RowsServer final : public data::RemoteServer
{
public:
    // Logs in a session of its own for the reads; writes is kept by reference and must outlive
    // this object.
    RowsServer(const ServerFixture &fx, SDCOMConnection &writes)
        : m_client(TestClient::loggedIn(fx.address(), "JPEREZ", kPassword.toStdString()))
        , m_writes(writes)
    {
    }
    // The parameter list is ignored, so a statement read this way must carry its values in its own
    // text, as statementOf does.
    data::DataPacket getRecords(const QString &provider, const QString &commandText,
                                const QList<data::Param> &) override
    {
        pb::DataPacket p;
        const grpc::Status st = m_client.getRecords(
            provider.toStdString(), commandText.toStdString(), &p, {}, 30000, false);
        if (!st.ok())
            throw rtl::ConnectionError(QString::fromStdString(st.error_message()));
        // Without this check a columnar answer would decode just as well, and the "rows" half of
        // each test would quietly repeat the "columns" half.
        if (p.columns_size() != 0)
            throw rtl::ConnectionError(QStringLiteral("the answer came as columns"));
        return AppServerCodec::fromProto(p);
    }
    // Writes and invokes go out on the borrowed connection's session, not on the one that reads.
    data::ApplyResult applyUpdates(const QString &provider, const data::Delta &delta,
                                   int maxErrors) override
    {
        return m_writes.applyUpdates(provider, delta, maxErrors);
    }
    QVariant invoke(const QString &method, QVariantList &args) override
    {
        return m_writes.invoke(method, args);
    }

private:
    TestClient m_client;
    SDCOMConnection &m_writes;
};

// The user is pasted between the quotes unescaped, which holds for the plain names used here (W1,
// WREAL, WSAVE). SELECT * keeps the table's column order, on which the positions 5 and 8 checked
// below depend.
QString statementOf(const QString &user)
{
    return QStringLiteral("SELECT * FROM NM_ADESI WHERE ACT_USUA = '%1'").arg(user);
}

} // namespace

class TstIntegerWidth : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void valuesKeepTheirNumber_data();
    void valuesKeepTheirNumber();
    void realsStayReal();
    void savingSuchARowCutsNothing();
    // Runs the same table of values through the decoder alone, so a width rule added there is
    // checked in both places.
    void anotherPeersAnswerIsWidenedAlike_data() { valuesKeepTheirNumber_data(); }
    void anotherPeersAnswerIsWidenedAlike();

private:
    // Declared before m_conn so that it is destroyed after it: the server is still there while the
    // connection goes away.
    ServerFixture m_fx;
    SDCOMConnection m_conn;
    // Qt Test runs all data rows on one object, so this counter keeps growing and gives each row
    // its own user: W1, W2 and so on.
    int m_rows = 0;
};

// Runs once: the tests share one server and one database, and rows inserted by one stay for the
// next. They are kept apart by their ACT_USUA. Nothing here opens m_conn, so its first request has
// to bring the session up.
void TstIntegerWidth::initTestCase()
{
    ServerFixture::Options o;
    o.demo = true;
    o.demoPassword = kPassword.toStdString();
    o.withoutReferences = true;
    m_fx.start(o);
    SDCOMConnection::Settings s;
    s.server = QString::fromStdString(m_fx.address());
    s.protocol = QString::fromStdString(m_fx.protocol());
    s.alias = QString::fromStdString(m_fx.alias());
    s.user = QStringLiteral("JPEREZ");
    s.password = kPassword;
    m_conn.setSettings(s);
}

void TstIntegerWidth::valuesKeepTheirNumber_data()
{
    // COD_JEDE is a SMALLINT, RMT_ANIV an INTEGER. Each row is an answer of its own: the field's
    // width follows the values of its answer.
    QTest::addColumn<qlonglong>("jede");
    QTest::addColumn<qlonglong>("aniv");
    QTest::addColumn<data::FieldType>("jedeType");
    QTest::addColumn<data::FieldType>("anivType");
    using T = data::FieldType;
    // Values inside the declared widths must not widen anything; the next two rows repeat this at
    // the exact limits.
    QTest::newRow("fits") << 7LL << 10LL << T::SmallInt << T::Integer;
    QTest::newRow("edges") << 32767LL << 2147483647LL << T::SmallInt << T::Integer;
    QTest::newRow("low edges") << -32768LL << -2147483648LL << T::SmallInt << T::Integer;
    // One past 32767 moves COD_JEDE up a single step, to Integer, while RMT_ANIV stays as
    // declared: each field is judged by its own values.
    QTest::newRow("just over 16 bits") << 32768LL << 1LL << T::Integer << T::Integer;
    QTest::newRow("negative, past 16 bits") << -70000LL << 1LL << T::Integer << T::Integer;
    QTest::newRow("just over 32 bits") << 1LL << 2147483648LL << T::SmallInt << T::LargeInt;
    QTest::newRow("negative, past 32 bits") << 2LL << -2147483649LL << T::SmallInt << T::LargeInt;
    // 3000000000 is past 2147483647 too, so the SMALLINT column skips Integer and goes straight to
    // LargeInt.
    QTest::newRow("64-bit edges") << 3000000000LL << std::numeric_limits<qlonglong>::min()
                                  << T::LargeInt << T::LargeInt;
    // 9223372036854775807 has no exact double (the nearest is one higher), so a detour through
    // floating point would show here.
    QTest::newRow("64-bit top") << 3LL << std::numeric_limits<qlonglong>::max() << T::SmallInt
                                << T::LargeInt;
}

void TstIntegerWidth::realsStayReal()
{
    // SQLite keeps a real an integer column cannot take losslessly as the real it is.
    m_fx.exec("INSERT INTO NM_ADESI VALUES ('WREAL', '2024-01-02 00:00:00', 'A', 1, 'Z', 4, 1, "
              "'BI', 2.75), ('WREAL', '2024-01-02 00:00:00', 'A', 1, 'Z', 5, 1, 'BI', 1e20)");
    RowsServer rows(m_fx, m_conn);
    // The casts give both pointers one type, without which the braced list could not be deduced.
    for (data::RemoteServer *server :
         {static_cast<data::RemoteServer *>(&m_conn), static_cast<data::RemoteServer *>(&rows)}) {
        data::ClientDataSet ds;
        ds.setRemoteServer(server);
        ds.setProviderName(QStringLiteral("DtsPNmAdesi"));
        // The order makes 2.75 (COD_JEDE 4) the first row and 1e20 (COD_JEDE 5) the second.
        ds.setCommandText(statementOf(QStringLiteral("WREAL")) + " ORDER BY COD_JEDE");
        ds.open();
        // Fetched once and read again after next(): the field follows the dataset's current row.
        const data::Field *aniv = ds.fieldByName("RMT_ANIV");
        QVERIFY(aniv->dataType() == data::FieldType::Float);
        QCOMPARE(aniv->value().toDouble(), 2.75);
        ds.next();
        QCOMPARE(aniv->value().toDouble(), 1e20);
        // The reals in RMT_ANIV must not affect its neighbour, and the 5 confirms that the second
        // row is the current one.
        QVERIFY(ds.fieldByName("COD_JEDE")->dataType() == data::FieldType::SmallInt);
        QCOMPARE(ds.fieldByName("COD_JEDE")->asInteger(), 5);
    }
}

void TstIntegerWidth::valuesKeepTheirNumber()
{
    QFETCH(qlonglong, jede);
    QFETCH(qlonglong, aniv);
    QFETCH(data::FieldType, jedeType);
    QFETCH(data::FieldType, anivType);
    // A fresh user makes the answer exactly one row, so no earlier value can influence its width.
    const QString user = QStringLiteral("W%1").arg(++m_rows);
    m_fx.exec(QStringLiteral("INSERT INTO NM_ADESI VALUES ('%1', '2024-01-02 00:00:00', 'A', 1, "
                             "'Z', %2, 1, 'BI', %3)")
                  .arg(user)
                  .arg(jede)
                  .arg(aniv)
                  .toStdString());

    RowsServer rows(m_fx, m_conn);
    for (data::RemoteServer *server :
         {static_cast<data::RemoteServer *>(&m_conn), static_cast<data::RemoteServer *>(&rows)}) {
        const char *form = server == &m_conn ? "columns" : "rows";
        const data::DataPacket p = server->getRecords("DtsPNmAdesi", statementOf(user), {});
        QCOMPARE(p.rowCount(), 1);
        // Positions follow the VALUES list above, counted from 0: the sixth is COD_JEDE and the
        // ninth RMT_ANIV.
        QVERIFY2(p.fields[5].type == jedeType, form);
        QVERIFY2(p.fields[8].type == anivType, form);
        QCOMPARE(p.row(0)[5].toLongLong(), jede);
        QCOMPARE(p.row(0)[8].toLongLong(), aniv);

        // Reads the same row again through a dataset, whose fields take their types and texts from
        // the packet and could still cut the number.
        data::ClientDataSet ds;
        ds.setRemoteServer(server);
        ds.setProviderName(QStringLiteral("DtsPNmAdesi"));
        ds.setCommandText(statementOf(user));
        ds.open();
        QVERIFY2(ds.fieldByName("COD_JEDE")->dataType() == jedeType, form);
        QCOMPARE(ds.fieldByName("COD_JEDE")->value().toLongLong(), jede);
        QCOMPARE(ds.fieldByName("RMT_ANIV")->value().toLongLong(), aniv);
        QCOMPARE(ds.fieldByName("COD_JEDE")->asString(), QString::number(jede));
        QCOMPARE(ds.fieldByName("RMT_ANIV")->asString(), QString::number(aniv));
    }
}

void TstIntegerWidth::savingSuchARowCutsNothing()
{
    // Both numbers are too wide: 40000 exceeds 32767 and 3000000000 exceeds 2147483647.
    m_fx.exec("INSERT INTO NM_ADESI VALUES ('WSAVE', '2024-01-02 00:00:00', 'A', 1, 'Z', 40000, "
              "1, 'BI', 3000000000)");
    data::ClientDataSet ds;
    ds.setRemoteServer(&m_conn);
    ds.setProviderName(QStringLiteral("DtsPNmAdesi"));
    ds.setCommandText(statementOf(QStringLiteral("WSAVE")));
    ds.open();
    ds.edit();
    // The edit touches neither wide field, yet the row holding them still has to be refused.
    ds.fieldByName("ACT_ESTA")->setAsString(QStringLiteral("M"));
    ds.post();
    // The stored values are outside what the columns admit: the write is refused by name, and
    // nothing of the row is written cut.
    QCOMPARE(ds.applyUpdates(0), 1);
    // The message must give both the column and the whole number; a cut 40000 would read -25536.
    const QString refusal = ds.rowError(0);
    QVERIFY2(refusal.contains(QStringLiteral("COD_JEDE")) && refusal.contains("40000"),
             qPrintable(refusal));
    // The refusal leaves the dataset's numbers whole, and the query below finds ACT_ESTA still
    // 'A', so the edit did not get through either.
    QCOMPARE(ds.fieldByName("COD_JEDE")->value().toLongLong(), 40000);
    QCOMPARE(ds.fieldByName("RMT_ANIV")->value().toLongLong(), 3000000000LL);
    QCOMPARE(
        m_fx.query("SELECT COD_JEDE, RMT_ANIV, ACT_ESTA FROM NM_ADESI WHERE ACT_USUA = 'WSAVE'"),
        (std::vector<std::vector<std::string>> {{"40000", "3000000000", "A"}}));
}

// Builds both forms of packet by hand and gives them to the codec, with no server involved. For
// 32768 the declared SMALLINT must come out as Integer.
void TstIntegerWidth::anotherPeersAnswerIsWidenedAlike()
{
    // The same values from a peer that declares the narrow types whatever it sends.
    QFETCH(qlonglong, jede);
    QFETCH(qlonglong, aniv);
    QFETCH(data::FieldType, jedeType);
    QFETCH(data::FieldType, anivType);
    pb::DataPacket columns;
    auto *jedeField = columns.add_fields();
    jedeField->set_name("COD_JEDE");
    jedeField->set_type(pb::FIELD_TYPE_SMALLINT);
    auto *anivField = columns.add_fields();
    anivField->set_name("RMT_ANIV");
    anivField->set_type(pb::FIELD_TYPE_INTEGER);
    // Copied while it holds just the field declarations, so both forms declare the same types and
    // this one has no columns.
    pb::DataPacket rows = columns;
    // A Null row beside it holds 0 in the columns and changes no width.
    for (const qlonglong v : {jede, aniv}) {
        // Columns are matched to fields by position, hence jede first. Values and null flags run
        // in parallel: {v, 0} beside {false, true}.
        auto *col = columns.add_columns();
        col->add_ints(v);
        col->add_ints(0);
        col->add_nulls(false);
        col->add_nulls(true);
    }
    // Set for the columnar form alone; the other has to reach the same count of 2 from its rows.
    columns.set_row_count(2);
    auto *row = rows.add_rows();
    row->add_values()->set_int_value(jede);
    row->add_values()->set_int_value(aniv);
    auto *nullRow = rows.add_rows();
    nullRow->add_values()->set_null(true);
    nullRow->add_values()->set_null(true);

    for (const pb::DataPacket *packet : {&columns, &rows}) {
        const char *form = packet == &columns ? "columns" : "rows";
        const data::DataPacket p = AppServerCodec::fromProto(*packet);
        QCOMPARE(p.rowCount(), 2);
        QVERIFY2(p.fields[0].type == jedeType, form);
        QVERIFY2(p.fields[1].type == anivType, form);
        QCOMPARE(p.row(0)[0].toLongLong(), jede);
        QCOMPARE(p.row(0)[1].toLongLong(), aniv);
        // The null flag must win over the 0 stored beside it, or the columnar form would show a
        // number where the row form shows Null.
        QVERIFY2(p.row(1)[0].isNull() && p.row(1)[1].isNull(), form);
    }
}

QTEST_GUILESS_MAIN(TstIntegerWidth)
#include "tst_integerwidth.moc"

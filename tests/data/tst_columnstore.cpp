// The column store's texts: kept end to end in one buffer per column, short repeated ones once.
// Pooling a text that turns out to be a repeat takes back the copy just appended, so every value
// must still read back as it was pushed, whatever came before it.
#include <data/ColumnStore.h>

#include <QtTest>

#include <numeric>

using namespace data;

class TstColumnStore : public QObject
{
    Q_OBJECT

private slots:
    void textsReadBackAsPushed();
    void poolingStopsOnTextsThatDoNotRepeat();
    void packedTextsReadBackRowByRow();
    void packedAsciiTextsReadBackAndShareRepeats();
    void integersTooWideAreRefusedNotCut();
    void indexedSearchFindsWhatAPassFinds();
};

void TstColumnStore::textsReadBackAsPushed()
{
    ColumnStore store;
    store.reset({FieldType::String});
    const QString longText = QStringLiteral("Dirección General de Recursos Humanos");
    const QByteArray accented = QStringLiteral("Ñandú").toUtf8();
    store.pushUtf8(0, "BI", 2);
    store.pushUtf8(0, accented.constData(), accented.size());
    store.pushText(0, u"BI");
    store.pushUtf8(0, "", 0);
    store.pushText(0, longText);
    store.pushUtf8(0, "BI", 2);
    store.pushNull(0);
    store.pushUtf8(0, "XY", 2);
    store.pushInteger(0, 42);
    store.pushUtf8(0, "42", 2);
    store.pushUtf8(0, "42", 2);
    // Past a word of plain ASCII, a byte that is not; then the same text again.
    const QByteArray late = QStringLiteral("Unidad 12ñ").toUtf8();
    store.pushUtf8(0, late.constData(), late.size());
    store.pushUtf8(0, late.constData(), late.size());
    store.endRows(13);
    // An edit in the middle: the row takes the new text, its neighbours keep theirs, also one
    // that repeats its text.
    store.setValue(2, 0, QStringLiteral("Ñandú"));
    store.setValue(5, 0, QVariant());
    store.setValue(9, 0, QStringLiteral("43"));

    const QVariantList expected {QStringLiteral("BI"),
                                 QStringLiteral("Ñandú"),
                                 QStringLiteral("Ñandú"),
                                 QVariant(),
                                 longText,
                                 QVariant(),
                                 QVariant(),
                                 QStringLiteral("XY"),
                                 QStringLiteral("42"),
                                 QStringLiteral("43"),
                                 QStringLiteral("42"),
                                 QStringLiteral("Unidad 12ñ"),
                                 QStringLiteral("Unidad 12ñ")};
    QCOMPARE(store.rowCount(), int(expected.size()));
    for (int row = 0; row < store.rowCount(); ++row) {
        QCOMPARE(store.isNull(row, 0), expected[row].isNull());
        QCOMPARE(store.value(row, 0), expected[row]);
        QCOMPARE(store.stringAt(row, 0).toString(), expected[row].toString());
    }

    // A copy shares the rows; changing it leaves the first as it was.
    ColumnStore copy = store;
    copy.setValue(0, 0, QStringLiteral("ZZ"));
    QCOMPARE(copy.value(0, 0), QVariant(QStringLiteral("ZZ")));
    QCOMPARE(store.value(0, 0), QVariant(QStringLiteral("BI")));
    QCOMPARE(copy.value(7, 0), QVariant(QStringLiteral("XY")));
}

void TstColumnStore::poolingStopsOnTextsThatDoNotRepeat()
{
    // Same length of text a row in both columns: only what is kept differs.
    const int rows = 5000;
    ColumnStore repeating;
    ColumnStore unique;
    repeating.reset({FieldType::String});
    unique.reset({FieldType::String});
    for (int i = 0; i < rows; ++i) {
        const QByteArray cycled = "U" + QByteArray::number(1000 + i % 3);
        const QByteArray own = "U" + QByteArray::number(1000 + i);
        repeating.pushUtf8(0, cycled.constData(), cycled.size());
        unique.pushUtf8(0, own.constData(), own.size());
    }
    repeating.endRows(rows);
    unique.endRows(rows);

    QVERIFY(repeating.pooling(0));
    QVERIFY(!unique.pooling(0));
    // The unique column holds every text; the repeating one three, whatever the pool costs.
    const qsizetype textBytes = qsizetype(rows) * 5 * 2;
    QVERIFY2(unique.approximateBytes() - repeating.approximateBytes() > textBytes * 9 / 10,
             qPrintable(QStringLiteral("%1 vs %2 bytes")
                            .arg(unique.approximateBytes())
                            .arg(repeating.approximateBytes())));
    for (int i : {0, 1, 2, 1023, 1024, 2500, rows - 1}) {
        QCOMPARE(repeating.stringAt(i, 0).toString(), QStringLiteral("U%1").arg(1000 + i % 3));
        QCOMPARE(unique.stringAt(i, 0).toString(), QStringLiteral("U%1").arg(1000 + i));
    }
}

// Texts end to end with their sizes, as a columnar answer brings them: each row takes its own
// bytes, wherever a Null, an empty text or a multi-byte character sits before it.
void TstColumnStore::packedTextsReadBackRowByRow()
{
    const QByteArray bytes = QStringLiteral("BIÑandúSKIPBIXY").toUtf8();
    const std::uint32_t sizes[] = {2, 7, 4, 0, 2, 2};
    const bool nulls[] = {false, false, true, false, false, false};
    const QVariantList expected {QStringLiteral("BI"), QStringLiteral("Ñandú"),
                                 QVariant(),           QVariant(),
                                 QStringLiteral("BI"), QStringLiteral("XY")};
    for (FieldType type : {FieldType::String, FieldType::Unknown}) {
        ColumnStore store;
        store.reset({type, FieldType::Integer});
        store.pushUtf8(0, "ZZ", 2);
        store.pushInteger(1, 1);
        store.pushUtf8Texts(0, bytes.constData(), bytes.size(), sizes, nulls, 6);
        const std::int64_t ints[] = {2, 3, 4, 5, 6, 7};
        store.pushIntegers(1, ints, nullptr, 6);
        store.endRows(7);
        QCOMPARE(store.value(0, 0), QVariant(QStringLiteral("ZZ")));
        for (int row = 1; row < 7; ++row) {
            QCOMPARE(store.value(row, 0).toString(), expected[row - 1].toString());
            // A string field keeps no empty text; a column of no known type does.
            QCOMPARE(store.isNull(row, 0), row == 3 || (type == FieldType::String && row == 4));
            QCOMPARE(store.value(row, 1), QVariant(row + 1));
        }
    }

    // Sizes past the bytes (a damaged answer) are refused before anything is taken.
    ColumnStore store;
    store.reset({FieldType::String});
    QVERIFY_THROWS_EXCEPTION(std::out_of_range,
                             store.pushUtf8Texts(0, bytes.constData(), 10, sizes, nulls, 6));
    QCOMPARE(store.rowCount(), 0);
    store.pushUtf8Texts(0, bytes.constData(), 9, sizes, nulls, 2);
    store.endRows(2);
    QCOMPARE(store.value(1, 0), QVariant(QStringLiteral("Ñandú")));
}

void TstColumnStore::integersTooWideAreRefusedNotCut()
{
    struct Case
    {
        FieldType type;
        qint64 fits;
        qint64 tooWide;
    };
    for (const Case &c :
         {Case {FieldType::SmallInt, -32768, 32768}, Case {FieldType::SmallInt, 32767, -32769},
          Case {FieldType::Integer, 2147483647, 3000000000LL},
          Case {FieldType::Integer, -2147483647 - 1, -2147483649LL}}) {
        ColumnStore store;
        store.reset({c.type});
        store.pushInteger(0, c.fits);
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, store.pushInteger(0, c.tooWide));
        // A whole column is refused before any of it is taken; a Null's 0 is no value.
        const std::int64_t column[] = {c.fits, c.tooWide, 0};
        const bool nulls[] = {false, false, true};
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, store.pushIntegers(0, column, nulls, 3));
        store.pushIntegers(0, column + 2, nulls + 2, 1);
        store.endRows(2);
        QCOMPARE(store.value(0, 0).toLongLong(), c.fits);
        QVERIFY(store.isNull(1, 0));
    }
    // Wider columns take every 64-bit integer.
    ColumnStore wide;
    wide.reset({FieldType::LargeInt});
    const std::int64_t extremes[] = {std::numeric_limits<std::int64_t>::min(),
                                     std::numeric_limits<std::int64_t>::max()};
    wide.pushIntegers(0, extremes, nullptr, 2);
    wide.endRows(2);
    QCOMPARE(wide.longAt(1, 0), extremes[1]);
}

// Packed texts of plain ASCII, the common answer: after texts already in the column, with Nulls
// whose bytes are skipped, empty texts, repeats of the row before and of rows further back, and
// texts shorter, as long as and longer than eight characters; a second batch after the first. A
// column of repeats keeps one copy of each, one of unique texts all of them, past where pooling
// gives up.
void TstColumnStore::packedAsciiTextsReadBackAndShareRepeats()
{
    const QStringList texts = {QStringLiteral("BI"),
                               QStringLiteral("BI"),
                               QStringLiteral("nulo"),
                               QString(),
                               QStringLiteral("Unidad 7"),
                               QStringLiteral("BI"),
                               QStringLiteral("Unidad 7"),
                               QStringLiteral("Unidad 12"),
                               QStringLiteral("Dirección"), // not ASCII: the second batch only
                               QStringLiteral("Gerencia de Recursos Humanos"),
                               QStringLiteral("x")};
    QByteArray bytes;
    std::vector<std::uint32_t> sizes;
    std::vector<char> nulls; // bool, addressable
    for (const QString &t : texts) {
        bytes += t.toUtf8();
        sizes.push_back(std::uint32_t(t.toUtf8().size()));
        nulls.push_back(t == QStringLiteral("nulo"));
    }
    const auto *nullFlags = reinterpret_cast<const bool *>(nulls.data());
    ColumnStore store;
    store.reset({FieldType::String});
    store.pushUtf8(0, "BI", 2);
    // The first eight texts are plain ASCII; then all of them, the accented one included.
    const std::uint32_t asciiBytes = std::accumulate(sizes.begin(), sizes.begin() + 8, 0U);
    store.pushUtf8Texts(0, bytes.constData(), asciiBytes, sizes.data(), nullFlags, 8);
    store.pushUtf8Texts(0, bytes.constData(), bytes.size(), sizes.data(), nullFlags,
                        int(texts.size()));
    store.endRows(1 + 8 + int(texts.size()));
    QStringList expected = {QStringLiteral("BI")};
    expected += texts.mid(0, 8);
    expected += texts;
    for (int row = 0; row < store.rowCount(); ++row) {
        const QString &t = expected[row];
        const bool null = t.isEmpty() || t == QStringLiteral("nulo");
        QCOMPARE(store.isNull(row, 0), null);
        if (!null)
            QCOMPARE(store.stringAt(row, 0).toString(), t);
    }

    const int rows = 5000;
    QByteArray cycled, own;
    std::vector<std::uint32_t> cycledSizes, ownSizes;
    for (int i = 0; i < rows; ++i) {
        const QByteArray c = "Unidad " + QByteArray::number(1000 + i % 3);
        const QByteArray o = "Unidad " + QByteArray::number(1000 + i);
        cycled += c;
        own += o;
        cycledSizes.push_back(std::uint32_t(c.size()));
        ownSizes.push_back(std::uint32_t(o.size()));
    }
    ColumnStore repeating, unique;
    repeating.reset({FieldType::String});
    unique.reset({FieldType::String});
    repeating.pushUtf8Texts(0, cycled.constData(), cycled.size(), cycledSizes.data(), nullptr,
                            rows);
    unique.pushUtf8Texts(0, own.constData(), own.size(), ownSizes.data(), nullptr, rows);
    repeating.endRows(rows);
    unique.endRows(rows);
    QVERIFY(repeating.pooling(0));
    QVERIFY(!unique.pooling(0));
    QVERIFY2(unique.approximateBytes() - repeating.approximateBytes()
                 > qsizetype(rows) * 11 * 2 * 9 / 10,
             qPrintable(QStringLiteral("%1 vs %2 bytes")
                            .arg(unique.approximateBytes())
                            .arg(repeating.approximateBytes())));
    for (int i : {0, 1, 2, 3, 1023, 1024, 1025, 2500, rows - 1}) {
        QCOMPARE(repeating.stringAt(i, 0).toString(),
                 QStringLiteral("Unidad %1").arg(1000 + i % 3));
        QCOMPARE(unique.stringAt(i, 0).toString(), QStringLiteral("Unidad %1").arg(1000 + i));
    }
}

// The search through the index made on the second search finds, for every key, the row a pass
// over the rows finds: the first of equal values, Nulls, -0 as 0, a key of no row. The rows
// run past several blocks of the index's making, and each number column is searched alone and
// beside a text.
void TstColumnStore::indexedSearchFindsWhatAPassFinds()
{
    const QList<FieldType> types = {FieldType::SmallInt, FieldType::Integer, FieldType::LargeInt,
                                    FieldType::Float,    FieldType::Boolean, FieldType::String};
    constexpr int kRows = 70;
    // A store of its own for each run of searches: the indexes go with the rows.
    const auto filled = [&] {
        ColumnStore store;
        store.reset(types);
        for (int r = 0; r < kRows; ++r) {
            for (int c = 0; c < 5; ++c) {
                if ((r + c) % 9 == 4) {
                    store.pushNull(c);
                    continue;
                }
                const int v = (r * 7 + c) % 23 - 11; // repeats, negatives and 0
                if (types[c] == FieldType::Float)
                    store.pushFloat(c, v == 0 ? (r % 2 ? -0.0 : 0.0) : v / 4.0);
                else if (types[c] == FieldType::LargeInt)
                    store.pushInteger(c, v * 3000000000LL);
                else
                    store.pushInteger(c, types[c] == FieldType::Boolean ? v > 0 : v);
            }
            if (r % 5 == 0)
                store.pushNull(5);
            else
                store.pushText(5, QString(QChar(u'a' + r % 3)));
            store.endRow();
        }
        return store;
    };
    const ColumnStore store = filled();
    auto keyOf = [&](int row, const std::vector<int> &columns) {
        QString key;
        for (int c : columns) {
            if (store.isNull(row, c))
                ColumnStore::appendNullKey(key);
            else if (types[c] == FieldType::String)
                ColumnStore::appendTextKey(key, store.stringAt(row, c));
            else
                ColumnStore::appendNumberKey(key, store.numberAt(row, c));
        }
        return key;
    };
    for (const std::vector<int> &columns :
         std::vector<std::vector<int>> {{0}, {1}, {2}, {3}, {4}, {5}, {1, 5}, {5, 3}}) {
        const QString absent = [&] {
            QString k;
            for (size_t i = 0; i < columns.size(); ++i)
                ColumnStore::appendNumberKey(k, 1e300);
            return k;
        }();
        // The index holds the rows as far as searches went: keys searched from the first row
        // on, from the last one back, and an absent one (all rows) halfway.
        std::vector<int> ascending(kRows), descending(kRows), halfway;
        for (int row = 0; row < kRows; ++row) {
            ascending[size_t(row)] = row;
            descending[size_t(row)] = kRows - 1 - row;
        }
        halfway = ascending;
        halfway.insert(halfway.begin() + kRows / 2, -1);
        for (const std::vector<int> &order : {ascending, descending, halfway}) {
            const ColumnStore searched = filled();
            QVERIFY(!searched.firstRowWithKey(columns, absent)); // a pass over the rows
            for (int row : order) {
                if (row < 0) {
                    QCOMPARE(searched.firstRowWithKey(columns, absent), std::optional<int>(-1));
                    continue;
                }
                const QString key = keyOf(row, columns);
                int first = 0;
                while (keyOf(first, columns) != key)
                    ++first;
                // -0 is searched as 0: both keys find the first of the two.
                QCOMPARE(searched.firstRowWithKey(columns, key), std::optional<int>(first));
            }
            QCOMPARE(searched.firstRowWithKey(columns, absent), std::optional<int>(-1));
        }
    }
}

QTEST_GUILESS_MAIN(TstColumnStore)
#include "tst_columnstore.moc"

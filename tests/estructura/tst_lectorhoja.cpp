// The sheet reader of the import: CSV texts as spreadsheets and the grid's export write them, and
// damaged workbooks refused with a reason.
#include <DNmAdesi/LectorHoja.h>

#include <rtl/Exceptions.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using Filas = QList<QStringList>;
// Checks two readers: leerCsv turns bytes into rows of text cells, and leerHoja has to refuse a
// broken workbook with an rtl::Error. The CSV cases pass no separator, so the reader has to find
// it in the text.
Q_DECLARE_METATYPE(Filas)

class TstLectorHoja : public QObject
{
    Q_OBJECT
private slots:
    void csv_data()
    {
        QTest::addColumn<QByteArray>("texto");
        QTest::addColumn<Filas>("filas");
        QTest::newRow("semicolons") << QByteArray("a;b\n1;2\n") << Filas {{"a", "b"}, {"1", "2"}};
        QTest::newRow("commas, CRLF, no last newline")
            << QByteArray("a,b\r\n1,2") << Filas {{"a", "b"}, {"1", "2"}};
        QTest::newRow("separator inside quotes does not count")
            << QByteArray("\"x;y\",b,c\n1,2,3\n") << Filas {{"x;y", "b", "c"}, {"1", "2", "3"}};
        QTest::newRow("doubled quotes and a newline inside quotes")
            << QByteArray("a;b\n\"say \"\"hi\"\"\";\"two\nlines\"\n")
            << Filas {{"a", "b"}, {"say \"hi\"", "two\nlines"}};
        // The literal is split after the BOM because the C of "Código" is a hex digit and would be
        // taken into the \xBF escape.
        QTest::newRow("BOM and UTF-8") << QByteArray("\xEF\xBB\xBF"
                                                     "Código;Año\n")
                                       << Filas {{"Código", "Año"}};
        // The empty line gives no row, while ";;" gives one of three empty cells.
        QTest::newRow("empty fields kept, blank lines skipped")
            << QByteArray("a;;c\n\n;;\n") << Filas {{"a", "", "c"}, {"", "", ""}};
    }
    void csv()
    {
        QFETCH(QByteArray, texto);
        QTEST(leerCsv(texto), "filas");
    }

    void libroDanado()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("roto.xlsx"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Begins with PK as a zip does, so a look at the first two letters is not enough to refuse
        // it.
        f.write("PK no es un zip");
        // Closed first, so that the bytes are on disk when leerHoja opens the path.
        f.close();
        try {
            leerHoja(path);
            QFAIL("no error");
        } catch (const rtl::Error &e) {
            QVERIFY2(e.message().contains(QStringLiteral("no es un libro")),
                     qPrintable(e.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TstLectorHoja)
#include "tst_lectorhoja.moc"

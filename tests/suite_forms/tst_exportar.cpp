/*
 * Exports a small live grid to CSV and XLSX, then reads the files back to check their content, the
 * cleanup after a cancel, and the grid menu's export and colour commands. Most tests build their
 * own Grilla, whose constructor fills a dataset from a fake server and binds it to a grid.
 * Exportar.run then walks that grid, and the result comes back through leer for CSV or unzip for
 * the parts inside a workbook. The workbook test needs an unzip program that can be started by
 * name. Output goes to a temporary directory, so the tests share no files.
 */
#include <suite/components/ColorGrilla.h>
#include <suite/components/Exportar.h>
#include <suite/components/PpMGrilla.h>
#include <suite/components/TOrvaneDBgrid.h>

#include <data/ClientDataSet.h>
#include <data/DataSource.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <FakeServer.h>
#include <MessageCapture.h>

// A grid over three designations with a calculated column, as a form shows it.
struct Grilla
{
    FakeServer server;
    data::ClientDataSet ds;
    data::DataSource source;
    QWidget window;
    // A child of window, which deletes it. Members are destroyed in reverse order, so window and
    // grid go while source and ds still exist; keep window declared after them.
    TOrvaneDBgrid *grid = new TOrvaneDBgrid(&window);
    // Optional hook that receives a record's code whenever its calculated field is worked out. It
    // lets a test act in the middle of an export.
    std::function<void(int)> alCalcular;

    Grilla()
    {
        data::DataPacket p;
        p.fields = {data::FieldDef {QStringLiteral("COD_JEDE"), data::FieldType::SmallInt},
                    data::FieldDef {QStringLiteral("NOM_JEDE"), data::FieldType::String, 60},
                    data::FieldDef {QStringLiteral("SUELDO"), data::FieldType::Float}};
        // The rows cover the awkward cells: a separator and quotes inside a name, a name that
        // looks like a formula, and a null salary.
        p.rows = {data::Row {25, QStringLiteral("Jefe de Nómina"), 1500.5},
                  data::Row {7, QStringLiteral("Analista; \"senior\""), 980.0},
                  data::Row {31, QStringLiteral("=SUMA(A1)"), QVariant()}};
        server.packet = p;
        ds.setRemoteServer(&server);
        ds.setProviderName(QStringLiteral("DtsPTemporal"));
        ds.addField(QStringLiteral("COD_JEDE"), data::FieldType::SmallInt)
            ->setDisplayLabel(QStringLiteral("Código"));
        ds.addField(QStringLiteral("NOM_JEDE"), data::FieldType::String, 60)
            ->setDisplayLabel(QStringLiteral("Nombre"));
        ds.addField(QStringLiteral("SUELDO"), data::FieldType::Float)
            ->setDisplayLabel(QStringLiteral("Sueldo"));
        // Absent from the packet: its value comes from the onCalcFields handler below.
        ds.addField(QStringLiteral("DtfClave"), data::FieldType::String, 20,
                    data::FieldKind::Calculated)
            ->setDisplayLabel(QStringLiteral("Clave"));
        // The handler looks at alCalcular on each call, so a test may set the hook after
        // construction. For code 25 it stores "D-25".
        ds.onCalcFields = [this](data::ClientDataSet &d) {
            if (alCalcular)
                alCalcular(d.fieldByName(QStringLiteral("COD_JEDE"))->asInteger());
            d.fieldByName(QStringLiteral("DtfClave"))
                ->setAsString(QStringLiteral("D-")
                              + d.fieldByName(QStringLiteral("COD_JEDE"))->asString());
        };
        source.setDataSet(&ds);
        grid->setDataSource(&source);
        grid->setColumns({{QStringLiteral("COD_JEDE"), {}},
                          {QStringLiteral("NOM_JEDE"), {}},
                          {QStringLiteral("SUELDO"), {}},
                          {QStringLiteral("DtfClave"), {}}});
        // Opened last, when the packet, the fields, the calculation and the grid's columns are
        // already set.
        ds.open();
        window.resize(600, 300);
        window.show();
    }
};

QString leer(const QString &path)
{
    // A file that can't be opened gives a marker text instead of an empty string, so a failed
    // comparison shows that the file was missing.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<sin archivo>");
    return QString::fromUtf8(f.readAll());
}

QString unzip(const QString &path, const QString &member)
{
    // With -p the member's bytes go to standard output and nothing is extracted to disk. A missing
    // member or a program that fails to start gives an empty string, which fails the callers'
    // contains checks.
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, member});
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput());
}

class TstExportar : public QObject
{
    Q_OBJECT
private slots:
    void csvComoSeVe();
    void celdasCsv_data();
    void celdasCsv();
    void xlsx();
    void cancelarNoDejaArchivo_data();
    void cancelarNoDejaArchivo();
    void menuDeLaGrilla();
    void colores_data();
    void colores();
};

void TstExportar::csvComoSeVe()
{
    Grilla g;
    // The user moved the calculated column first and hid the salary.
    g.grid->horizontalHeader()->moveSection(3, 0);
    // Columns are hidden by logical index, which moving a section doesn't change: the visual order
    // is now 3, 0, 1, 2, yet 2 is still SUELDO.
    g.grid->setColumnHidden(2, true);
    QTemporaryDir dir;
    const QString path = dir.filePath("grilla.csv");
    Exportar exportar(&g.window);
    QVERIFY(exportar.run(g.grid, path, Exportar::Format::Csv));
    // The file follows the visual order and leaves out the hidden column. The second name holds
    // ";" and quotes, so it is quoted and its inner quotes are doubled; the third starts with "=",
    // so it gets an apostrophe.
    QCOMPARE(leer(path),
             QString::fromUtf8("\xEF\xBB\xBF"
                               "Clave;Código;Nombre\r\n"
                               "D-25;25;Jefe de Nómina\r\n"
                               "D-7;7;\"Analista; \"\"senior\"\"\"\r\n"
                               "D-31;31;'=SUMA(A1)\r\n"));
}

// The variant's type decides, not just the first character: the text "-2+3" gets an apostrophe,
// while the number -2.5 stays a plain "-2,5". In the first row the apostrophe goes in front of the
// text, then the quotes are doubled and the whole cell is quoted, which leaves the apostrophe
// inside the quotes.
void TstExportar::celdasCsv_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("cell");
    QTest::newRow("formula") << QVariant("=HYPERLINK(\"x\")") << "\"'=HYPERLINK(\"\"x\"\")\"";
    QTest::newRow("plus") << QVariant("+1+1") << "'+1+1";
    QTest::newRow("minus as text") << QVariant("-2+3") << "'-2+3";
    QTest::newRow("at") << QVariant("@SUM(A1)") << "'@SUM(A1)";
    QTest::newRow("tab") << QVariant("\t=1") << "'\t=1";
    QTest::newRow("inside is harmless") << QVariant("a=b") << "a=b";
    QTest::newRow("negative number") << QVariant(-2.5) << "-2,5";
    QTest::newRow("decimal comma needs no quotes") << QVariant(1500.25) << "1500,25";
    QTest::newRow("integer") << QVariant(qlonglong(-7)) << "-7";
    QTest::newRow("null") << QVariant() << "";
}

// The CSV's separator is ";" because the locale writes numbers with a decimal comma.
void TstExportar::celdasCsv()
{
    QFETCH(QVariant, value);
    QFETCH(QString, cell);
    // Checked first because the expected cells hold just for this separator: with a comma,
    // "1500,25" would need quotes.
    QCOMPARE(Exportar::csvSeparator(), QLatin1Char(';'));
    QCOMPARE(Exportar::csvCell(value, QLatin1Char(';')), cell);
}

void TstExportar::xlsx()
{
    Grilla g;
    QTemporaryDir dir;
    const QString path = dir.filePath("grilla.xlsx");
    Exportar exportar(&g.window);
    exportar.setTitle(QStringLiteral("Designaciones"));
    QVERIFY(exportar.run(g.grid, path, Exportar::Format::Xlsx));
    // A successful export leaves no ".part" file beside the workbook.
    QVERIFY(!QFile::exists(path + ".part"));
    // Text cells live in the workbook's shared string table and the sheet refers to them by index,
    // so headings and names are looked for here.
    const QString strings = unzip(path, "xl/sharedStrings.xml");
    for (const char *text :
         {"Código", "Nombre", "Sueldo", "Clave", "Jefe de Nómina", "D-25", "=SUMA(A1)"})
        QVERIFY2(strings.contains(QString::fromUtf8(text)), text);
    // Row 1 holds the headings, so A2 is the code of the first record. The style attribute may be
    // written or left out; both forms are accepted.
    const QString sheet = unzip(path, "xl/worksheets/sheet1.xml");
    // Codes and salaries are numbers in the workbook; the formula-looking name is only text.
    QVERIFY2(sheet.contains("<c r=\"A2\" s=\"0\"><v>25</v></c>")
                 || sheet.contains("<c r=\"A2\"><v>25</v></c>"),
             qPrintable(sheet.left(2000)));
    // The workbook's XML uses a decimal point, whereas the CSV writes the same salary as 1500,5.
    QVERIFY(sheet.contains("<v>1500.5</v>"));
    // A formula would be stored in an f element, so its absence shows that "=SUMA(A1)" was not
    // stored as one.
    QVERIFY(!sheet.contains("<f>"));
    QVERIFY(unzip(path, "xl/workbook.xml").contains("name=\"Designaciones\""));
}

void TstExportar::cancelarNoDejaArchivo_data()
{
    QTest::addColumn<bool>("xlsx");
    QTest::newRow("csv") << false;
    QTest::newRow("xlsx") << true;
}

void TstExportar::cancelarNoDejaArchivo()
{
    QFETCH(bool, xlsx);
    Grilla g;
    QTemporaryDir dir;
    const QString path = dir.filePath(xlsx ? "g.xlsx" : "g.csv");
    QFile::remove(path);
    Exportar exportar(&g.window);
    // Lowered so that three rows are enough for the progress dialog to appear.
    exportar.setProgressThreshold(1);
    // The user presses Cancelar on the progress bar while the rows are being read.
    g.alCalcular = [&](int code) {
        // 7 is the second record's code, so the cancel comes after one row and before the last.
        if (code != 7)
            return;
        // Fields may also be calculated when no export is running, so the dialog can be absent. If
        // it never appeared, nothing would be cancelled and the check on run below would fail.
        if (auto *progress = g.window.findChild<QProgressDialog *>("PrgExportar"))
            QTest::mouseClick(progress->findChild<QPushButton *>(), Qt::LeftButton);
    };
    QVERIFY(!exportar.run(g.grid, path, xlsx ? Exportar::Format::Xlsx : Exportar::Format::Csv));
    QVERIFY(!QFile::exists(path));
    // Looks for files of any name, so a partial file under a temporary name would fail the test
    // too.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList {});
}

void TstExportar::menuDeLaGrilla()
{
    Grilla g;
    ::Exportar exportar(&g.window);
    PpMGrilla menu(g.grid, &exportar, &g.window);
    QTemporaryDir dir;
    QString offered;
    // Stands in for the file dialog: it records the suggested name and answers with a path in the
    // temporary directory.
    menu.askPath = [&](const QString &suggested, const QString &) {
        offered = suggested;
        return dir.filePath("salida"); // the extension is added
    };
    {
        // Answers any message box raised while the action runs, so the test can't block on one.
        const MessageCapture answered;
        menu.findChild<QAction *>("MniExportarCsv")->trigger();
    }
    QVERIFY(offered.endsWith("Grilla.csv"));
    QVERIFY2(leer(dir.filePath("salida.csv")).contains("25;Jefe de Nómina;1500,5;D-25\r\n"),
             qPrintable(leer(dir.filePath("salida.csv"))));
}

void TstExportar::colores_data()
{
    QTest::addColumn<QString>("boton");
    QTest::addColumn<bool>("cambia");
    // Both rows press the restore button first and differ in how the dialog is closed: restored
    // defaults must reach the grid on accept and be dropped on cancel.
    QTest::newRow("restaurar y aceptar") << "BitBtnAceptar" << true;
    QTest::newRow("restaurar y cancelar") << "BitBtnCancelar" << false;
}

void TstExportar::colores()
{
    QFETCH(QString, boton);
    QFETCH(bool, cambia);
    Grilla g;
    ::Exportar exportar(&g.window);
    PpMGrilla menu(g.grid, &exportar, &g.window);
    g.grid->setColorFilaA(Qt::red);
    g.grid->setColorFilaB(Qt::green);
    g.grid->setColorFoco(Qt::blue);
    // Queued before the action is triggered, because trigger doesn't return while the modal dialog
    // is open; the dialog's own event loop runs this lambda.
    QTimer::singleShot(0, [boton] {
        auto *dialog = qobject_cast<ColorGrilla *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->colorFilaA(), QColor(Qt::red));
        QTest::mouseClick(dialog->findChild<QPushButton *>("BtnRestaurar"), Qt::LeftButton);
        QTest::mouseClick(dialog->findChild<QPushButton *>(boton), Qt::LeftButton);
        // If the button didn't close the dialog, this does, so that trigger returns and the test
        // fails on the colours instead of hanging.
        if (dialog->isVisible())
            dialog->reject();
    });
    menu.findChild<QAction *>("MniColorGrilla")->trigger();
    QCOMPARE(g.grid->ColorFilaA(), cambia ? ColorGrilla::defaultFilaA() : QColor(Qt::red));
    QCOMPARE(g.grid->ColorFilaB(), cambia ? ColorGrilla::defaultFilaB() : QColor(Qt::green));
    QCOMPARE(g.grid->ColorFoco(), cambia ? ColorGrilla::defaultFoco() : QColor(Qt::blue));
}

QTEST_MAIN(TstExportar)
#include "tst_exportar.moc"

// The assignments report prepared from the real data module over a real server with the demo
// data, exported to PDF and read back: the calculated fields come from the server's tree walk.
#include "PdfReader.h"

#include <DNmAdesi/TDtmNmAdesi.h>
#include <DNmAdesi/frxRNmAdesi.h>

#include <suite/connection/SDCOMConnection.h>
#include <suite/context/Ugnnorma.h>

#include <report/ReportTypes.h>
#include <ui/Application.h>

#include <QTemporaryDir>
#include <QtTest>

#include <ServerFixture.h>

using report::pxToMm;

// One server, connection and data module are shared by the slots, and their order matters. The
// first three need the full demo list; the last two delete records for good, first down to three
// and then two, and finally the rest. A test that needs the whole list has to stand before them.
class TestFrxRNmAdesiServer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void wholeListOfTheDemoCompany();
    void levelsBelowTheNodePrintTheirLabels();
    void footerAndPositions();
    void thirdAssignmentStartsPageTwo();
    void emptyListPrintsOnePage();

private:
    std::unique_ptr<PdfReader> prepareAndExport();
    void reopen();

    // The server outlives the connection and the module, since members are destroyed in the
    // reverse of this order.
    ServerFixture m_fx;
    std::unique_ptr<SDCOMConnection> m_connection;
    std::unique_ptr<TDtmNmAdesi> m_module;
    TfrxRNmAdesi *m_report = nullptr; // the data module's own
    QTemporaryDir m_dir;
    // Numbers the PDF files, so one export does not write over another.
    int m_exports = 0;
};

// Builds the chain from the server up: demo data, connection, module, then the two datasets the
// report reads. The module receives the connection as a bare pointer, so m_connection has to stay
// alive as long as the module.
void TestFrxRNmAdesiServer::initTestCase()
{
    ServerFixture::Options o;
    o.demo = true;
    m_fx.start(o);
    m_connection = std::make_unique<SDCOMConnection>();
    SDCOMConnection::Settings s;
    s.server = QString::fromStdString(m_fx.address());
    s.protocol = QString::fromStdString(m_fx.protocol());
    s.alias = QString::fromStdString(m_fx.alias());
    s.user = QStringLiteral("JPEREZ");
    s.password = QString::fromStdString(o.demoPassword);
    m_connection->setSettings(s);
    m_connection->open();
    // The user and the tag are process-wide values, set before the module is built.
    // footerAndPositions() expects this user in the footer.
    Ugnnorma::gStCodiUsua = QStringLiteral("JPEREZ");
    ui::Application::instance().setTag(1);
    m_module = std::make_unique<TDtmNmAdesi>();
    m_module->enlazarConexion(m_connection.get());
    m_report = &m_module->frxRNmAdesi;
    // The parameter goes in before open(), which runs the query with it. It is the same company 1
    // that reopen() uses for the assignments.
    m_module->QryGnEmpre->paramByName(QStringLiteral("PSM_COD_EMPR")).value = 1;
    m_module->QryGnEmpre->open();
    reopen();
}

// Lets go in the reverse order of building: the borrowed pointer, then the module that owns the
// report, then the connection the module works over.
void TestFrxRNmAdesiServer::cleanupTestCase()
{
    m_report = nullptr;
    m_module.reset();
    m_connection.reset();
}

// Reads the assignments again. The tests delete rows directly on the server, behind the dataset,
// and call this before preparing so that the report sees the change.
void TestFrxRNmAdesiServer::reopen()
{
    m_module->QryNmAdesi->openForCompany(QStringLiteral("COD_EMPR"), 1);
}

std::unique_ptr<PdfReader> TestFrxRNmAdesiServer::prepareAndExport()
{
    // The true drops the pages of the previous preparation, so each count below concerns one run.
    m_report->frxRNmAdesi.prepareReport(true);
    const QString path = m_dir.filePath(QStringLiteral("asignaciones%1.pdf").arg(++m_exports));
    m_report->frxRNmAdesi.exportToPdf(path);
    return std::make_unique<PdfReader>(path);
}

void TestFrxRNmAdesiServer::wholeListOfTheDemoCompany()
{
    // Clears what the setup and opening logged, so the statements counted at the end belong to
    // this preparation.
    m_fx.clearLog();
    const auto pdf = prepareAndExport();
    // 25 assignments, two to a page.
    QCOMPARE(pdf->pageCount(), 13);
    const QString first = pdf->pageText(1);
    QVERIFY2(first.contains(QStringLiteral("Industrias Andinas S.A.")), qPrintable(first));
    QVERIFY(first.contains(QStringLiteral("NIT: 890903407")));
    QVERIFY(first.contains(QStringLiteral("Presidencia Industrias Andinas")));
    QVERIFY(first.contains(QStringLiteral("1 BI Estructura Organizacional 2024")));
    QVERIFY(pdf->pageText(13).contains(QStringLiteral("Página: 13")));
    // Every printed record was calculated through the server.
    QVERIFY(m_fx.statements(std::string("DtsPTemporal")).size() >= 25);
    // The company's picture is printed once per page from one image object.
    QCOMPARE(pdf->images().size(), 13);
}

void TestFrxRNmAdesiServer::levelsBelowTheNodePrintTheirLabels()
{
    const auto pdf = prepareAndExport();
    // The first demo assignment sits on a node of level 2: levels 3 to 7 show only their labels.
    const QString first = pdf->pageText(1);
    QVERIFY2(first.contains(QStringLiteral("Nivel 3 Nivel 4 Nivel 5 Nivel 6 Nivel 7")),
             qPrintable(first));
}

void TestFrxRNmAdesiServer::footerAndPositions()
{
    const auto pdf = prepareAndExport();
    const PdfWord program = pdf->find(QStringLiteral("DAzArova"), 1);
    QCOMPARE(program.page, 1);
    // The footer memo covers the first 40 mm from the margin and is right-aligned, so its text
    // ends one gap short of 50 mm.
    QVERIFY(qAbs(program.box.right() - (10 + 40 - pxToMm(2))) < 0.5);
    const PdfWord user = pdf->find(QStringLiteral("Usuario:"), 1);
    QVERIFY(qAbs(user.box.left() - (70 + pxToMm(2))) < 0.5);
    QVERIFY(pdf->pageText(1).contains(QStringLiteral("Usuario: JPEREZ")));
    const PdfWord nit = pdf->find(QStringLiteral("NIT:"), 1);
    // Page margin plus the place in the header: 10 + 110 = 120 across and 10 + 8 = 18 down.
    QVERIFY(qAbs(nit.box.left() - (120 + pxToMm(2))) < 0.5);
    QVERIFY(qAbs(nit.box.top() - (18 + pxToMm(1))) < 0.5);
    const PdfWord tree = pdf->find(QStringLiteral("Arbol"), 1);
    QVERIFY(qAbs(tree.box.top() - (35 + 13 + pxToMm(1))) < 0.5);
}

// Goes through the page limit from both sides: three records need a second page, and with the
// third one deleted the same report fits on one.
void TestFrxRNmAdesiServer::thirdAssignmentStartsPageTwo()
{
    // Leaves the codes up to 3, from which the next deletion takes the third.
    m_fx.exec("DELETE FROM NM_ADESI WHERE COD_EMPR = 1 AND COD_JEDE > 3");
    reopen();
    const auto pdf = prepareAndExport();
    QCOMPARE(pdf->pageCount(), 2);
    QCOMPARE(pdf->pageText(1).count(QStringLiteral("Designación")), 2);
    QCOMPARE(pdf->pageText(2).count(QStringLiteral("Designación")), 1);
    QVERIFY(pdf->pageText(2).contains(QStringLiteral("Página: 2")));
    m_fx.exec("DELETE FROM NM_ADESI WHERE COD_EMPR = 1 AND COD_JEDE = 3");
    reopen();
    QCOMPARE(prepareAndExport()->pageCount(), 1);
}

// Runs last because it empties the company's list. Header and footer must print all the same, and
// the absent label shows that no data band did.
void TestFrxRNmAdesiServer::emptyListPrintsOnePage()
{
    m_fx.exec("DELETE FROM NM_ADESI WHERE COD_EMPR = 1");
    reopen();
    const auto pdf = prepareAndExport();
    QCOMPARE(pdf->pageCount(), 1);
    const QString text = pdf->pageText(1);
    QVERIFY(text.contains(QStringLiteral("Industrias Andinas S.A.")));
    QVERIFY(text.contains(QStringLiteral("Orvane: DAzArova")));
    QVERIFY(text.contains(QStringLiteral("Usuario: JPEREZ")));
    QVERIFY(!text.contains(QStringLiteral("Designación")));
}

QTEST_MAIN(TestFrxRNmAdesiServer)
#include "tst_frxrnmadesi_server.moc"

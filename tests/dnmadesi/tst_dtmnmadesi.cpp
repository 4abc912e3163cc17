// The data module against the real application server on a fresh SQLite file per case: the
// statements the calculated fields send, the walk up the tree, the defaults and the stamps with the
// server's clock.
#include "ModuleClient.h"

#include <DNmAdesi/TDtmNmAdesi.h>

#include <suite/connection/SDCOMConnection.h>

#include <rtl/DateTime.h>
#include <rtl/Exceptions.h>
#include <rtl/Strings.h>
#include <ui/Application.h>

#include <QtTest>

#include <ServerFixture.h>

#include <memory>

namespace {

// The fixture takes its SQL as std::string; toStdString() yields UTF-8, so accented text passes
// through unchanged.
std::string text(const QString &s)
{
    return s.toStdString();
}

// A running server with the test's data, a logged-in connection and a data module bound to it.
struct Module
{
    // Members are destroyed in reverse order: the data module goes first, then its connection,
    // then the server. Changing this order would leave the module bound to a connection that no
    // longer exists.
    ServerFixture fx;
    std::unique_ptr<SDCOMConnection> con;
    std::unique_ptr<TDtmNmAdesi> dm;

    // Brings everything up in the order the parts depend on: server, connection, module.
    // Companies, users, references and sql are overwritten here, so a caller's options count only
    // for the rest, such as fakeTime.
    void start(const std::vector<std::string> &sql, ServerFixture::Options o = {})
    {
        o.companies = {{1, "PRUEBA", "Empresa de Prueba"}};
        // Must match the user and password connectModule() logs in with.
        o.users = {{"PRUEBA", "clave-prueba", "A", {1}}};
        // Rows come one statement at a time, assignments before their nodes.
        o.withoutReferences = true;
        o.sql = sql;
        fx.start(o);
        // Address, protocol and alias are known only once the server has started, so the settings
        // are filled after fx.start().
        SDCOMConnection::Settings s;
        s.server = QString::fromStdString(fx.address());
        s.protocol = QString::fromStdString(fx.protocol());
        s.alias = QString::fromStdString(fx.alias());
        s.deadlineMs = 5000;
        connectModule(s, con, dm);
        ui::Application::instance().setTag(1);
    }

    // Reads the server's log rather than the client, so it shows what really arrived. The log
    // grows until clearLog(), so a test that counts the statements of one step clears it just
    // before that step.
    QStringList temporalStatements() const
    {
        QStringList out;
        for (const std::string &s : fx.statements("DtsPTemporal"))
            out << QString::fromStdString(s);
        return out;
    }

    // The seven level pairs as "level=code|name", the empty ones left out.
    QStringList levels() const
    {
        // Works from the fields of the current record, so the list is always in level order 1 to
        // 7, whatever order the walk filled them in.
        QStringList out;
        for (int n = 1; n <= 7; ++n) {
            data::Field *cod = dm->QryNmAdesi->fieldByName(QStringLiteral("DtfCodNiv%1").arg(n));
            data::Field *nom = dm->QryNmAdesi->fieldByName(QStringLiteral("DtfNmbNiv%1").arg(n));
            // A pair with only one half filled is still listed, for example as "2=102|", so that a
            // half-written level fails the comparison instead of vanishing from it. The last two
            // values go in through one arg() call, so a percent sign in a code could not be taken
            // for the place of the name.
            if (!cod->isNull() || !nom->isNull())
                out << QStringLiteral("%1=%2|%3").arg(n).arg(cod->asString(), nom->asString());
        }
        return out;
    }

    // Every calculated field of the current record is empty.
    bool displayFieldsEmpty() const
    {
        // Goes by the calculated flag and not by a list of names, so it covers the designation and
        // tree names as well as the level pairs.
        for (const auto &f : dm->QryNmAdesi->fields())
            if (f->isCalculated() && !f->isNull())
                return false;
        return true;
    }
};

// Company 1, tree 3, 'BI': the key that assignment() and treeSql() use by default. A test with
// another identifier has to insert its own tree row.
const char *kTree = "INSERT INTO GN_ARBOL (COD_EMPR, COD_ARBO, IDE_ARBO, NOM_ARBO, CAP_FIJA) "
                    "VALUES (1, 3, 'BI', 'Arbol de Prueba', 'S')";
// Type 'D' and code 25, which is what assignment(25, ...) refers to.
const char *kJefe = "INSERT INTO NM_JEDES (COD_EMPR, TIP_JEDE, COD_JEDE, NOM_JEDE) VALUES (1, 'D', "
                    "25, 'Jefe de Área')";

// One row of NM_ADESI, always for company 1, type 'D' and tree 3. ideArbo is given raw and quoted
// here, so B' becomes 'B'''. stamp is pasted as SQL: it must hold the values of ACT_USUA, ACT_HORA
// and ACT_ESTA in that order, with their own quotes.
std::string assignment(int designation, int node, const std::string &ideArbo = "BI",
                       const std::string &stamp = "'PRUEBA', '2024-01-02 08:00:00', 'A'")
{
    return "INSERT INTO NM_ADESI (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, TIP_JEDE, COD_JEDE, "
           "COD_ARBO, IDE_ARBO, "
           "RMT_ANIV) VALUES ("
        + stamp + ", 1, 'D', " + std::to_string(designation) + ", 3, "
        + text(rtl::quotedStr(QString::fromStdString(ideArbo))) + ", " + std::to_string(node) + ")";
}

// Nodes of tree (1, 3, ideArbo) from "node:parent:level[:ide]" items separated by commas; "-" is
// empty. Every node with a level gets its own level entry, code 100 + node, named after the node.
std::vector<std::string> treeSql(const QString &nodes, const std::string &ideArbo = "BI")
{
    // For "2:1:2:A" this gives a GN_ANIVE row with node 2, parent 1, code 102, level 2, and a
    // GN_NIVEL row with code 102, level 2, 'Nodo 2', identifier 'A'.
    std::vector<std::string> sql;
    const std::string arbo = text(rtl::quotedStr(QString::fromStdString(ideArbo)));
    // Whatever is not "-" goes into the statement unquoted, so it has to be valid SQL already: a
    // number, or the two quotes that stand for "e".
    auto orNull = [](const QString &s) {
        return s == QLatin1String("-") ? std::string("NULL") : text(s);
    };
    for (const QString &item : nodes.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // An item needs at least node, parent and level; only the fourth part may be left out.
        QStringList p = item.split(QLatin1Char(':'));
        const int node = p[0].toInt();
        // Decided before "e" is rewritten, so the empty text counts as a level and gets its
        // GN_NIVEL row, while "-" gets none.
        const bool hasLevel = p[2] != QLatin1String("-");
        // "e": the empty text, which SQLite keeps as it is in a column of numbers.
        if (p[2] == QLatin1String("e"))
            p[2] = QStringLiteral("''");
        // With "-" the code is NULL together with the level number, so the join of the levels
        // statement drops the node altogether.
        const std::string codNive = hasLevel ? std::to_string(100 + node) : "NULL";
        sql.push_back("INSERT INTO GN_ANIVE (COD_EMPR, COD_ARBO, IDE_ARBO, RMT_ANIV, RMT_ANTE, "
                      "COD_NIVE, NUM_NIVE) "
                      "VALUES (1, 3, "
                      + arbo + ", " + std::to_string(node) + ", " + orNull(p[1]) + ", " + codNive
                      + ", " + orNull(p[2]) + ")");
        if (hasLevel) {
            // A missing fourth part and "-" mean the same: IDE_NIVE is NULL.
            const QString ide = p.size() > 3 && p[3] != QLatin1String("-") ? rtl::quotedStr(p[3])
                                                                           : QStringLiteral("NULL");
            sql.push_back("INSERT INTO GN_NIVEL (COD_EMPR, COD_ARBO, IDE_ARBO, COD_NIVE, NUM_NIVE, "
                          "NOM_NIVE, IDE_NIVE) "
                          "VALUES (1, 3, "
                          + arbo + ", " + codNive + ", " + text(p[2]) + ", 'Nodo "
                          + std::to_string(node) + "', " + text(ide) + ")");
        }
    }
    return sql;
}

// The statements of sql, then those of the tree's nodes.
std::vector<std::string> withTree(std::vector<std::string> sql, const QString &nodes,
                                  const std::string &ideArbo = "BI")
{
    // The nodes come after the given statements, so an assignment is inserted before the node it
    // names; this works because start() turns references off.
    for (std::string &s : treeSql(nodes, ideArbo))
        sql.push_back(std::move(s));
    return sql;
}

// The exact text the module must send, mixed case included. It filters by tree and not by node, so
// one answer holds the whole tree and the walk can climb it without asking the server again.
QString levelsStatement(const QString &ideArboQuoted)
{
    return QStringLiteral(
               "select a.rmt_aniv, A.RMT_ANTE, b.* from gn_anive a, gn_nivel b where a.cod_empr = "
               "b.cod_empr and a.cod_arbo = b.cod_arbo and a.ide_arbo = b.ide_arbo and a.cod_nive "
               "= "
               "b.cod_nive and a.num_nive = b.num_nive and a.cod_empr = 1 and a.cod_arbo = 3 and "
               "a.ide_arbo = ")
        + ideArboQuoted;
}

} // namespace

// Qt Test runs the private slots in the order declared here and feeds each test the rows of the
// slot with the same name plus _data. Each test builds its own Module, so no data or log passes
// from one case to the next.
class TstDtmNmAdesi : public QObject
{
    Q_OBJECT
private slots:
    void statementTexts_data();
    void statementTexts();
    void walk_data();
    void walk();
    void deepChainEnds_data();
    void deepChainEnds();
    void treeWithoutDesignation();
    void emptyCompanySendsNothing();
    void newRecordDefaultsStampsAndRequiredCheck();
    void editStampsAndCancel();
    void failingServerCallAbandonsInsert();
    void stampUsesServerClock();
};

// jedeType is the type stored in NM_JEDES; the assignment itself is always of type 'D'.
void TstDtmNmAdesi::statementTexts_data()
{
    QTest::addColumn<QString>("ideArbo");
    QTest::addColumn<QString>("jedeType");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("designationName");

    // The same in all the rows: the type in the statement does not follow the type stored in
    // NM_JEDES.
    const QString desig = QStringLiteral(
        "SELECT NOM_JEDE FROM NM_JEDES WHERE COD_EMPR = 1 AND COD_JEDE = 25 AND TIP_JEDE = 'D'");
    QTest::newRow("company 1, designation 25")
        << "BI"
        << "D"
        << QStringList {desig,
                        "SELECT NOM_ARBO FROM GN_ARBOL WHERE COD_EMPR = 1 AND COD_ARBO = 3 AND "
                        "IDE_ARBO = 'BI'",
                        levelsStatement("'BI'")}
        << QStringLiteral("Jefe de Área");
    // The quote must be doubled in both statements that carry the identifier; B' travels as 'B'''.
    QTest::newRow("tree identifier with a single quote")
        << "B'"
        << "D"
        << QStringList {desig,
                        "SELECT NOM_ARBO FROM GN_ARBOL WHERE COD_EMPR = 1 AND COD_ARBO = 3 AND "
                        "IDE_ARBO = 'B'''",
                        levelsStatement("'B'''")}
        << QStringLiteral("Jefe de Área");
    // Designation 25 exists, but as type 'C', so the query for 'D' finds no row and the name stays
    // empty while the tree and levels are still shown.
    QTest::newRow("designation of another type has no name")
        << "BI"
        << "C"
        << QStringList {desig,
                        "SELECT NOM_ARBO FROM GN_ARBOL WHERE COD_EMPR = 1 AND COD_ARBO = 3 AND "
                        "IDE_ARBO = 'BI'",
                        levelsStatement("'BI'")}
        << QString();
}

void TstDtmNmAdesi::statementTexts()
{
    QFETCH(QString, ideArbo);
    QFETCH(QString, jedeType);
    QFETCH(QStringList, expected);
    QFETCH(QString, designationName);
    const std::string arbo = text(rtl::quotedStr(ideArbo));
    // kTree and kJefe are not used here because the identifier and the type change from row to
    // row.
    const std::vector<std::string> sql = withTree(
        {"INSERT INTO GN_ARBOL (COD_EMPR, COD_ARBO, IDE_ARBO, NOM_ARBO, CAP_FIJA) VALUES (1, 3, "
             + arbo + ", 'Arbol de Prueba', 'S')",
         "INSERT INTO NM_JEDES (COD_EMPR, TIP_JEDE, COD_JEDE, NOM_JEDE) VALUES (1, "
             + text(rtl::quotedStr(jedeType)) + ", 25, 'Jefe de Área')",
         assignment(25, 2, text(ideArbo))},
        "1:-:1,2:1:2", text(ideArbo));
    Module m;
    m.start(sql);
    // Drops what the start sent, so both comparisons below see only the traffic of open().
    m.fx.clearLog();
    m.dm->QryNmAdesi->open();
    // In flight together: the server takes them in an order of its own.
    QStringList sent = m.temporalStatements();
    // Both lists are sorted, which still catches a missing, extra or repeated statement.
    sent.sort();
    expected.sort();
    QCOMPARE(sent, expected);
    QCOMPARE(m.dm->QryNmAdesiDtfNmbDesig->asString(), designationName);
    QCOMPARE(m.dm->QryNmAdesiDtfNmbArbol->asString(), QStringLiteral("Arbol de Prueba"));
    QCOMPARE(m.levels(), (QStringList {"1=101|Nodo 1", "2=102|Nodo 2"}));
    // What the assignment dataset itself sent.
    QCOMPARE(m.fx.statements("DtsPNmAdesi"),
             std::vector<std::string> {"SELECT * FROM NM_ADESI\r\n"});
}

// nodes is in the notation of treeSql(), node is the one the assignment points to, expected is the
// output of levels(), and error is the message open() raises, empty when it succeeds.
void TstDtmNmAdesi::walk_data()
{
    QTest::addColumn<QString>("nodes");
    QTest::addColumn<int>("node");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("error");

    QTest::newRow("three levels, top parent empty")
        << "1:-:1,2:1:2,3:2:3" << 3 << QStringList {"1=101|Nodo 1", "2=102|Nodo 2", "3=103|Nodo 3"}
        << QString();
    // A parent of 0 has no row in the tree and ends the walk just as an empty one does.
    QTest::newRow("three levels, top parent 0")
        << "1:0:1,2:1:2,3:2:3" << 3 << QStringList {"1=101|Nodo 1", "2=102|Nodo 2", "3=103|Nodo 3"}
        << QString();
    QTest::newRow("walk starts at the record's node")
        << "1:-:1,2:1:2,3:2:3" << 2 << QStringList {"1=101|Nodo 1", "2=102|Nodo 2"} << QString();
    // Node 4 is on level 4 and hangs from node 2 on level 2. Pairs are chosen by level number and
    // not by steps walked, so pair 3 stays empty.
    QTest::newRow("skipped level leaves its pair empty")
        << "1:-:1,2:1:2,4:2:4" << 4 << QStringList {"1=101|Nodo 1", "2=102|Nodo 2", "4=104|Nodo 4"}
        << QString();
    // Node 99 is in no row of the tree, so there is nowhere to start, and that is not an error.
    QTest::newRow("node without a level row") << "1:-:1,2:1:2" << 99 << QStringList {} << QString();
    QTest::newRow("node with an empty level number")
        << "1:-:1,2:1:-" << 2 << QStringList {} << QString();
    // Node 2 has no level and is missing from the answer, so the walk from 3 stops there and never
    // reaches node 1.
    QTest::newRow("parent with an empty level number ends the walk")
        << "1:-:1,2:1:-,3:2:3" << 3 << QStringList {"3=103|Nodo 3"} << QString();
    // Unlike "-", this node does come back from the server: '' equals '' in the join. The module
    // itself has to treat the empty number as no level.
    QTest::newRow("node whose level number is the empty text")
        << "1:-:1,2:1:e" << 2 << QStringList {} << QString();
    QTest::newRow("parent whose level number is the empty text ends the walk")
        << "1:-:1,2:1:e,3:2:3" << 3 << QStringList {"3=103|Nodo 3"} << QString();
    QTest::newRow("level identifier carried to the parent")
        << "1:-:1:A,2:1:2:A" << 2 << QStringList {"1=101|Nodo 1", "2=102|Nodo 2"} << QString();
    // Node 2 carries identifier A, and its parent is looked for under A too; node 1 exists only
    // under B.
    QTest::newRow("parent with another level identifier is not found")
        << "1:-:1:B,2:1:2:A" << 2 << QStringList {"2=102|Nodo 2"} << QString();
    // The same tree, but node 2 has no identifier, so node 1 is found although it carries B.
    QTest::newRow("empty level identifier searches by node alone")
        << "1:-:1:B,2:1:2:-" << 2 << QStringList {"1=101|Nodo 1", "2=102|Nodo 2"} << QString();
    // 3 leads to 2, 2 to 1 and 1 back to 3. The walk has to end by itself after filling each pair.
    QTest::newRow("parent links in a loop")
        << "1:3:1,2:1:2,3:2:3" << 3 << QStringList {"1=101|Nodo 1", "2=102|Nodo 2", "3=103|Nodo 3"}
        << QString();
    QTest::newRow("node that is its own parent")
        << "5:5:2" << 5 << QStringList {"2=105|Nodo 5"} << QString();
    // Pair 3 is filled from node 3 first; then parent 8 asks for a field that does not exist,
    // since the pairs stop at 7.
    QTest::newRow("level number 8 fails after the pairs already filled")
        << "8:-:8,3:8:3" << 3 << QStringList {"3=103|Nodo 3"}
        << QStringLiteral("Campo 'DtfCodNiv8' no encontrado");
}

void TstDtmNmAdesi::walk()
{
    QFETCH(QString, nodes);
    QFETCH(int, node);
    QFETCH(QStringList, expected);
    QFETCH(QString, error);
    const std::vector<std::string> sql = withTree({kTree, kJefe, assignment(25, node)}, nodes);
    Module m;
    m.start(sql);
    QString raised;
    // open() calculates the first record, so an error in the walk comes out here. It is kept
    // instead of failing the test because one row expects it.
    try {
        m.dm->QryNmAdesi->open();
    } catch (const rtl::Error &e) {
        raised = e.message();
    }
    QCOMPARE(raised, error);
    // The error belongs to the calculation: the dataset stays open and its fields can still be
    // read.
    QVERIFY(m.dm->QryNmAdesi->active());
    QCOMPARE(m.levels(), expected);
    // Holds for the failing row too, since both names are set before the walk.
    QCOMPARE(m.dm->QryNmAdesiDtfNmbArbol->asString(), QStringLiteral("Arbol de Prueba"));
    QCOMPARE(m.dm->QryNmAdesiDtfNmbDesig->asString(), QStringLiteral("Jefe de Área"));
    // Three statements for the record, whatever the walk did.
    QCOMPARE(m.temporalStatements().size(), 3);
}

void TstDtmNmAdesi::deepChainEnds_data()
{
    // Pasted into the SQL as the parent of node 1. 0 matches no node; 40000 is the bottom node,
    // where the walk starts, so it would come round for ever if nothing stopped it.
    QTest::addColumn<QString>("topParent");
    QTest::newRow("top parent 0") << "0";
    QTest::newRow("top linked to the bottom: one loop through every node") << "40000";
}

// A parent chain deeper than any stack would hold a recursion for: node n hangs from n - 1, on
// level (n - 1) % 7 + 1; the walk from the bottom ends, and each pair holds its level's entry.
void TstDtmNmAdesi::deepChainEnds()
{
    QFETCH(QString, topParent);
    // Yields the numbers 1 to 40000 on the server, which spares sending tens of thousands of
    // inserts.
    const std::string chain =
        "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 40000) ";
    // Node 1 is on level 1, node 7 on level 7, node 8 on level 1 again, and node 40000 on level 2
    // (39999 % 7 = 1). The level number doubles as its code, so seven GN_NIVEL rows serve every
    // node, and whichever node fills a pair last, the pair reads the same.
    std::vector<std::string> sql {
        kTree, kJefe, assignment(25, 40000),
        "INSERT INTO GN_ANIVE (COD_EMPR, COD_ARBO, IDE_ARBO, RMT_ANIV, RMT_ANTE, COD_NIVE, "
        "NUM_NIVE) "
            + chain + "SELECT 1, 3, 'BI', n, CASE WHEN n = 1 THEN " + text(topParent)
            + " ELSE n - 1 END, (n - 1) % 7 + 1, (n - 1) % 7 + 1 FROM c",
        "INSERT INTO GN_NIVEL (COD_EMPR, COD_ARBO, IDE_ARBO, COD_NIVE, NUM_NIVE, NOM_NIVE) "
        "WITH RECURSIVE l(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM l WHERE n < 7) "
        "SELECT 1, 3, 'BI', n, n, 'Nivel ' || n FROM l"};
    Module m;
    m.start(sql);
    m.dm->QryNmAdesi->open();
    // Shows that the join returned every node, so the walk really had the full chain in front of
    // it.
    QCOMPARE(m.dm->QryGnNivel->recordCount(), 40000);
    QStringList expected;
    // arg() replaces all three %1 at once: level 2 gives "2=2|Nivel 2".
    for (int n = 1; n <= 7; ++n)
        expected << QStringLiteral("%1=%1|Nivel %1").arg(n);
    QCOMPARE(m.levels(), expected);
}

void TstDtmNmAdesi::treeWithoutDesignation()
{
    // No assignment is loaded, so open() finds no record and the one tested is a new one.
    const std::vector<std::string> sql = withTree({kTree, kJefe}, "1:-:1,2:1:2");
    Module m;
    m.start(sql);
    m.dm->QryNmAdesi->open();
    QVERIFY(m.dm->QryNmAdesi->isEmpty());
    m.dm->QryNmAdesi->insert();
    // Set before the log is cleared, so whatever this change sends is not counted.
    m.dm->QryNmAdesiCOD_ARBO->setAsInteger(3);
    m.fx.clearLog();
    // The node is still empty at this point, yet the levels are asked for: two statements here and
    // two for the next line make the four below.
    m.dm->QryNmAdesiIDE_ARBO->setAsString(QStringLiteral("BI"));
    m.dm->QryNmAdesiRMT_ANIV->setAsInteger(2);
    // Each change recalculates: tree name and levels, twice; never the designation.
    const QStringList sent = m.temporalStatements();
    QCOMPARE(sent.size(), 4);
    for (const QString &s : sent)
        QVERIFY2(!s.contains(QLatin1String("NM_JEDES")), qPrintable(s));
    QCOMPARE(m.dm->QryNmAdesiDtfNmbDesig->asString(), QString());
    QCOMPARE(m.dm->QryNmAdesiDtfNmbArbol->asString(), QStringLiteral("Arbol de Prueba"));
    QCOMPARE(m.levels(), (QStringList {"1=101|Nodo 1", "2=102|Nodo 2"}));
}

void TstDtmNmAdesi::emptyCompanySendsNothing()
{
    const std::vector<std::string> sql = withTree({kTree, kJefe}, "1:-:1");
    Module m;
    m.start(sql);
    m.dm->QryNmAdesi->open();
    m.dm->QryNmAdesi->insert();
    // Cleared after insert(), so that only the field changes below are measured.
    m.fx.clearLog();
    // Emptied before the other codes are set. In the opposite order they would be calculated with
    // company 1, the default of a new record, and statements would be sent.
    m.dm->QryNmAdesiCOD_EMPR->clear();
    m.dm->QryNmAdesiCOD_JEDE->setAsInteger(25);
    m.dm->QryNmAdesiCOD_ARBO->setAsInteger(3);
    m.dm->QryNmAdesiIDE_ARBO->setAsString(QStringLiteral("BI"));
    m.dm->QryNmAdesiRMT_ANIV->setAsInteger(1);
    QCOMPARE(m.temporalStatements(), QStringList());
    QVERIFY(m.displayFieldsEmpty());
    // With the company back, the same record shows everything.
    m.dm->QryNmAdesiCOD_EMPR->setAsInteger(1);
    // Changing the company alone is enough to recalculate the record; no other field is set again.
    QCOMPARE(m.dm->QryNmAdesiDtfNmbDesig->asString(), QStringLiteral("Jefe de Área"));
    QCOMPARE(m.levels(), QStringList {"1=101|Nodo 1"});
}

void TstDtmNmAdesi::newRecordDefaultsStampsAndRequiredCheck()
{
    const std::vector<std::string> sql = withTree({kTree, kJefe}, "1:-:1");
    Module m;
    m.start(sql);
    TDtmNmAdesi &dm = *m.dm;
    dm.QryNmAdesi->open();
    // The two seconds on each side leave room for a stamp cut to whole seconds, which could
    // otherwise fall just before the moment taken here.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    dm.QryNmAdesi->insert();
    const QDateTime after = QDateTime::currentDateTime().addSecs(2);
    QCOMPARE(dm.QryNmAdesi->state(), data::DataSetState::Insert);
    QCOMPARE(dm.QryNmAdesiACT_ESTA->asString(), QStringLiteral("A"));
    QCOMPARE(dm.QryNmAdesiTIP_JEDE->asString(), QStringLiteral("D"));
    // Compared as a QVariant, so the default must be held as a number equal to 1, not only read as
    // one.
    QCOMPARE(dm.QryNmAdesiCOD_EMPR->value(), QVariant(1));
    QCOMPARE(dm.QryNmAdesiACT_USUA->asString(), QStringLiteral("PRUEBA"));
    const QDateTime stamp = dm.QryNmAdesiACT_HORA->asDateTime();
    QVERIFY2(stamp >= before && stamp <= after, qPrintable(stamp.toString(Qt::ISODate)));
    // The fields the user must fill get no default; the refusals below depend on that.
    for (data::Field *f : {dm.QryNmAdesiCOD_JEDE, dm.QryNmAdesiCOD_ARBO, dm.QryNmAdesiIDE_ARBO,
                           dm.QryNmAdesiRMT_ANIV})
        QVERIFY2(f->isNull(), qPrintable(f->fieldName()));
    // The defaults and stamps do not count as a change by the user. An edit behaves differently:
    // see editStampsAndCancel().
    QVERIFY(!dm.QryNmAdesi->modified());

    // Returns the message of the refused post(), or an empty text if it went through. Only
    // DatabaseError is caught, so an error of another kind fails the test.
    auto refusal = [&]() {
        try {
            dm.QryNmAdesi->post();
        } catch (const rtl::DatabaseError &e) {
            return e.message();
        }
        return QString();
    };
    // The check stops at the first empty field, so each one is filled in turn to bring out the
    // next message.
    QCOMPARE(refusal(), QStringLiteral("El campo 'Código Designación' debe tener un valor"));
    dm.QryNmAdesiCOD_JEDE->setAsInteger(25);
    QCOMPARE(refusal(), QStringLiteral("El campo 'Código de Arbol' debe tener un valor"));
    dm.QryNmAdesiCOD_ARBO->setAsInteger(3);
    dm.QryNmAdesiIDE_ARBO->setAsString(QStringLiteral("BI"));
    QCOMPARE(refusal(), QStringLiteral("El campo 'Dependencia' debe tener un valor"));
    // A refused post leaves the record in insertion with its values, which is why it can be
    // completed and posted again.
    QCOMPARE(dm.QryNmAdesi->state(), data::DataSetState::Insert);
    dm.QryNmAdesiRMT_ANIV->setAsInteger(1);
    dm.QryNmAdesi->post();
    QCOMPARE(dm.QryNmAdesi->applyUpdates(0), 0);
    // Read from the database and not from the dataset, to prove that the row was stored.
    const auto rows = m.fx.query(
        "SELECT ACT_USUA, ACT_ESTA, COD_EMPR, TIP_JEDE, COD_JEDE, RMT_ANIV FROM NM_ADESI");
    QCOMPARE(rows.size(), std::size_t(1));
    QCOMPARE(rows[0], (std::vector<std::string> {"PRUEBA", "A", "1", "D", "25", "1"}));
}

void TstDtmNmAdesi::editStampsAndCancel()
{
    const std::vector<std::string> sql = withTree(
        {kTree, kJefe, assignment(25, 1, "BI", "'VIEJO', '2020-03-04 05:06:07', 'A'")}, "1:-:1");
    Module m;
    m.start(sql);
    TDtmNmAdesi &dm = *m.dm;
    // Replaces the function connectModule() set. The login is still PRUEBA, so finding EDITOR in
    // the record proves that the stamp takes its user from here and not from the connection.
    dm.CodUsua = [] { return QStringLiteral("EDITOR"); };
    dm.QryNmAdesi->open();
    const QDateTime stored(QDate(2020, 3, 4), QTime(5, 6, 7));
    QCOMPARE(dm.QryNmAdesiACT_HORA->asDateTime(), stored);

    const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
    dm.QryNmAdesi->edit();
    // The stamps are already in place when edit() returns, before any field is touched.
    QCOMPARE(dm.QryNmAdesiACT_ESTA->asString(), QStringLiteral("M"));
    QCOMPARE(dm.QryNmAdesiACT_USUA->asString(), QStringLiteral("EDITOR"));
    QVERIFY(dm.QryNmAdesiACT_HORA->asDateTime() >= before);
    QCOMPARE(dm.QryNmAdesiTIP_JEDE->asString(), QStringLiteral("D"));
    // The stamps count as a change here, so a post with nothing else altered still writes the row,
    // as the end of this test relies on.
    QVERIFY(dm.QryNmAdesi->modified());

    // All three stamps go back to their stored values and no pending change is left.
    dm.QryNmAdesi->cancel();
    QCOMPARE(dm.QryNmAdesiACT_ESTA->asString(), QStringLiteral("A"));
    QCOMPARE(dm.QryNmAdesiACT_USUA->asString(), QStringLiteral("VIEJO"));
    QCOMPARE(dm.QryNmAdesiACT_HORA->asDateTime(), stored);
    QCOMPARE(dm.QryNmAdesi->changeCount(), 0);

    // Nothing is set between edit and post: the stamps alone must reach the server.
    dm.QryNmAdesi->edit();
    dm.QryNmAdesi->post();
    QCOMPARE(dm.QryNmAdesi->applyUpdates(0), 0);
    QCOMPARE(m.fx.query("SELECT ACT_USUA, ACT_ESTA FROM NM_ADESI")[0],
             (std::vector<std::string> {"EDITOR", "M"}));
}

void TstDtmNmAdesi::failingServerCallAbandonsInsert()
{
    const std::vector<std::string> sql = withTree({kTree, kJefe, assignment(25, 1)}, "1:-:1");
    Module m;
    m.start(sql);
    TDtmNmAdesi &dm = *m.dm;
    dm.QryNmAdesi->open();
    bool afterInsert = false;
    // The handler captures a local by reference; that holds because nothing is inserted after this
    // function ends.
    dm.QryNmAdesi->afterInsert = [&](data::ClientDataSet &) { afterInsert = true; };
    // Stopped only after the open, so the one call that can fail is the one insert() makes.
    m.fx.stop();
    QVERIFY_THROWS_EXCEPTION(rtl::ConnectionError, dm.QryNmAdesi->insert());
    // The failed insert leaves no trace: the dataset is browsing again, on the stored record with
    // its own values, with no extra row and no pending change.
    QCOMPARE(dm.QryNmAdesi->state(), data::DataSetState::Browse);
    QVERIFY(!afterInsert);
    QCOMPARE(dm.QryNmAdesi->recordCount(), 1);
    QCOMPARE(dm.QryNmAdesiCOD_JEDE->asInteger(), 25);
    QCOMPARE(dm.QryNmAdesi->changeCount(), 0);
}

void TstDtmNmAdesi::stampUsesServerClock()
{
    // The server runs with a clock three years and some days ahead of this process.
    const QDateTime fake(QDate(QDate::currentDate().year() + 3, 5, 4), QTime(10, 20, 30));
    ServerFixture::Options o;
    // The "@" is not a date format letter, so toString() copies it as it is in front of the date.
    o.fakeTime = text(fake.toString(QStringLiteral("@yyyy-MM-dd hh:mm:ss")));
    const std::vector<std::string> sql = withTree({kTree, kJefe, assignment(25, 1)}, "1:-:1");
    Module m;
    m.start(sql, o);
    TDtmNmAdesi &dm = *m.dm;
    dm.QryNmAdesi->open();
    dm.QryNmAdesi->insert();
    const QDateTime inserted = dm.QryNmAdesiACT_HORA->asDateTime();
    // Ten minutes of slack cover the time the server and the login take before the stamp is asked
    // for.
    QVERIFY2(qAbs(inserted.secsTo(fake)) < 600, qPrintable(inserted.toString(Qt::ISODate)));
    dm.QryNmAdesi->cancel();
    // Back to the stored record, whose stamp is from 2024, so a recent value after edit() can only
    // be a new one.
    dm.QryNmAdesi->edit();
    const QDateTime edited = dm.QryNmAdesiACT_HORA->asDateTime();
    QVERIFY2(qAbs(edited.secsTo(fake)) < 600, qPrintable(edited.toString(Qt::ISODate)));
    // The server's clock keeps running, so the later stamp may equal the first but not precede it.
    QVERIFY(edited >= inserted);
    // Confirms that the two clocks really differ. Even run on 31 December, the server's date is
    // more than two years ahead, so a stamp taken from this process's clock would fail here.
    QVERIFY(qAbs(edited.daysTo(QDateTime::currentDateTime())) > 300);
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TstDtmNmAdesi)
#include "tst_dtmnmadesi.moc"

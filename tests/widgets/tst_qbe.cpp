/*
 * Checks how search criteria become an SQL condition, and how a query-by-example button sends that
 * condition to the server. The first tests call the condition builder directly with a field, an
 * operator and a typed value, and compare the text or expect an exception. The later ones click
 * the button, fill in its modal dialog from a queued callback and compare the commands the fake
 * server recorded. Those tests clear the recorded commands just before the step they measure, so
 * that traffic from the setup is not counted.
 */
#include "FakeServer.h"
#include "MessageCapture.h"

#include <suite/components/QbeCondition.h>
#include <suite/components/TQSDBQbe.h>

#include <data/ClientDataSet.h>
#include <rtl/Exceptions.h>
#include <ui/MessageBox.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <optional>

using Op = QbeCriterion::Operator;
// Lets QTest keep the enum in a data table column, as addColumn and QFETCH below need; it has to
// stand at namespace scope, ahead of that use.
Q_DECLARE_METATYPE(QbeCriterion::Operator)

class TstQbe : public QObject
{
    Q_OBJECT
private:
    FakeServer server;
    data::ClientDataSet *ds = nullptr;
    std::optional<MessageCapture> messages;
    // Ends in a line break, so expected commands hold that break and then the appended " WHERE" or
    // " AND".
    static inline const QString kBase = QStringLiteral("SELECT * FROM NM_ADESI\r\n");

    // Gives the dataset one field each of integer, string, float and date-time type, because the
    // condition text depends on the field's type. The packet is set before open() so that the
    // fields exist when criteria are built.
    void openWithAllTypes()
    {
        data::DataPacket p;
        p.fields = {{QStringLiteral("COD_JEDE"), data::FieldType::Integer},
                    {QStringLiteral("NOM_JEDE"), data::FieldType::String, 60},
                    {QStringLiteral("VAL_SUEL"), data::FieldType::Float},
                    {QStringLiteral("ACT_HORA"), data::FieldType::DateTime}};
        p.rows = {{1, QStringLiteral("Gerente"), 10.5, QDateTime(QDate(2024, 3, 1), QTime(8, 0))}};
        server.packet = p;
        ds->setCommandText(kBase);
        ds->open();
    }

    // Answers the criteria dialog once it shows: types values into boxes found by name.
    void answerCriteria(const QList<QPair<QString, QString>> &values,
                        const QList<QPair<QString, int>> &ops, Qt::Key finalKey)
    {
        // Must be queued before the click: the modal dialog runs its own event loop inside the
        // click, and the zero timer fires there. The lists are captured by copy because the
        // caller's temporaries are gone by then. A failed check in here leaves only the lambda,
        // not the test function.
        QTimer::singleShot(0, this, [=] {
            QWidget *dialog = QApplication::activeModalWidget();
            QVERIFY(dialog);
            QCOMPARE(dialog->objectName(), QStringLiteral("QbeCriterios"));
            for (const auto &op : ops)
                dialog->findChild<QComboBox *>(QStringLiteral("CmbOper_") + op.first)
                    ->setCurrentIndex(op.second);
            for (const auto &v : values) {
                auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("edtCrit_") + v.first);
                QVERIFY(edit);
                edit->setFocus();
                QTest::keyClicks(edit, v.second);
            }
            // The key goes to the box typed into last or, with no values, to whatever widget the
            // dialog has focused.
            QTest::keyClick(dialog->focusWidget(), finalKey);
            // A refused value keeps the dialog open: leave it with Esc.
            if (QApplication::activeModalWidget() == dialog)
                QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
        });
    }

private slots:
    void init()
    {
        messages.emplace();
        server.commands.clear();
        ds = new data::ClientDataSet;
        ds->setRemoteServer(&server);
        ds->setProviderName(QStringLiteral("DtsPNmAdesi"));
        openWithAllTypes();
    }

    void cleanup()
    {
        delete ds;
        messages.reset();
    }

    void condition_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<Op>("op");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("upper");
        QTest::addColumn<QString>("expected"); // empty: refused with a conversion error

        // With no operator a text field is matched by its beginning: "ger" becomes 'ger%'. The
        // lower-case field name comes out as the dataset spells it.
        QTest::newRow("text starts with, folded by the server")
            << "nom_jede" << Op::None << "ger" << true
            << "(FOLD_TEXT(NOM_JEDE) LIKE FOLD_TEXT('ger%'))";
        QTest::newRow("text equal as typed")
            << "NOM_JEDE" << Op::Equal << "Ger" << false << "(NOM_JEDE = 'Ger')";
        // The quote is doubled inside the literal, so O'Brien becomes 'O''Brien' and the text
        // stays one string.
        QTest::newRow("quote in the value") << "NOM_JEDE" << Op::Contains << "O'Brien" << true
                                            << "(FOLD_TEXT(NOM_JEDE) LIKE FOLD_TEXT('%O''Brien%'))";
        QTest::newRow("statement in the value")
            << "NOM_JEDE" << Op::Equal << "x' OR '1'='1'; DELETE FROM NM_ADESI --" << false
            << "(NOM_JEDE = 'x'' OR ''1''=''1''; DELETE FROM NM_ADESI --')";
        // Spaces around a number are dropped, and the number is written without quotes.
        QTest::newRow("integer") << "COD_JEDE" << Op::GreaterOrEqual << " 12 " << true
                                 << "(COD_JEDE >= 12)";
        QTest::newRow("integer with SQL after it")
            << "COD_JEDE" << Op::Equal << "1 OR 1=1" << true << "";
        // A decimal comma is accepted and written as a point, 10,5 becoming 10.5.
        QTest::newRow("float with decimal comma")
            << "VAL_SUEL" << Op::Less << "10,5" << true << "(VAL_SUEL < 10.5)";
        QTest::newRow("float that is no number") << "VAL_SUEL" << Op::Less << "1e5)" << true << "";
        // Equality on a date-time becomes a half-open range from that day to the next, so a record
        // at 08:00 on 1 March still matches.
        QTest::newRow("date is a whole day")
            << "ACT_HORA" << Op::Equal << "01/03/2024" << true
            << "(ACT_HORA >= '2024-03-01' AND ACT_HORA < '2024-03-02')";
        // "After" a day starts at the next midnight: 31/12/2023 gives >= 2024-01-01, which leaves
        // out the rest of 31 December.
        QTest::newRow("date after")
            << "ACT_HORA" << Op::Greater << "31/12/2023" << true << "(ACT_HORA >= '2024-01-01')";
        QTest::newRow("date in another order")
            << "ACT_HORA" << Op::Equal << "2024-03-01' OR 1=1" << true << "";
        QTest::newRow("null test needs no value")
            << "COD_JEDE" << Op::IsNull << "" << true << "(COD_JEDE IS NULL)";
    }

    void condition()
    {
        QFETCH(QString, field);
        QFETCH(Op, op);
        QFETCH(QString, value);
        QFETCH(bool, upper);
        QFETCH(QString, expected);
        const QList<QbeCriterion> criteria {{field, op, value}};
        // An empty expectation selects the exception check. Dates are read as day, month, year in
        // both branches.
        if (expected.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(
                rtl::ConversionError,
                QbeCondition::build(*ds, criteria, upper, QStringLiteral("dd/MM/yyyy")));
        } else {
            QCOMPARE(QbeCondition::build(*ds, criteria, upper, QStringLiteral("dd/MM/yyyy")),
                     expected);
        }
    }

    void refusesWhatIsNoFieldOrOperator()
    {
        const QString f = QStringLiteral("dd/MM/yyyy");
        // A field name has to be one of the dataset's fields, so an expression in its place is
        // refused even though it contains a real name.
        QVERIFY_THROWS_EXCEPTION(
            rtl::Error,
            QbeCondition::build(*ds, {{QStringLiteral("1=1 OR COD_JEDE"), Op::Equal, "1"}}, true,
                                f));
        // Contains is a text operator and is refused for an integer field.
        QVERIFY_THROWS_EXCEPTION(
            rtl::Error,
            QbeCondition::build(*ds, {{QStringLiteral("COD_JEDE"), Op::Contains, "1"}}, true, f));
        // A criterion with neither operator nor value is skipped and leaves no empty term or stray
        // AND; the remaining two are joined in order.
        QCOMPARE(QbeCondition::build(*ds,
                                     {{"COD_JEDE", Op::Equal, "1"},
                                      {"NOM_JEDE", Op::None, ""},
                                      {"NOM_JEDE", Op::None, "a"}},
                                     true, f),
                 QStringLiteral("(COD_JEDE = 1) AND (FOLD_TEXT(NOM_JEDE) LIKE FOLD_TEXT('a%'))"));
    }

    void clickRunsTheQueryWithCriteria_data()
    {
        QTest::addColumn<int>("tag");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent"); // empty: nothing sent
        // The tag picks the joining word: 0 when the base query has no WHERE yet, 1 when the
        // condition continues an existing one.
        QTest::newRow("tag 0 joins with WHERE")
            << 0 << "x' OR 'a'='a"
            << kBase + " WHERE (FOLD_TEXT(NOM_JEDE) LIKE FOLD_TEXT('x'' OR ''a''=''a%'))";
        QTest::newRow("tag 1 joins with AND")
            << 1 << "an" << kBase + " AND (FOLD_TEXT(NOM_JEDE) LIKE FOLD_TEXT('an%'))";
    }

    void clickRunsTheQueryWithCriteria()
    {
        QFETCH(int, tag);
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        TQSDBQbe qbe;
        // Turns on the case folding that puts FOLD_TEXT around both sides in the expected
        // commands.
        qbe.SQLUpperCase = true;
        qbe.setTag(tag);
        qbe.SetDataset(ds);
        server.commands.clear();
        answerCriteria({{"NOM_JEDE", typed}}, {}, Qt::Key_Return);
        QTest::mouseClick(&qbe, Qt::LeftButton);
        QCOMPARE(server.commands, QStringList {sent});
        QVERIFY(ds->active());
        QVERIFY(messages->texts.isEmpty());

        // The next run appends to the caller's query, not to the one just sent.
        server.commands.clear();
        // Text passed to Qquery is appended as it stands, so the caller supplies the WHERE.
        qbe.Qquery(QStringLiteral(" WHERE 1=0"));
        QCOMPARE(server.commands, QStringList {kBase + " WHERE 1=0"});
    }

    void filterNarrowsTheResultInForce()
    {
        TQSDBQbe qbe;
        qbe.SQLUpperCase = true;
        qbe.PermiteFiltro = true;
        qbe.SetDataset(ds);
        // This first run puts the "ger" condition in force, which the second run then narrows.
        answerCriteria({{"NOM_JEDE", "ger"}}, {}, Qt::Key_Return);
        QTest::mouseClick(&qbe, Qt::LeftButton);
        // The entry offers the previous criteria again; narrowing keeps them and adds the new.
        server.commands.clear();
        // The second dialog needs its own callback because it checks the offered value and ticks a
        // box before typing.
        QTimer::singleShot(0, this, [] {
            QWidget *dialog = QApplication::activeModalWidget();
            QVERIFY(dialog);
            auto *previous = dialog->findChild<QLineEdit *>(QStringLiteral("edtCrit_NOM_JEDE"));
            QCOMPARE(previous->text(), QStringLiteral("ger"));
            // Emptying the box shows that the 'ger%' term in the result comes from the condition
            // in force, not from this entry.
            previous->clear();
            dialog->findChild<QCheckBox *>(QStringLiteral("ChkFiltrar"))->setChecked(true);
            auto *code = dialog->findChild<QLineEdit *>(QStringLiteral("edtCrit_COD_JEDE"));
            QTest::keyClicks(code, QStringLiteral("5"));
            QTest::keyClick(code, Qt::Key_Return);
        });
        QTest::mouseClick(&qbe, Qt::LeftButton);
        QCOMPARE(
            server.commands,
            QStringList {
                kBase + " WHERE (FOLD_TEXT(NOM_JEDE) LIKE FOLD_TEXT('ger%')) AND (COD_JEDE = 5)"});
        // The condition is kept without the leading WHERE, with both terms joined.
        QCOMPARE(qbe.condition(),
                 QStringLiteral("(FOLD_TEXT(NOM_JEDE) LIKE FOLD_TEXT('ger%')) AND (COD_JEDE = 5)"));
    }

    void badValueKeepsTheDialogAndSendsNothing()
    {
        TQSDBQbe qbe;
        qbe.SetDataset(ds);
        server.commands.clear();
        // Return is refused for this value, so the helper closes the still open dialog with Esc
        // and the click can return.
        answerCriteria({{"COD_JEDE", "7; DROP TABLE NM_ADESI"}}, {}, Qt::Key_Return);
        QTest::mouseClick(&qbe, Qt::LeftButton);
        // The user gets one message, and it names the field whose value was refused.
        QCOMPARE(messages->texts.size(), 1);
        QVERIFY2(messages->texts.first().contains(QStringLiteral("COD_JEDE")),
                 qPrintable(messages->texts.first()));
        QVERIFY(server.commands.isEmpty());
    }

    void refrescarAndPendingChanges()
    {
        TQSDBQbe qbe;
        qbe.SetDataset(ds);
        // With Refrescar off, accepting the dialog without criteria sends nothing; with it on, the
        // base query is sent again unchanged.
        qbe.Refrescar = false;
        server.commands.clear();
        answerCriteria({}, {}, Qt::Key_Return);
        QTest::mouseClick(&qbe, Qt::LeftButton);
        QVERIFY(server.commands.isEmpty());

        qbe.Refrescar = true;
        answerCriteria({}, {}, Qt::Key_Return);
        QTest::mouseClick(&qbe, Qt::LeftButton);
        QCOMPARE(server.commands, QStringList {kBase});

        // Outside a lookup, reopening would drop edits not yet applied: refused.
        ds->edit();
        ds->fieldByName(QStringLiteral("NOM_JEDE"))->setAsString(QStringLiteral("Nuevo"));
        // Posting leaves one change in the dataset that has not been applied to the server, which
        // is what makes the next call refuse.
        ds->post();
        server.commands.clear();
        QVERIFY_THROWS_EXCEPTION(rtl::Error, qbe.Qquery(QString()));
        QVERIFY(server.commands.isEmpty());
        // The refusal comes before anything is sent or reopened, so the pending change is still
        // there.
        QCOMPARE(ds->changeCount(), 1);
        // With EnCaptura set the same call goes through despite the pending change and sends one
        // command.
        qbe.EnCaptura = true;
        qbe.Qquery(QString());
        QCOMPARE(server.commands.size(), 1);
    }
};

QTEST_MAIN(TstQbe)
#include "tst_qbe.moc"

/*
 * Drives a data navigator widget through real mouse clicks and key presses and checks the effect
 * on a three-record dataset fed by a fake server. Clicks go from a tool button, found by object
 * name, through the navigator and its data source to the dataset, whose row, state and record
 * count are then read back. QTest calls init and cleanup around each test function and each data
 * row, so a case starts on the first record whatever the previous one did. Message boxes are
 * answered and recorded by a capture object, which keeps the confirmation before a delete from
 * blocking the run.
 */
#include "FakeServer.h"
#include "MessageCapture.h"

#include <suite/components/TQNavegador.h>

#include <data/ClientDataSet.h>
#include <data/DataSource.h>
#include <ui/MessageBox.h>

#include <QTest>
#include <QToolButton>

#include <optional>

class TstNavegador : public QObject
{
    Q_OBJECT
private:
    FakeServer server;
    data::ClientDataSet *ds = nullptr;
    data::DataSource *source = nullptr;
    TQNavegador *nav = nullptr;
    // Held in an optional so that the capture exists only between init and cleanup, and starts
    // with no recorded texts for each case.
    std::optional<MessageCapture> asked;

    // Returns null when no child has that name; callers use the result directly, so the name must
    // match the button's object name.
    QToolButton *button(const char *name)
    {
        return nav->findChild<QToolButton *>(QLatin1String(name));
    }

private slots:
    void init()
    {
        // Yes is the default reply; a test that needs another one changes answer before it clicks.
        asked.emplace(ui::mbYes);
        // The packet must be in place before open() reads it. Codes 1, 2, 3 sit on rows 0, 1, 2,
        // which the position checks rely on.
        server.packet = FakeServer::designations(
            {{1, QStringLiteral("A")}, {2, QStringLiteral("B")}, {3, QStringLiteral("C")}});
        ds = new data::ClientDataSet;
        ds->setRemoteServer(&server);
        ds->setProviderName(QStringLiteral("DtsPTemporal"));
        source = new data::DataSource;
        source->setDataSet(ds);
        nav = new TQNavegador;
        nav->setDataSource(source);
        nav->resize(300, 28);
        ds->open();
        nav->show();
        QVERIFY(QTest::qWaitForWindowExposed(nav));
    }

    void cleanup()
    {
        // Torn down in the reverse of the creation order: the widget goes before the source it
        // uses, and the source before its dataset.
        delete nav;
        delete source;
        delete ds;
        asked.reset();
    }

    void buttonsFollowThePosition_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>(
            "enabled"); // first prior next last insert delete edit post cancel refresh
        // One digit per button in the order given above, 1 meaning enabled. Here first and prior
        // are off, the next five are on, post and cancel are off and refresh is on.
        QTest::newRow("first row") << "first"
                                   << "0011111001";
        QTest::newRow("middle row") << "middle"
                                    << "1111111001";
        QTest::newRow("last row") << "last"
                                  << "1100111001";
        QTest::newRow("editing") << "edit"
                                 << "1111110111";
        QTest::newRow("closed") << "closed"
                                << "0000000000";
    }

    void buttonsFollowThePosition()
    {
        QFETCH(QString, where);
        QFETCH(QString, enabled);
        if (where == "middle") {
            QTest::mouseClick(button("nbNext"), Qt::LeftButton);
        } else if (where == "last") {
            QTest::mouseClick(button("nbLast"), Qt::LeftButton);
        } else if (where == "edit") {
            // Editing starts from the middle row, so the four move buttons stay enabled and the
            // row differs from "middle" only in edit, post and cancel.
            QTest::mouseClick(button("nbNext"), Qt::LeftButton);
            QTest::mouseClick(button("nbEdit"), Qt::LeftButton);
        } else if (where == "closed") {
            ds->close();
        }
        // The order must match the digits of the "enabled" column, since the string is built by
        // position.
        const char *names[] = {"nbFirst",  "nbPrior", "nbNext", "nbLast",   "nbInsert",
                               "nbDelete", "nbEdit",  "nbPost", "nbCancel", "nbRefresh"};
        QString got;
        for (const char *n : names)
            got += button(n)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        QCOMPARE(got, enabled);
    }

    void moveButtonsMove()
    {
        QTest::mouseClick(button("nbLast"), Qt::LeftButton);
        QCOMPARE(ds->currentRow(), 2);
        QTest::mouseClick(button("nbPrior"), Qt::LeftButton);
        QCOMPARE(ds->currentRow(), 1);
        QTest::mouseClick(button("nbFirst"), Qt::LeftButton);
        QCOMPARE(ds->currentRow(), 0);
        QTest::mouseClick(button("nbInsert"), Qt::LeftButton);
        QCOMPARE(ds->state(), data::DataSetState::Insert);
        QTest::mouseClick(button("nbCancel"), Qt::LeftButton);
        QCOMPARE(ds->state(), data::DataSetState::Browse);
        // Cancelling drops the inserted record, so the count is back to the three loaded ones.
        QCOMPARE(ds->recordCount(), 3);
    }

    void keysMoveWhenFocused()
    {
        nav->setFocus();
        QTest::keyClick(nav, Qt::Key_End);
        QCOMPARE(ds->currentRow(), 2);
        QTest::keyClick(nav, Qt::Key_Left);
        QCOMPARE(ds->currentRow(), 1);
        QTest::keyClick(nav, Qt::Key_Home);
        QCOMPARE(ds->currentRow(), 0);
        // Page Down moves a single record here, from row 0 to row 1.
        QTest::keyClick(nav, Qt::Key_PageDown);
        QCOMPARE(ds->currentRow(), 1);
    }

    void deleteAsksFirst_data()
    {
        QTest::addColumn<unsigned>("reply");
        QTest::addColumn<int>("remaining");
        QTest::newRow("answered no") << unsigned(ui::mbNo) << 3;
        QTest::newRow("answered yes") << unsigned(ui::mbYes) << 2;
    }

    void deleteAsksFirst()
    {
        QFETCH(unsigned, reply);
        QFETCH(int, remaining);
        asked->answer = reply;
        QTest::mouseClick(button("nbDelete"), Qt::LeftButton);
        // The question is asked once whichever reply is given; only the record count depends on
        // the reply.
        QCOMPARE(asked->texts, QStringList {QString::fromUtf8("¿Eliminar el registro?")});
        QCOMPARE(ds->recordCount(), remaining);
    }

    // The record after a delete cannot be read (its calculation fails): the delete is made all
    // the same, what follows it (the form sends it to the server) still runs, and the failure is
    // told once.
    void deleteGoesOnWhenTheNextRecordCannotBeRead()
    {
        data::ClientDataSet calc;
        calc.setRemoteServer(&server);
        calc.setProviderName(QStringLiteral("DtsPTemporal"));
        data::Field *code = calc.addField(QStringLiteral("COD_JEDE"), data::FieldType::Integer);
        calc.addField(QStringLiteral("NOM_JEDE"), data::FieldType::String, 60);
        calc.addField(QStringLiteral("DtfNombre"), data::FieldType::String, 60,
                      data::FieldKind::Calculated);
        // Fails only for code 2, so opening on code 1 works and the failure comes when deleting
        // that record makes code 2 current.
        calc.onCalcFields = [code](data::ClientDataSet &) {
            if (code->asInteger() == 2)
                throw rtl::ConnectionError(QStringLiteral("sin conexión"));
        };
        calc.open();
        source->setDataSet(&calc);
        QList<int> after;
        nav->onClick = [&after](TQNavegador::Button b) { after << int(b); };
        QTest::mouseClick(button("nbDelete"), Qt::LeftButton);
        // The handler holds a reference to the local list, and calc is destroyed on return, before
        // cleanup deletes the source. Both are detached ahead of the checks because a failing
        // QCOMPARE returns at once.
        nav->onClick = nullptr;
        source->setDataSet(ds);
        QCOMPARE(calc.recordCount(), 2);
        QCOMPARE(code->asInteger(), 2);
        // The click handler ran exactly once, although reading the new current record failed.
        QCOMPARE(after, QList<int> {int(TQNavegador::nbDelete)});
        QCOMPARE(asked->texts,
                 (QStringList {QString::fromUtf8("¿Eliminar el registro?"),
                               QString::fromUtf8("sin conexión")}));
    }

    void visibleButtons()
    {
        nav->setVisibleButtons(TQNavegador::Buttons(TQNavegador::kMoveButtons));
        // isVisible() is true only if the parent is shown as well, which init has done.
        QVERIFY(button("nbFirst")->isVisible());
        QVERIFY(button("nbLast")->isVisible());
        QVERIFY(!button("nbInsert")->isVisible());
        QVERIFY(!button("nbRefresh")->isVisible());
    }
};

// Supplies main() with an application object. The moc include below is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_MAIN(TstNavegador)
#include "tst_navegador.moc"

/*
 * Drives three database edits, bound through one data source to a client dataset, and checks what
 * they show and what they write. Each test starts from init(), which has the fake server supply
 * two rows (1 Gerente, 2 Analista), and ends with cleanup(), which frees it all. Typed text
 * reaches its field when the focus leaves the box or the dataset posts; the field change runs the
 * calculation and the boxes show the record again. Refusals and failures arrive at the message
 * sink, which gathers them in `messages`.
 */
#include "FakeServer.h"

#include <data/ClientDataSet.h>
#include <data/DataSource.h>
#include <ui/DBEdit.h>
#include <ui/MessageBox.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

class TstDBEdit : public QObject
{
    Q_OBJECT
private:
    FakeServer server;
    data::ClientDataSet *ds = nullptr;
    data::DataSource *source = nullptr;
    QWidget *form = nullptr;
    ui::DBEdit *code = nullptr;
    ui::DBEdit *name = nullptr;
    ui::DBEdit *calculated = nullptr;
    QStringList messages;
    // While true, the calculation handler throws; a test raises it only after the record has been
    // read.
    bool calcFails = false;

private slots:
    void init()
    {
        messages.clear();
        calcFails = false;
        // The sink captures this object and is shared by the whole program, so cleanup() replaces
        // it with an empty one.
        ui::setMessageSink([this](ui::MessageKind, const QString &text, unsigned) {
            messages << text;
            return unsigned(ui::mbOK);
        });
        server.packet = FakeServer::designations(
            {{1, QStringLiteral("Gerente")}, {2, QStringLiteral("Analista")}});
        ds = new data::ClientDataSet;
        ds->setRemoteServer(&server);
        ds->setProviderName(QStringLiteral("DtsPTemporal"));
        ds->addField(QStringLiteral("COD_JEDE"), data::FieldType::Integer);
        ds->addField(QStringLiteral("NOM_JEDE"), data::FieldType::String, 60);
        // The packet has no such column: its value comes from onCalcFields alone.
        ds->addField(QStringLiteral("DtfLargo"), data::FieldType::Integer, 0,
                     data::FieldKind::Calculated);
        ds->onCalcFields = [this](data::ClientDataSet &d) {
            if (calcFails)
                throw rtl::ConnectionError(QStringLiteral("sin conexión"));
            // The length of the name makes a recalculation easy to see: Gerente gives 7, Analista
            // 8 and Jefe 4.
            d.fieldByName(QStringLiteral("DtfLargo"))
                ->setAsInteger(d.fieldByName(QStringLiteral("NOM_JEDE"))->asString().size());
        };
        source = new data::DataSource;
        source->setDataSet(ds);
        form = new QWidget;
        auto *layout = new QVBoxLayout(form);
        // The loop goes over the addresses of the members, so each new edit is stored in its own
        // pointer.
        for (auto **edit : {&code, &name, &calculated}) {
            *edit = new ui::DBEdit(form);
            (*edit)->setDataSource(source);
            layout->addWidget(*edit);
        }
        code->setDataField(QStringLiteral("COD_JEDE"));
        name->setDataField(QStringLiteral("NOM_JEDE"));
        calculated->setDataField(QStringLiteral("DtfLargo"));
        ds->open();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
    }

    void cleanup()
    {
        // The edits go before the source they use, and the source before its dataset.
        delete form;
        delete source;
        delete ds;
        ui::setMessageSink({});
    }

    void showsTheCurrentRecord()
    {
        QCOMPARE(code->text(), QStringLiteral("1"));
        QCOMPARE(name->text(), QStringLiteral("Gerente"));
        QCOMPARE(calculated->text(), QStringLiteral("7"));
        QVERIFY(calculated->isReadOnly());
        // The limit of 60 is the size given to the field in init().
        QCOMPARE(name->maxLength(), 60);
        ds->next();
        QCOMPARE(name->text(), QStringLiteral("Analista"));
        QCOMPARE(calculated->text(), QStringLiteral("8"));
    }

    // A name longer than its box shows where it begins, as the user reads it, on every record
    // shown, with or without the focus in the box.
    void longTextShowsItsBeginning()
    {
        const QString first =
            QString::fromUtf8("Designación uno de la Compañía Ñandú, nombre larguísimo");
        const QString second =
            QString::fromUtf8("Designación dos de la Compañía Ñandú, otro larguísimo");
        // The new packet is only seen when the dataset asks for its records again, hence the close
        // and open around it.
        ds->close();
        server.packet = FakeServer::designations({{1, first}, {2, second}});
        ds->open();
        name->setFixedWidth(80);
        QCOMPARE(name->text(), first);
        QCOMPARE(name->cursorPosition(), 0);
        ds->next();
        QCOMPARE(name->text(), second);
        QCOMPARE(name->cursorPosition(), 0);
        // The focus is moved away for prior() and back for next(), so both cases of a record
        // change are covered.
        code->setFocus();
        ds->prior();
        QCOMPARE(name->cursorPosition(), 0);
        name->setFocus();
        ds->next();
        QCOMPARE(name->text(), second);
        QCOMPARE(name->cursorPosition(), 0);
    }

    void calculatedEditFollowsAnyDataFieldChange()
    {
        ds->edit();
        // Written straight to the field, with no box involved: the calculated edit must follow to
        // 4, and return to 7 on cancel.
        ds->fieldByName(QStringLiteral("NOM_JEDE"))->setAsString(QStringLiteral("Jefe"));
        QCOMPARE(calculated->text(), QStringLiteral("4"));
        QCOMPARE(code->text(), QStringLiteral("1"));
        ds->cancel();
        QCOMPARE(calculated->text(), QStringLiteral("7"));
    }

    void typingEditsAndPostWritesBack()
    {
        name->setFocus();
        // With everything selected, the typed text replaces Gerente instead of being added to it.
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("Jefe"));
        QCOMPARE(ds->state(), data::DataSetState::Edit);
        QCOMPARE(name->text(), QStringLiteral("Jefe"));
        // No focus change: the post itself collects the pending text.
        ds->post();
        QCOMPARE(ds->state(), data::DataSetState::Browse);
        QCOMPARE(ds->fieldByName(QStringLiteral("NOM_JEDE"))->asString(), QStringLiteral("Jefe"));
        QCOMPARE(calculated->text(), QStringLiteral("4"));
        QVERIFY(messages.isEmpty());
    }

    void escapeGivesTheValueBack()
    {
        name->setFocus();
        QTest::keyClicks(name, QStringLiteral("xyz"));
        QTest::keyClick(name, Qt::Key_Escape);
        QCOMPARE(name->text(), QStringLiteral("Gerente"));
        // A post collects pending text, so the unchanged field proves that Esc left none behind.
        ds->post();
        QCOMPARE(ds->fieldByName(QStringLiteral("NOM_JEDE"))->asString(),
                 QStringLiteral("Gerente"));
    }

    void badNumberIsRefusedAndKept()
    {
        // Without an active window there is no focus widget, and the focus checks below would
        // fail.
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        code->setFocus();
        code->selectAll();
        QTest::keyClicks(code, QStringLiteral("12a"));
        name->setFocus(); // leaving the box writes it
        // The text 12a is no integer: one message names it, the box keeps it and takes the focus
        // back, and the field stays at 1.
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().contains(QStringLiteral("12a")), qPrintable(messages.first()));
        QCOMPARE(code->text(), QStringLiteral("12a"));
        QCOMPARE(QApplication::focusWidget(), code);
        QCOMPARE(ds->fieldByName(QStringLiteral("COD_JEDE"))->asInteger(), 1);
        // The refused text is still pending, so the post meets it again, throws and leaves the
        // record in edit.
        QVERIFY_THROWS_EXCEPTION(rtl::Error, ds->post());
        QCOMPARE(ds->state(), data::DataSetState::Edit);
        ds->cancel();
        QCOMPARE(code->text(), QStringLiteral("1"));
    }

    // The field takes the typed text and its record's calculation then fails (the server went
    // away): one message, the box and the calculated edit show the record as it now is, and
    // leaving the box again writes nothing more.
    void calculationFailingAfterTheWrite()
    {
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        name->setFocus();
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("Jefe"));
        QCOMPARE(ds->state(), data::DataSetState::Edit);
        // Set after the typing, so that the failure comes with the write that the focus change
        // causes.
        calcFails = true;
        code->setFocus();
        QCOMPARE(messages, QStringList {QStringLiteral("sin conexión")});
        QCOMPARE(ds->fieldByName(QStringLiteral("NOM_JEDE"))->asString(), QStringLiteral("Jefe"));
        QCOMPARE(name->text(), QStringLiteral("Jefe"));
        QCOMPARE(calculated->text(), QString());
        // A box no longer marked as modified has nothing to write, which is why the second round
        // of focus changes adds no message.
        QVERIFY(!name->isModified());
        QCOMPARE(QApplication::focusWidget(), code);
        name->setFocus();
        code->setFocus();
        QCOMPARE(messages.size(), 1);
        // Lifted before the cancel, whose restored record has to be calculated again to show 7.
        calcFails = false;
        ds->cancel();
        QCOMPARE(name->text(), QStringLiteral("Gerente"));
        QCOMPARE(calculated->text(), QStringLiteral("7"));
    }
};

QTEST_MAIN(TstDBEdit)
#include "tst_dbedit.moc"

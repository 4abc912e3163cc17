/*
 * Drives the lookup dialog the way a user would, with real keys and clicks, and compares what
 * reaches the server, the target dataset and the calling field. Everything runs through lookup(),
 * which calls the blocking AbrirCapturaCampo and lets a timer act from inside the dialog's modal
 * loop. One dialog, one request field and one target dataset live for the whole run, so init()
 * puts them back to a known state before each data row, and a test then changes only the settings
 * it is about. Two servers are kept apart: the fixture's answers the lookup query, while a fake
 * one feeds the target dataset. The dialog's dataset is closed when a lookup returns, so its
 * values have to be copied out inside the callback.
 */
#include "LookupFixture.h"

#include <DLLUFORM/TCaptura.h>

#include <suite/components/TOrvaneDBgrid.h>
#include <suite/components/TQNavegador.h>
#include <suite/components/TQPField.h>
#include <suite/components/TQSDBQbe.h>
#include <suite/components/TQsCmbCodigo.h>

#include <data/ClientDataSet.h>
#include <data/Field.h>
#include <rtl/DateTime.h>
#include <rtl/Exceptions.h>
#include <rtl/FormatSettings.h>
#include <ui/MessageBox.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <FakeServer.h>
#include <MessageCapture.h>
#include <TestDatabase.h>

#include <cstdio>
#include <functional>
#include <optional>

namespace {

// Reported when the number of titles differs from the number of columns. titles() counts it both
// by this text and against the total, so an extra message of another kind fails too.
const QString kTitulos = QStringLiteral("[Error en TITULOS][Falta definicion de titulos]");

// Company 1 gives six designations, company 2 one, and company 9 none, which is how the tests get
// an empty grid. The type condition leaves out the "Otro tipo" row. There is no ORDER BY, so no
// test may rely on which row comes first.
rtl::StringList designationQuery(int company)
{
    return {QStringLiteral("SELECT COD_JEDE, NOM_JEDE FROM NM_JEDES"),
            QStringLiteral("WHERE COD_EMPR = %1").arg(company),
            QStringLiteral("  AND TIP_JEDE = 'D'")};
}

} // namespace

// The slots run in the order they are declared and share the members below. A test may leave its
// request changed, because init() rebuilds it, but nothing inside a test restores a setting
// halfway through.
class TstCaptura : public QObject
{
    Q_OBJECT
private:
    // Optional so that the fixture is built inside initTestCase(), where a failure can be caught
    // and reported, and destroyed at a chosen point in cleanupTestCase().
    std::optional<LookupFixture> fx;
    // The target dataset keeps this object's address, so it has to outlive it: cleanupTestCase()
    // deletes the dataset while this member still exists. Being separate from the fixture's
    // server, it also keeps the target's own opening out of the statements the tests read back.
    FakeServer targetServer;
    data::ClientDataSet *target = nullptr;
    TQPField *fld = nullptr;
    std::optional<MessageCapture> messages;

    // Searches the dialog's whole widget tree by object name and type. A wrong name or a wrong
    // type gives null, and most callers use the result without a check, so renaming a control in
    // the dialog crashes here rather than failing a comparison.
    template<class T>
    T *child(const char *name)
    {
        return Captura->findChild<T *>(QLatin1String(name));
    }
    // The dialog's scratch dataset holds the rows found and moves with the grid. It is inactive
    // again after the lookup, so this and currentName() are for use inside the user callback.
    data::ClientDataSet *cds() { return child<data::ClientDataSet>("CdsTmp"); }
    QString currentName() { return cds()->fieldByName(QStringLiteral("NOM_JEDE"))->asString(); }

    // Runs one lookup; `user` works in the dialog while it shows (from inside its modal loop).
    // With `criteria`, the query-by-example entry that shows first gets it before. Whatever the
    // user leaves open is cancelled, so a failing check cannot hang the test.
    bool lookup(const std::function<void()> &user,
                const std::function<void(QWidget *)> &criteria = {})
    {
        // AbrirCapturaCampo does not return while the dialog is open, so the user's actions have
        // to be queued beforehand. A zero timeout fires as soon as the first modal loop handles
        // events, which may be the criteria entry's loop or the dialog's.
        QTimer timer;
        timer.setSingleShot(true);
        // Without criteria the first firing already belongs to the dialog. With criteria the timer
        // fires twice: once for the entry, then, after being started again, for the dialog.
        bool criteriaDone = !criteria;
        connect(&timer, &QTimer::timeout, this, [&] {
            if (!criteriaDone) {
                criteriaDone = true;
                QWidget *entry = QApplication::activeModalWidget();
                if (entry && entry->objectName() == QLatin1String("QbeCriterios"))
                    criteria(entry);
                else
                    QTest::qFail("the query-by-example entry did not show first", __FILE__,
                                 __LINE__);
                // The rest runs once the dialog's own modal loop has taken over.
                timer.start(0);
                // Criteria normally close the entry themselves with Enter. If a check inside them
                // failed, it left only that lambda and the entry is still open, so it is rejected
                // here. Comparing with the active modal widget first means a closed entry's
                // pointer is never dereferenced.
                if (QApplication::activeModalWidget() == entry && entry)
                    static_cast<QDialog *>(entry)->reject();
                return;
            }
            // Keys reach the dialog only once it is the active window, which a display without
            // a window manager does not make it by itself.
            if (QWidget *dialog = QApplication::activeModalWidget()) {
                dialog->activateWindow();
                // The wait gives up after a time limit. The failure is recorded but does not leave
                // this lambda, so the clean-up below still runs and the blocking call can return.
                if (!QTest::qWaitForWindowActive(dialog))
                    QTest::qFail("the dialog did not become active", __FILE__, __LINE__);
            }
            if (user)
                user();
            // Rejecting hides the dialog, so the next turn sees the one beneath it, or null, which
            // ends the loop. The cast requires that each modal widget opened during a test is a
            // QDialog.
            while (QWidget *modal = QApplication::activeModalWidget())
                static_cast<QDialog *>(modal)->reject();
        });
        timer.start(0);
        // An exception from the opening passes straight through to the test. The timer is a local,
        // so unwinding destroys it and the queued callback, with its references to this frame, can
        // no longer fire.
        const bool accepted = AbrirCapturaCampo(fld);
        // If the call returned without running a modal loop, the timer would still be pending.
        timer.stop();
        return accepted;
    }

    // Types into a box of the query-by-example entry and accepts it with Enter.
    static std::function<void(QWidget *)> typeCriterion(const QString &field, const QString &text)
    {
        // Captures by value because the lambda runs later, inside the modal loop, when the
        // arguments may be gone. The QVERIFY leaves only the lambda, and lookup() then closes the
        // entry. An empty text leaves the criterion blank, and Enter then brings all rows of the
        // query.
        return [=](QWidget *entry) {
            auto *edit = entry->findChild<QLineEdit *>(QStringLiteral("edtCrit_") + field);
            QVERIFY(edit);
            QTest::keyClicks(edit, text);
            QTest::keyClick(edit, Qt::Key_Return);
        };
    }

    void search(const char *box, const QString &keys)
    {
        // The keys go behind the text already in the box, since setting the focus from code does
        // not select it. That is why the steps "s:an" and "s:q" together leave "anq".
        auto *edit = child<QLineEdit>(box);
        edit->setFocus();
        QTest::keyClicks(edit, keys);
    }

    // Steps through the list with arrow keys, so the dialog sees the same events a user would
    // cause. The index must exist in the list: at either end the key no longer moves the selection
    // and the loop would not finish. Asking for the current column sends no key at all.
    void chooseColumn(int index)
    {
        auto *cmb = child<TQsCmbCodigo>("CmbCampos");
        cmb->setFocus();
        while (cmb->currentIndex() < index)
            QTest::keyClick(cmb, Qt::Key_Down);
        while (cmb->currentIndex() > index)
            QTest::keyClick(cmb, Qt::Key_Up);
    }

    // The basic request: one variable copied to one destination, titles that match the two
    // columns, company 1, and Tag 0, which skips the criteria entry. Tests start from this and
    // change single members. A new member used by a test should be given its starting value here,
    // or it leaks into the tests that follow.
    void resetRequest()
    {
        fld->setTag(0);
        fld->setConexion(fx->connection());
        fld->setDataSet(target);
        fld->Titulo = QStringLiteral(" Lista de Designaciones");
        fld->LookUpField.clear();
        fld->ValorLookUp.clear();
        fld->Variables = {QStringLiteral("COD_JEDE")};
        fld->Destino = {QStringLiteral("COD_JEDE")};
        fld->Titulos = {QStringLiteral("Código"), QStringLiteral("Nombre")};
        fld->Valores.clear();
        fld->SQL = designationQuery(1);
    }

private slots:
    void initTestCase()
    {
        // Building the fixture can throw, and an exception must not escape a test slot. QFAIL in
        // initTestCase() also keeps the other tests from running without a database.
        try {
            // Each row is company, type, code and name. Codes 1, 10, 12 and 14 share their first
            // digit, and "ABC" and "abd" their first two letters, so a search has several near
            // matches to tell apart. The "X" row and the company 2 row show that the conditions
            // hold. There are eight rows in total, a number queryByExampleIsQuoted() relies on.
            fx.emplace(
                std::vector<LookupFixture::Designation> {{1, "D", 1, "ABC"},
                                                         {1, "D", 2, "abd"},
                                                         {1, "D", 3, "Gerente"},
                                                         {1, "D", 10, "Analista"},
                                                         {1, "D", 12, "Auxiliar"},
                                                         {1, "D", 14, "Jefe de Nómina"},
                                                         {1, "X", 5, "Otro tipo"},
                                                         {2, "D", 1, "Gerente del Pacífico"}},
                false, kPostgres);
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        messages.emplace(ui::mbOK);
        Captura = new TCaptura;
        fld = new TQPField;
        // The name is part of the message expected when the lookup field is not in the query, so
        // it cannot change alone.
        fld->setObjectName(QStringLiteral("QPFldCOD_JEDE"));

        // COD_JEDE is a number here, which lets a test force a failed write by sending a name into
        // it. Code 99 does not occur among the designations: reading 99 after a lookup proves that
        // nothing was written.
        targetServer.packet.fields = {{QStringLiteral("COD_EMPR"), data::FieldType::SmallInt},
                                      {QStringLiteral("TIP_JEDE"), data::FieldType::String, 1},
                                      {QStringLiteral("COD_JEDE"), data::FieldType::SmallInt},
                                      {QStringLiteral("NOM_JEDE"), data::FieldType::String, 250}};
        targetServer.packet.rows = {{1, QStringLiteral("D"), 99, QStringLiteral("antes")}};
        target = new data::ClientDataSet;
        target->setObjectName(QStringLiteral("QryNmAdesi"));
        target->setRemoteServer(&targetServer);
        target->setProviderName(QStringLiteral("DtsPNmAdesi"));
        target->setCommandText(QStringLiteral("SELECT * FROM NM_ADESI\r\n"));
    }

    void cleanupTestCase()
    {
        // Users go before what they use: the request field points at the target dataset and the
        // fixture's connection, so it is deleted first and the fixture last. The global pointer is
        // cleared so that nothing can reach the deleted dialog.
        delete fld;
        delete Captura;
        Captura = nullptr;
        delete target;
        messages.reset();
        fx.reset();
    }

    // Runs before each data row, not just once per test function. Closing and reopening the target
    // throws away an insert or edit that a failed test did not cancel, and brings back the row
    // with code 99.
    void init()
    {
        messages->clear();
        target->close();
        target->open();
        target->fieldByName(QStringLiteral("COD_JEDE"))->setTag(0);
        // destinationTagDuringTheWrite() leaves a handler here that refers to its own local list.
        // It has to be removed before a later test writes to the field, or the call would reach a
        // variable that no longer exists.
        target->fieldByName(QStringLiteral("COD_JEDE"))->onChange = nullptr;
        resetRequest();
        // Tests read the first logged statement as the empty run of their own lookup, so earlier
        // ones must be gone.
        fx->server().clearLog();
    }

    // The form as laid out: client area, border, positions.
    void layout_data()
    {
        // Each rectangle is relative to the control's parent, so those of controls inside a panel
        // start again near zero. The top row joins up: CmbCampos starts at 13 and is 190 wide, and
        // edtBusqueda begins at 203. A width changed in one of them has to be followed by its
        // neighbours.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("CmbCampos") << "CmbCampos" << QRect(13, 23, 190, 21);
        QTest::newRow("edtBusqueda") << "edtBusqueda" << QRect(203, 23, 356, 21);
        QTest::newRow("edtValor") << "edtValor" << QRect(560, 23, 121, 21);
        QTest::newRow("SpeedButton1") << "SpeedButton1" << QRect(681, 19, 28, 28);
        QTest::newRow("DBGrid1") << "DBGrid1" << QRect(13, 50, 546, 327);
        QTest::newRow("QNavegador1") << "QNavegador1" << QRect(291, 378, 268, 28);
        QTest::newRow("Panel2") << "Panel2" << QRect(565, 50, 145, 148);
        QTest::newRow("BitBtnAceptar") << "BitBtnAceptar" << QRect(26, 13, 92, 29);
        QTest::newRow("BitBtn2") << "BitBtn2" << QRect(26, 44, 92, 29);
        QTest::newRow("QSDBQbe1") << "QSDBQbe1" << QRect(26, 76, 92, 29);
        QTest::newRow("BitBtn3") << "BitBtn3" << QRect(26, 107, 92, 29);
        QTest::newRow("sistemas") << "sistemas" << QRect(565, 199, 145, 117);
        QTest::newRow("ImgOrvane") << "ImgOrvane" << QRect(3, 15, 138, 48);
    }

    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        // Looks the control up as a plain QWidget, since the rows cover several control types. The
        // dialog is not opened for this test, so the geometry is read without a lookup.
        auto *w = Captura->findChild<QWidget *>(name);
        QVERIFY2(w, qPrintable(name));
        QCOMPARE(w->geometry(), geometry);
        QCOMPARE(Captura->size(), QSize(721, 409));
        QVERIFY(!(Captura->windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(Captura->windowFlags() & Qt::WindowSystemMenuHint));
        QVERIFY(!child<QLabel>("ImgOrvane")->pixmap().isNull());
        // Compared with its trailing blanks, which are part of the caption.
        QCOMPARE(child<QPushButton>("QSDBQbe1")->text(), QStringLiteral("Query     "));
        QVERIFY(child<QPushButton>("BitBtnAceptar")->isDefault());
    }

    // The WHERE test decides the empty run and the query-by-example tag; Tag 0 shows all rows at
    // once, any other Tag opens the criteria entry first.
    void opening_data()
    {
        QTest::addColumn<QStringList>("sql");
        QTest::addColumn<int>("requestTag");
        QTest::addColumn<int>("qbeTag");
        QTest::addColumn<QString>("emptyRun");  // what the empty run appends
        QTest::addColumn<QString>("criterion"); // typed into the criteria entry (tag != 0)
        QTest::addColumn<QStringList>("names"); // rows shown

        const QStringList three = designationQuery(1).lines();
        const QStringList all {"ABC", "abd", "Gerente", "Analista", "Auxiliar", "Jefe de Nómina"};
        // With no condition in the query the added text has to begin with WHERE, and the tag is 0.
        // All eight rows appear, including the other type and the other company.
        QTest::newRow("no WHERE line")
            << QStringList {"SELECT COD_JEDE, NOM_JEDE FROM NM_JEDES"} << 0 << 0 << " WHERE 1=0"
            << QString() << QStringList {"ABC",       "abd",
                                         "Gerente",   "Analista",
                                         "Auxiliar",  "Jefe de Nómina",
                                         "Otro tipo", "Gerente del Pacífico"};
        QTest::newRow("designation query") << three << 0 << 1 << " AND 1=0" << QString() << all;
        // The keyword is found in any case and also in the middle of a line, so the empty run
        // continues with AND and the tag becomes 1.
        QTest::newRow("where in lower case")
            << QStringList {"SELECT COD_JEDE, NOM_JEDE FROM NM_JEDES where COD_EMPR = 2"} << 0 << 1
            << " AND 1=0" << QString() << QStringList {"Gerente del Pacífico"};
        QTest::newRow("tag 7 asks for criteria first") << three << 7 << 1 << " AND 1=0"
                                                       << "ab" << QStringList {"ABC", "abd"};
        QTest::newRow("criteria ignore accents and case")
            << three << 7 << 1 << " AND 1=0"
            << "JEFE DE NOMINA" << QStringList {"Jefe de Nómina"};
        // The typed "pacif" has a plain i where the name has an accented one, and stops before the
        // end of the name: the comparison folds both sides and looks for a beginning.
        QTest::newRow("criteria without the accent the name has")
            << QStringList {"SELECT COD_JEDE, NOM_JEDE FROM NM_JEDES where COD_EMPR = 2"} << 7 << 1
            << " AND 1=0"
            << "gerente del pacif" << QStringList {"Gerente del Pacífico"};
        // A negative tag asks for criteria as well, so the test in the dialog must be for nonzero,
        // not for greater than zero.
        QTest::newRow("tag -1 asks for criteria first") << three << -1 << 1 << " AND 1=0"
                                                        << "aux" << QStringList {"Auxiliar"};
    }

    void opening()
    {
        QFETCH(QStringList, sql);
        QFETCH(int, requestTag);
        QFETCH(int, qbeTag);
        QFETCH(QString, emptyRun);
        QFETCH(QString, criterion);
        QFETCH(QStringList, names);
        fld->SQL.setLines(sql);
        fld->setTag(requestTag);
        QStringList shown;
        // No data row expects -1, so a callback that never ran is noticed. The other tests start
        // their result variables the same way, with a value that would fail the comparison.
        int qbe = -1;
        const bool accepted = lookup(
            [&] {
                QCOMPARE(QApplication::activeModalWidget(), static_cast<QWidget *>(Captura));
                qbe = child<TQSDBQbe>("QSDBQbe1")->Tag();
                // Column 1 is NOM_JEDE. The rows are read from the grid's model rather than the
                // dataset, so this checks what is displayed.
                for (int r = 0; r < child<TOrvaneDBgrid>("DBGrid1")->model()->rowCount(); ++r)
                    shown
                        << child<TOrvaneDBgrid>("DBGrid1")->model()->index(r, 1).data().toString();
                QTest::keyClick(child<QPushButton>("BitBtn2"), Qt::Key_Escape);
            },
            requestTag != 0 ? typeCriterion(QStringLiteral("NOM_JEDE"), criterion) : nullptr);
        QVERIFY(!accepted);
        QCOMPARE(qbe, qbeTag);
        // The query asks for no order, so the rows are compared as a set.
        shown.sort();
        names.sort();
        QCOMPARE(shown, names);
        const auto sent = fx->server().statements("DtsPTemporal");
        // A lookup sends at least two statements: the empty run, whose false condition returns no
        // rows, and the run that fills the grid. The first must be the caller's text with just the
        // condition added.
        QVERIFY(sent.size() >= 2);
        const QString base = rtl::StringList(sql).text();
        QCOMPARE(QString::fromStdString(sent[0]), base + emptyRun);
        // The scratch dataset must not stay open after the dialog closes, even on cancelling.
        QVERIFY(!cds()->active());
        QVERIFY(messages->texts.isEmpty());
    }

    // The dialog opens on the first control of its tab order that can take the focus: the accept
    // button, or Cancelar while there is no row to accept; so Enter accepts the first row at once.
    void focusFollowsTheTabOrder_data()
    {
        QTest::addColumn<int>("company");
        QTest::addColumn<int>("requestTag");
        QTest::addColumn<QString>("focus");
        QTest::newRow("all rows") << 1 << 0 << "BitBtnAceptar";
        QTest::newRow("after the criteria") << 1 << 7 << "BitBtnAceptar";
        QTest::newRow("no rows") << 9 << 0 << "BitBtn2";
    }

    void focusFollowsTheTabOrder()
    {
        QFETCH(int, company);
        QFETCH(int, requestTag);
        QFETCH(QString, focus);
        fld->SQL = designationQuery(company);
        fld->setTag(requestTag);
        // An accept writes only into a record being inserted or edited, so the target is prepared
        // even for the row that ends in a cancel.
        target->edit();
        QString focused, first;
        const bool accepted = lookup(
            [&] {
                // The focus may arrive a little after the window becomes active, so this retries
                // instead of checking once.
                QTRY_VERIFY(QApplication::focusWidget());
                focused = QApplication::focusWidget()->objectName();
                // The first row's code depends on the server's order, so it is read here rather
                // than fixed. It stays empty when there are no rows, and that doubles as the
                // expected outcome: Enter then presses Cancelar and the lookup is not accepted.
                if (cds()->recordCount() > 0)
                    first = cds()->fieldByName(QStringLiteral("COD_JEDE"))->asString();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            },
            requestTag != 0 ? typeCriterion(QStringLiteral("NOM_JEDE"), QString()) : nullptr);
        QCOMPARE(focused, focus);
        QCOMPARE(accepted, !first.isEmpty());
        if (accepted)
            QCOMPARE(target->fieldByName(QStringLiteral("COD_JEDE"))->asString(), first);
        target->cancel();
    }

    void errorInTheEmptyRunEndsTheLookup()
    {
        // "WHERE" inside a longer word counts as a WHERE line: the empty run appends AND and the
        // server refuses the statement before the dialog shows.
        fld->SQL = {QStringLiteral("SELECT COD_JEDE AS SOMEWHERE_COD, NOM_JEDE FROM NM_JEDES")};
        bool shown = false;
        // The exception leaves AbrirCapturaCampo before a modal loop has run, so the callback must
        // not have been called. Tag 1 afterwards shows that the WHERE test had already been made
        // on the text.
        QVERIFY_THROWS_EXCEPTION(rtl::Error, lookup([&] { shown = true; }));
        QVERIFY(!shown);
        QCOMPARE(child<TQSDBQbe>("QSDBQbe1")->Tag(), 1);
        QVERIFY(Captura->isHidden());
    }

    void titles_data()
    {
        QTest::addColumn<QStringList>("titulos");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QStringList>("chooser");
        QTest::addColumn<int>("mismatchMessages");
        // An empty list of titles is not a mismatch: the column names serve for the grid and the
        // chooser, and no message appears.
        QTest::newRow("no titles") << QStringList() << QStringList {"COD_JEDE", "NOM_JEDE"}
                                   << QStringList {"COD_JEDE", "NOM_JEDE"} << 0;
        QTest::newRow("matching titles")
            << QStringList {"Código", "Nombre"} << QStringList {"Código", "Nombre"}
            << QStringList {"Código", "Nombre"} << 0;
        // One message per opening of the scratch dataset: the empty run and the run on show.
        QTest::newRow("three titles for two columns")
            << QStringList {"Código", "Nombre", "Sobra"} << QStringList {"COD_JEDE", "NOM_JEDE"}
            << QStringList {"Código", "Nombre"} << 2;
        // Grid and chooser treat a wrong count differently. The grid drops the titles altogether
        // and shows the column names, while the chooser goes entry by entry: the first takes
        // "Código" and the second, having no title, falls back to NOM_JEDE.
        QTest::newRow("one title for two columns")
            << QStringList {"Código"} << QStringList {"COD_JEDE", "NOM_JEDE"}
            << QStringList {"Código", "NOM_JEDE"} << 2;
    }

    void titles()
    {
        QFETCH(QStringList, titulos);
        QFETCH(QStringList, headers);
        QFETCH(QStringList, chooser);
        QFETCH(int, mismatchMessages);
        fld->Titulos.setLines(titulos);
        QStringList gotHeaders, gotChooser;
        QString caption;
        lookup([&] {
            auto *grid = child<TOrvaneDBgrid>("DBGrid1");
            for (int c = 0; c < grid->model()->columnCount(); ++c)
                gotHeaders << grid->model()->headerData(c, Qt::Horizontal).toString();
            auto *cmb = child<TQsCmbCodigo>("CmbCampos");
            for (int i = 0; i < cmb->count(); ++i)
                gotChooser << cmb->itemText(i);
            // The chooser's codes stay the column names whatever titles are displayed, so a search
            // can still find its field.
            QCOMPARE(cmb->Codigos().lines(), (QStringList {"COD_JEDE", "NOM_JEDE"}));
            QCOMPARE(cmb->currentIndex(), 0);
            caption = Captura->windowTitle();
        });
        QCOMPARE(gotHeaders, headers);
        QCOMPARE(gotChooser, chooser);
        QCOMPARE(caption, QStringLiteral(" Lista de Designaciones"));
        QCOMPARE(messages->texts.count(kTitulos), mismatchMessages);
        QCOMPARE(messages->texts.size(), mismatchMessages);
    }

    void showSettings()
    {
        // A blank short date format becomes dd/MM/yyyy for the whole process.
        rtl::FormatSettings::instance().setShortDateFormat(QStringLiteral("  "));
        QString version, formato;
        // Both start at the opposite of what is expected, so they pass only if the callback really
        // read the controls.
        bool acceptEnabled = false;
        bool qbeFlat = true;
        lookup([&] {
            version = child<QLabel>("LblVersion")->text();
            formato = child<TQSDBQbe>("QSDBQbe1")->FormatoFecha;
            acceptEnabled = child<QPushButton>("BitBtnAceptar")->isEnabled();
            qbeFlat = child<TQSDBQbe>("QSDBQbe1")->isFlat();
        });
        QCOMPARE(rtl::FormatSettings::instance().shortDateFormat(), QStringLiteral("dd/MM/yyyy"));
        QCOMPARE(formato, QStringLiteral("dd/MM/yyyy"));
        // The label is built from the current year: in 2031 it would read "Versión 31.0 2031". The
        // expected text is computed the same way, so the test does not age.
        const QDateTime now = QDateTime::currentDateTime();
        QCOMPARE(version,
                 QStringLiteral("Versión %1.0 %2").arg(now.toString("yy"), now.toString("yyyy")));
        QVERIFY(acceptEnabled);
        QVERIFY(!qbeFlat);

        // The accept button follows the rows: none for a company without designations.
        fld->SQL = designationQuery(9);
        lookup([&] { acceptEnabled = child<QPushButton>("BitBtnAceptar")->isEnabled(); });
        QVERIFY(!acceptEnabled);
    }

    void cancelKeepsTheCallersValues_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("Cancelar button") << false;
        QTest::newRow("Esc key") << true;
    }

    void cancelKeepsTheCallersValues()
    {
        QFETCH(bool, byEscape);
        // A marker value: if cancelling cleared or replaced the caller's list, it would be missing
        // afterwards. The target is put into insert state for the same reason, since an accept
        // would then have filled COD_JEDE.
        fld->Valores = {QStringLiteral("anterior")};
        target->insert();
        const bool accepted = lookup([&] {
            search("edtBusqueda", QStringLiteral("1"));
            if (byEscape)
                QTest::keyClick(child<TOrvaneDBgrid>("DBGrid1"), Qt::Key_Escape);
            else
                QTest::mouseClick(child<QPushButton>("BitBtn2"), Qt::LeftButton);
            // Checked inside the callback, because lookup() closes what is still open right after
            // it and would hide a button or key that did nothing.
            QVERIFY(Captura->isHidden());
        });
        QVERIFY(!accepted);
        QCOMPARE(fld->Valores.lines(), QStringList {"anterior"});
        QVERIFY(target->fieldByName(QStringLiteral("COD_JEDE"))->isNull());
        target->cancel();
    }

    // Accepting: the ways to accept, the target's state, the checks of the request's lines.
    void accept_data()
    {
        // Each row picks code 3, "Gerente". An empty valores column means the caller keeps its old
        // list, 99 in written means the record was not touched, an empty written means the
        // inserted record's code is still null, and "previo" means ValorLookUp was left alone.
        QTest::addColumn<QString>("how");   // button, enter, dblclick
        QTest::addColumn<QString>("state"); // insert, edit, browse, none (no target)
        QTest::addColumn<QStringList>("variables");
        QTest::addColumn<QStringList>("destino");
        QTest::addColumn<QString>("lookUpField");
        QTest::addColumn<QStringList>("valores"); // handed back
        QTest::addColumn<QString>("written");     // COD_JEDE of the target afterwards
        QTest::addColumn<QString>("valorLookUp");
        QTest::addColumn<QString>("message");

        const QStringList code {"COD_JEDE"};
        QTest::newRow("button, insert")
            << "button"
            << "insert" << code << code << "" << QStringList {"3"} << "3"
            << ""
            << "";
        QTest::newRow("Enter, edit") << "enter"
                                     << "edit" << code << code << "" << QStringList {"3"} << "3"
                                     << ""
                                     << "";
        QTest::newRow("double click, insert")
            << "dblclick"
            << "insert" << code << code << "" << QStringList {"3"} << "3"
            << ""
            << "";
        // The chosen values are handed back in Valores even when the target cannot be written.
        // Code and ValorLookUp keep what they had.
        QTest::newRow("browse state writes nothing")
            << "button"
            << "browse" << code << code << "" << QStringList {"3"} << "99"
            << "previo"
            << "";
        // Without a target there are no destinations to check, so both variables are returned and
        // no message appears. The lookup field is not read either, although the query has it:
        // ValorLookUp stays "previo".
        QTest::newRow("no target dataset")
            << "button"
            << "none" << QStringList {"COD_JEDE", "NOM_JEDE"} << QStringList() << "NOM_JEDE"
            << QStringList {"3", "Gerente"} << "99"
            << "previo"
            << "";
        // A blank line is reported by its number, counted from 1, and stops there. What came
        // before it remains valid, so COD_JEDE is still returned and written.
        QTest::newRow("blank second variable")
            << "button"
            << "insert" << QStringList {"COD_JEDE", "  "} << QStringList {"COD_JEDE", "NOM_JEDE"}
            << "" << QStringList {"3"} << "3"
            << ""
            << "[Error en VARIABLES][Linea (2) vacia ]";
        QTest::newRow("case and blanks")
            << "button"
            << "edit" << QStringList {"  cod_jede "} << QStringList {"\tCod_Jede  "} << ""
            << QStringList {"3"} << "3"
            << ""
            << "";
        // An unknown column ends the work before the caller's list is replaced, so Valores keeps
        // "anterior" and the target stays empty. The dialog still counts as accepted.
        QTest::newRow("variable not in the query")
            << "button"
            << "insert" << QStringList {"NOM_CORTO"} << code << "" << QStringList() << ""
            << "previo"
            << "[Error en VARIABLES][no existe variable <NOM_CORTO> en Query ]";
        // The values are handed back before the destinations are checked: Valores already holds 3
        // while nothing has been written.
        QTest::newRow("blank destination")
            << "button"
            << "insert" << code << QStringList {" "} << "" << QStringList {"3"} << ""
            << "previo"
            << "[Error en DESTINO][Linea (1) vacia ]";
        // A missing destination line is reported like a blank one. The first pair is written
        // before the second is examined, so the record ends up with the code.
        QTest::newRow("fewer destinations than variables")
            << "button"
            << "insert" << QStringList {"COD_JEDE", "NOM_JEDE"} << code << ""
            << QStringList {"3", "Gerente"} << "3"
            << ""
            << "[Error en DESTINO][Linea (2) vacia ]";
        // Blanks around the lookup field's name are ignored, and ValorLookUp takes that column's
        // value from the chosen row. With no lookup field, a completed write leaves it empty
        // instead.
        QTest::newRow("lookup field found")
            << "button"
            << "insert" << code << code << " NOM_JEDE " << QStringList {"3"} << "3"
            << "Gerente"
            << "";
        // The write has been done by the time the lookup field is found to be missing, so only
        // ValorLookUp keeps its old value. This is the one message in the table whose kind is
        // checked, as an error.
        QTest::newRow("lookup field missing")
            << "enter"
            << "insert" << code << code << "NOM_LARGO" << QStringList {"3"} << "3"
            << "previo"
            << " Error de parametrización de componente [QPFldCOD_JEDE] campo LookUpField "
               "[NOM_LARGO] no encontrado en query de consulta ";
    }

    void accept()
    {
        QFETCH(QString, how);
        QFETCH(QString, state);
        QFETCH(QStringList, variables);
        QFETCH(QStringList, destino);
        QFETCH(QString, lookUpField);
        QFETCH(QStringList, valores);
        QFETCH(QString, written);
        QFETCH(QString, valorLookUp);
        QFETCH(QString, message);
        fld->Variables.setLines(variables);
        fld->Destino.setLines(destino);
        fld->LookUpField = lookUpField;
        fld->ValorLookUp = QStringLiteral("previo");
        fld->Valores = {QStringLiteral("anterior")};
        // The request loses its target, but the dataset itself stays open on its row, so the check
        // for 99 below still works. init() connects it again.
        if (state == "none")
            fld->setDataSet(nullptr);
        else if (state == "insert")
            target->insert();
        else if (state == "edit")
            target->edit();

        const bool accepted = lookup([&] {
            search("edtBusqueda", QStringLiteral("3"));
            // Makes sure the search reached the right row before accepting. If it did not, this
            // leaves the callback and the dialog is cancelled, so the test fails at the accepted
            // check as well.
            QCOMPARE(currentName(), QStringLiteral("Gerente"));
            auto *grid = child<TOrvaneDBgrid>("DBGrid1");
            if (how == "button") {
                QTest::mouseClick(child<QPushButton>("BitBtnAceptar"), Qt::LeftButton);
            } else if (how == "enter") {
                QTest::keyClick(grid, Qt::Key_Return);
            } else {
                // The visual rectangle is in viewport coordinates, so the click has to go to the
                // viewport and not to the grid. The row comes from the dataset because the
                // server's order is not fixed.
                const QRect cell = grid->visualRect(grid->model()->index(cds()->currentRow(), 1));
                QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
            }
            QVERIFY(Captura->isHidden());
        });
        // True for each row, including those with a message: a faulty request line is reported but
        // does not keep the dialog open.
        QVERIFY(accepted);
        // The global flag tells the caller how the row was chosen. The button rows that follow the
        // double click row expect false, so it has to be reset by each lookup and not merely set.
        QCOMPARE(gBoDobleClic, how == "dblclick");
        QCOMPARE(fld->Valores.lines(), valores.isEmpty() ? QStringList {"anterior"} : valores);
        QCOMPARE(target->fieldByName(QStringLiteral("COD_JEDE"))->asString(), written);
        QCOMPARE(fld->ValorLookUp, valorLookUp);
        QCOMPARE(messages->texts, message.isEmpty() ? QStringList() : QStringList {message});
        if (message.startsWith(QLatin1String(" Error de")))
            QCOMPARE(messages->kinds.first(), ui::MessageKind::Error);
        // Accepting fills in fields but does not post: the record is left in the state the caller
        // put it in, and saving remains the caller's decision.
        if (state == "insert" || state == "edit")
            QCOMPARE(target->state(),
                     state == "insert" ? data::DataSetState::Insert : data::DataSetState::Edit);
        // The dialog keeps its own tidied copies of the lines, trimmed and in upper case.
        if (QTest::currentDataTag() == QLatin1String("case and blanks")) {
            QCOMPARE(Captura->variables().lines(), QStringList {"COD_JEDE"});
            QCOMPARE(Captura->destino().lines(), QStringList {"COD_JEDE"});
        }
        if (target->state() != data::DataSetState::Browse)
            target->cancel();
    }

    void doubleClickOnAnEmptyGridDoesNothing()
    {
        fld->SQL = designationQuery(9);
        bool stillOpen = false;
        // A row is needed for a double click to accept. The visibility is noted before lookup()
        // cancels the dialog, which would otherwise look the same as a dialog closed by the click.
        const bool accepted = lookup([&] {
            auto *grid = child<TOrvaneDBgrid>("DBGrid1");
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, QPoint(40, 10));
            stillOpen = Captura->isVisible();
        });
        QVERIFY(stillOpen);
        QVERIFY(!accepted);
        QVERIFY(!gBoDobleClic);
    }

    // The destination's tag reads 1005 while it is written, and 5 afterwards, also when the
    // write fails (letters into a number); a failed write still closes the dialog on Aceptar.
    void destinationTagDuringTheWrite_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<bool>("byDoubleClick");
        QTest::addColumn<bool>("fails");
        // The failing rows send NOM_JEDE, here "Gerente", into the numeric COD_JEDE. The button
        // closes the dialog all the same, while the double click leaves it open.
        QTest::newRow("write succeeds") << "COD_JEDE" << false << false;
        QTest::newRow("write fails, Aceptar still closes") << "NOM_JEDE" << false << true;
        QTest::newRow("write fails, double click stays open") << "NOM_JEDE" << true << true;
    }

    void destinationTagDuringTheWrite()
    {
        QFETCH(QString, variable);
        QFETCH(bool, byDoubleClick);
        QFETCH(bool, fails);
        fld->Variables = {variable};
        data::Field *dest = target->fieldByName(QStringLiteral("COD_JEDE"));
        // While writing, 1000 is added to whatever tag the field has, so 5 reads as 1005. A
        // starting tag other than 0 shows that the old value is put back and not just cleared.
        dest->setTag(5);
        QList<int> seen;
        // Notes the tag at the moment of the change, the only time the raised value can be seen. A
        // refused write changes nothing, so the list then stays empty.
        dest->onChange = [&](data::Field &f) { seen << f.tag(); };
        target->insert();
        bool stillOpen = false;
        const bool accepted = lookup([&] {
            search("edtBusqueda", QStringLiteral("3"));
            if (byDoubleClick) {
                auto *grid = child<TOrvaneDBgrid>("DBGrid1");
                QTest::mouseDClick(
                    grid->viewport(), Qt::LeftButton, {},
                    grid->visualRect(grid->model()->index(cds()->currentRow(), 1)).center());
            } else {
                QTest::mouseClick(child<QPushButton>("BitBtnAceptar"), Qt::LeftButton);
            }
            stillOpen = Captura->isVisible();
        });
        // A double click whose write failed leaves the dialog to the user, who then cancels.
        QCOMPARE(stillOpen, byDoubleClick);
        QCOMPARE(accepted, !byDoubleClick);
        // False for the double click too: the flag must not stay set when its write failed and the
        // user then cancelled.
        QVERIFY(!gBoDobleClic);
        QCOMPARE(dest->tag(), 5);
        QCOMPARE(seen, fails ? QList<int>() : QList<int> {1005});
        // A failed write gives exactly one message, and it names the value that was refused.
        QCOMPARE(messages->texts.size(), fails ? 1 : 0);
        if (fails)
            QVERIFY2(messages->texts.first().contains(QStringLiteral("Gerente")),
                     qPrintable(messages->texts.first()));
        target->cancel();
    }

    void incrementalSearch_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>(
            "script"); // steps: "s:<keys>" search box, "v:<text>" value box,
                       // "b" value button, "c:<n>" choose column, "x" empty box
        QTest::addColumn<QString>("searchText");
        QTest::addColumn<QString>("valueText");
        QTest::addColumn<QString>("row"); // NOM_JEDE of the current row

        // Both names begin with "ab" and the server may send either first, so the expected row is
        // worked out when the test runs.
        QTest::newRow("ab finds the first of ABC and abd") << 1 << "s:ab"
                                                           << "ab"
                                                           << ""
                                                           << "first of ABC|abd";
        QTest::newRow("abd finds abd") << 1 << "s:abd"
                                       << "abd"
                                       << ""
                                       << "abd";
        // Typing in the search box empties the value box, so "zz" disappears at the 1. The letter
        // is then refused by the number column: the box keeps "1" and the row stays on code 1,
        // "ABC".
        QTest::newRow("digit then letter in a number column") << 0 << "v:zz|s:1|s:a"
                                                              << "1"
                                                              << ""
                                                              << "ABC";
        // Numbers are compared whole, not by their beginning. The 1 goes to code 1 and the 2 makes
        // it 12, "Auxiliar"; codes 10 and 14 are not stops on the way.
        QTest::newRow("a number column finds the whole number") << 0 << "s:12"
                                                                << "12"
                                                                << ""
                                                                << "Auxiliar";
        QTest::newRow("emptied box moves nothing") << 1 << "s:ger|x"
                                                   << ""
                                                   << ""
                                                   << "Gerente";
        QTest::newRow("column change empties both boxes") << 1 << "s:ana|v:Au|c:0"
                                                          << ""
                                                          << ""
                                                          << "Analista";
        // The button copies the value into the search box and searches with it, so both boxes show
        // the same text afterwards.
        QTest::newRow("value search") << 1 << "v:auxiliar|b"
                                      << "auxiliar"
                                      << "auxiliar"
                                      << "Auxiliar";
        // An empty value is copied as well, which empties the search box but moves nothing.
        QTest::newRow("value search with an empty value") << 1 << "s:ger|b"
                                                          << ""
                                                          << ""
                                                          << "Gerente";
        // "diez" cannot be a code, so the value box is emptied while the search box keeps "10" and
        // the row stays on "Analista". No message appears.
        QTest::newRow("value search refused in a number column") << 0 << "s:10|v:diez|b"
                                                                 << "10"
                                                                 << ""
                                                                 << "Analista";
        QTest::newRow("accents and case do not count") << 1 << "s:JEFE DE NOMI"
                                                       << "JEFE DE NOMI"
                                                       << ""
                                                       << "Jefe de Nómina";
        // The text keeps the letter that matched nothing, unlike a letter refused by a number
        // column. The row remains the last one found.
        QTest::newRow("no match keeps the row") << 1 << "s:an|s:q"
                                                << "anq"
                                                << ""
                                                << "Analista";
    }

    void incrementalSearch()
    {
        QFETCH(int, column);
        QFETCH(QString, script);
        QFETCH(QString, searchText);
        QFETCH(QString, valueText);
        QFETCH(QString, row);
        QString gotSearch, gotValue, gotRow;
        lookup([&] {
            chooseColumn(column);
            // Each step is a letter, a colon and an argument: "s:ab" gives s and "ab". For a step
            // without an argument, such as "b", the part from position 2 is simply empty.
            for (const QString &step : script.split(QLatin1Char('|'))) {
                const QString arg = step.mid(2);
                switch (step.at(0).toLatin1()) {
                case 's':
                    search("edtBusqueda", arg);
                    break;
                case 'v':
                    search("edtValor", arg);
                    break;
                case 'b':
                    QTest::mouseClick(child<QToolButton>("SpeedButton1"), Qt::LeftButton);
                    break;
                case 'c':
                    chooseColumn(arg.toInt());
                    break;
                case 'x': {
                    auto *box = child<QLineEdit>("edtBusqueda");
                    box->setFocus();
                    // Selecting the whole text first empties the box in a single change. Deleting
                    // letter by letter would start a search for each shorter text and could move
                    // the row.
                    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
                    QTest::keyClick(box, Qt::Key_Backspace);
                    break;
                }
                }
            }
            gotSearch = child<QLineEdit>("edtBusqueda")->text();
            gotValue = child<QLineEdit>("edtValor")->text();
            gotRow = currentName();
            // The grid's highlighted row and the dataset's current row must agree, since accepting
            // takes its values from the dataset.
            QCOMPARE(child<TOrvaneDBgrid>("DBGrid1")->currentIndex().row(), cds()->currentRow());
            // Rows come in the order the server gives: "first of" names the candidates.
            if (row.startsWith(QLatin1String("first of "))) {
                // The prefix is nine characters long, so "first of ABC|abd" leaves the two names.
                // The loop walks the rows in the server's order and replaces the expected row by
                // the first candidate it meets.
                const QStringList candidates = row.mid(9).split(QLatin1Char('|'));
                for (int r = 0; r < cds()->recordCount(); ++r) {
                    const QString name = cds()->rowText(r, 1);
                    if (candidates.contains(name)) {
                        row = name;
                        break;
                    }
                }
            }
        });
        QCOMPARE(gotSearch, searchText);
        QCOMPARE(gotValue, valueText);
        QCOMPARE(gotRow, row);
        QVERIFY(messages->texts.isEmpty());
    }

    void keyboardAlone()
    {
        target->insert();
        QString expected;
        const bool accepted = lookup([&] {
            // From the column chooser, Tab goes to the incremental box, then the value box.
            auto *cmb = child<TQsCmbCodigo>("CmbCampos");
            cmb->setFocus();
            QTest::keyClick(cmb, Qt::Key_Down); // Nombre
            // The key goes to whichever control has the focus, not to a named one. A wrong tab
            // order then shows up in the comparison instead of being covered up by the test.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(),
                     static_cast<QWidget *>(child<QLineEdit>("edtBusqueda")));
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("an"));
            QCOMPARE(currentName(), QStringLiteral("Analista"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(),
                     static_cast<QWidget *>(child<QLineEdit>("edtValor")));
            auto *grid = child<TOrvaneDBgrid>("DBGrid1");
            grid->setFocus();
            const int analista = cds()->currentRow();
            // "Analista" may be the first row, where Up has nowhere to go, so the direction
            // depends on its position: from row 3 it expects row 2, from row 0 it expects row 1.
            QTest::keyClick(grid, analista == 0 ? Qt::Key_Down : Qt::Key_Up);
            QCOMPARE(cds()->currentRow(), analista == 0 ? 1 : analista - 1);
            QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
            QCOMPARE(cds()->currentRow(), cds()->recordCount() - 1);
            QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
            QCOMPARE(cds()->currentRow(), 0);
            QTest::keyClick(grid, Qt::Key_Down);
            QCOMPARE(cds()->currentRow(), 1);
            // Row 1 holds a different code depending on the server's order, so the value is taken
            // from the dataset just before the keypad's Enter accepts it.
            expected = cds()->fieldByName(QStringLiteral("COD_JEDE"))->asString();
            QTest::keyClick(grid, Qt::Key_Enter);
        });
        QVERIFY(accepted);
        QCOMPARE(fld->Valores.lines(), QStringList {expected});
        QCOMPARE(target->fieldByName(QStringLiteral("COD_JEDE"))->asString(), expected);
        target->cancel();
    }

    // The value search without the mouse: Enter in the value box, or the search button reached
    // with Tab and pressed with Space or Enter. It searches and leaves the dialog open; Enter in
    // the grid then accepts the row found.
    void valueSearchByKeyboard_data()
    {
        // The chooser is left on its first column, COD_JEDE, so the values typed are codes: 14
        // finds "Jefe de Nómina".
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("tabToButton");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("row"); // the row found, "" the first row (nothing moved)
        QTest::addColumn<QString>("valueAfter");
        const int none = int(Qt::NoModifier);
        QTest::newRow("Enter in the value box")
            << "14" << false << int(Qt::Key_Return) << none << "Jefe de Nómina"
            << "14";
        QTest::newRow("keypad Enter in the value box")
            << "12" << false << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "Auxiliar"
            << "12";
        QTest::newRow("Space on the button")
            << "10" << true << int(Qt::Key_Space) << none << "Analista"
            << "10";
        QTest::newRow("Enter on the button")
            << "14" << true << int(Qt::Key_Return) << none << "Jefe de Nómina"
            << "14";
        // A refused value empties the box, moves nothing and shows no message, and Enter still
        // must not close the dialog.
        QTest::newRow("a value the column cannot take")
            << "x" << false << int(Qt::Key_Return) << none << ""
            << "";
    }

    void valueSearchByKeyboard()
    {
        QFETCH(QString, value);
        QFETCH(bool, tabToButton);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, row);
        QFETCH(QString, valueAfter);
        target->edit();
        QString found, first, left, expected;
        bool stillOpen = false;
        const bool accepted = lookup([&] {
            first = cds()->rowText(0, 1);
            search("edtValor", value);
            if (tabToButton) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QCOMPARE(QApplication::focusWidget(),
                         static_cast<QWidget *>(child<QToolButton>("SpeedButton1")));
            }
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                            Qt::KeyboardModifiers(modifiers));
            // If the key accepted the row, the dialog and its dataset are already closed and the
            // reads below would be meaningless. The test then fails on stillOpen alone.
            stillOpen = Captura->isVisible();
            if (!stillOpen)
                return;
            // Read before the Enter in the grid, which closes the dialog and the dataset with it.
            found = currentName();
            left = child<QLineEdit>("edtValor")->text();
            expected = cds()->fieldByName(QStringLiteral("COD_JEDE"))->asString();
            auto *grid = child<TOrvaneDBgrid>("DBGrid1");
            grid->setFocus();
            QTest::keyClick(grid, Qt::Key_Return);
        });
        QVERIFY(stillOpen);
        QCOMPARE(found, row.isEmpty() ? first : row);
        QCOMPARE(left, valueAfter);
        QVERIFY(accepted);
        QCOMPARE(target->fieldByName(QStringLiteral("COD_JEDE"))->asString(), expected);
        QVERIFY2(messages->texts.isEmpty(), qPrintable(messages->texts.join('\n')));
        target->cancel();
    }

    // Aceptar looks like the default button only where Enter accepts: not while the value box,
    // where Enter searches, has the focus.
    void defaultLookFollowsWhatEnterDoes()
    {
        target->edit();
        QStringList defaults; // where the focus was, and the dialog's default buttons there
        bool openAfterEnter = false;
        QString expected;
        const bool accepted = lookup([&] {
            auto *aceptar = child<QPushButton>("BitBtnAceptar");
            // Lists each button that is default at this moment, not just the first, so two
            // defaults at once would be noticed. Nothing after the colon means there is none.
            auto note = [&] {
                QStringList on;
                for (QPushButton *b : Captura->findChildren<QPushButton *>())
                    if (b->isDefault())
                        on << b->objectName();
                const QWidget *focus = QApplication::focusWidget();
                defaults << (focus ? focus->objectName() : QString()) + ": " + on.join(',');
            };
            auto key = [](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
                QTest::keyClick(QApplication::focusWidget(), k, m);
            };
            child<QLineEdit>("edtBusqueda")->setFocus();
            note();
            key(Qt::Key_Tab);
            note();
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("14"));
            // Enter in the value box searches for 14 and must leave the dialog open. The note
            // after it shows that searching does not bring the default look back while the box
            // keeps the focus.
            key(Qt::Key_Return);
            openAfterEnter = Captura->isVisible();
            note();
            key(Qt::Key_Tab);
            note();
            // Shift+Tab arrives in Qt as its own key, Backtab, together with the Shift modifier.
            // Going back to the value box has to take the default look away again.
            key(Qt::Key_Backtab, Qt::ShiftModifier);
            note();
            child<TOrvaneDBgrid>("DBGrid1")->setFocus();
            note();
            expected = cds()->fieldByName(QStringLiteral("COD_JEDE"))->asString();
            QVERIFY(aceptar->isDefault());
            key(Qt::Key_Return);
        });
        QVERIFY(openAfterEnter);
        // One entry for each note() call, in order, so a step added to the callback needs its
        // entry here at the same position.
        QCOMPARE(defaults,
                 (QStringList {"edtBusqueda: BitBtnAceptar",
                               "edtValor: ", "edtValor: ", "SpeedButton1: BitBtnAceptar",
                               "edtValor: ", "DBGrid1: BitBtnAceptar"}));
        QVERIFY(accepted);
        // Shows that the search moved the row before the grid's Enter accepted it.
        QCOMPARE(expected, QStringLiteral("14"));
        QCOMPARE(target->fieldByName(QStringLiteral("COD_JEDE"))->asString(), expected);
        target->cancel();
    }

    // Criteria with a quote or SQL keywords reach the server as quoted text and change nothing
    // else of the statement.
    void queryByExampleIsQuoted_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("appended");
        // Each quote in the typed text is doubled and the percent sign is added inside the
        // literal: O'Brien becomes 'O''Brien%'. The text therefore remains one value, matched as a
        // beginning.
        QTest::newRow("quote") << "O'Brien"
                               << " AND (FOLD_TEXT(NOM_JEDE) LIKE FOLD_TEXT('O''Brien%'))";
        QTest::newRow("always-true tail")
            << "x' OR '1'='1"
            << " AND (FOLD_TEXT(NOM_JEDE) LIKE FOLD_TEXT('x'' OR ''1''=''1%'))";
        // The three quotes in a row are the opening one and the doubled typed one. The semicolon
        // and the dashes stay inside the literal and are compared like ordinary letters.
        QTest::newRow("second statement")
            << "'; DELETE FROM NM_JEDES; --"
            << " AND (FOLD_TEXT(NOM_JEDE) LIKE FOLD_TEXT('''; DELETE FROM NM_JEDES; --%'))";
    }

    void queryByExampleIsQuoted()
    {
        QFETCH(QString, typed);
        QFETCH(QString, appended);
        fld->setTag(1);
        int rows = -1;
        lookup([&] { rows = cds()->recordCount(); },
               typeCriterion(QStringLiteral("NOM_JEDE"), typed));
        QVERIFY2(messages->texts.isEmpty(), qPrintable(messages->texts.join('\n')));
        // No designation begins with these texts, so zero rows is right. An OR taking effect would
        // have returned some, and -1 would mean the dialog never showed.
        QCOMPARE(rows, 0);
        const auto sent = fx->server().statements("DtsPTemporal");
        // The last statement is the one that filled the grid. It must be the request's text
        // unchanged, followed by the one added condition.
        QCOMPARE(QString::fromStdString(sent.back()), fld->SQL.text() + appended);
        // Counts directly on the server, across companies and types, to show that the eight rows
        // from initTestCase() are still there.
        QCOMPARE(QString::fromStdString(fx->server().scalar("SELECT COUNT(*) FROM NM_JEDES")),
                 QStringLiteral("8"));
    }
};

// The test class is declared in this source file with Q_OBJECT, so its moc output has to be
// included after the declaration, or its meta-object would be undefined at link time.
ZUV_TEST_MAIN(QApplication, TstCaptura)
#include "tst_captura.moc"

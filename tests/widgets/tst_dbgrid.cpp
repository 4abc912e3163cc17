/*
 * Checks the grid against a live dataset: row colours, cursor movement both ways, titles, double
 * clicks and calculated fields evaluated during painting. init() opens a four-row dataset behind a
 * data source and shows the grid; cleanup() frees them in reverse. The tests of calculated fields
 * build their own dataset, source and grid, because they need handlers in place before the first
 * paint. Painting is observed from outside, through grabbed pixels, a recording style or a log
 * written by the dataset's handlers, so the tests depend on when a paint happens and force one
 * where needed.
 */
#include "FakeServer.h"
#include "MessageCapture.h"

#include <suite/components/TOrvaneDBgrid.h>

#include <data/ClientDataSet.h>
#include <data/DataSource.h>
#include <rtl/Exceptions.h>
#include <ui/MessageBox.h>

#include <QHeaderView>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QStyleOptionHeader>
#include <QTest>

#include <stdexcept>

class TstDBGrid : public QObject
{
    Q_OBJECT
private:
    FakeServer server;
    data::ClientDataSet *ds = nullptr;
    data::DataSource *source = nullptr;
    TOrvaneDBgrid *grid = nullptr;

    // Paints the viewport into an image and samples one pixel of column 1, halfway down the row.
    // The cell must be visible, as visualRect() gives its place in the viewport.
    QColor pixelOfRow(int row)
    {
        const QRect cell = grid->visualRect(grid->model()->index(row, 1));
        const QImage image = grid->viewport()->grab().toImage();
        // Left margin of the name column: before the text, inside the cell.
        return image.pixelColor(cell.left() + 1, cell.center().y());
    }

private slots:
    void init()
    {
        // Codes run one ahead of the zero-based rows: row 0 holds code 1 and row 3 holds code 4.
        server.packet = FakeServer::designations({{1, QStringLiteral("Gerente")},
                                                  {2, QStringLiteral("Analista")},
                                                  {3, QStringLiteral("Auxiliar")},
                                                  {4, QStringLiteral("Director")}});
        ds = new data::ClientDataSet;
        ds->setRemoteServer(&server);
        ds->setProviderName(QStringLiteral("DtsPTemporal"));
        // The fake server ignores the table and columns named here, but doubleClick() extends this
        // text with a condition that it does recognise.
        ds->setCommandText(QStringLiteral("SELECT COD_JEDE, NOM_JEDE FROM NM_JEDES"));
        source = new data::DataSource;
        source->setDataSet(ds);
        grid = new TOrvaneDBgrid;
        // Three different colours, so a single pixel tells which rule painted the row.
        grid->setColorFilaA(QColor(255, 255, 255));
        grid->setColorFilaB(QColor(255, 255, 192));
        grid->setColorFoco(QColor(0, 0, 255));
        grid->setDataSource(source);
        grid->resize(400, 200);
        ds->open();
        grid->show();
        QVERIFY(QTest::qWaitForWindowExposed(grid));
    }

    void cleanup()
    {
        // Freed from the user to the used: grid, source, dataset.
        delete grid;
        delete source;
        delete ds;
    }

    // Both `current` and `row` count from 0, so row 1 is the first in colour B. The last case
    // samples row 0 after the cursor has gone to row 2, to see that the focus colour does not stay
    // behind.
    void rowColours_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("row");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("first row is the current one") << 0 << 0 << QColor(0, 0, 255);
        QTest::newRow("odd row in colour B") << 0 << 1 << QColor(255, 255, 192);
        QTest::newRow("even row in colour A") << 0 << 2 << QColor(255, 255, 255);
        QTest::newRow("current row moved") << 2 << 2 << QColor(0, 0, 255);
        QTest::newRow("row left by the cursor back to A") << 2 << 0 << QColor(255, 255, 255);
    }

    void rowColours()
    {
        QFETCH(int, current);
        QFETCH(int, row);
        QFETCH(QColor, expected);
        ds->setCurrentRow(current);
        // The repaint may come later through the event loop, so the pixel is sampled until it
        // matches or the time runs out.
        QTRY_COMPARE(pixelOfRow(row), expected);
    }

    void cursorFollowsKeysAndMouse()
    {
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Down);
        QCOMPARE(ds->currentRow(), 1);
        // With Ctrl, End and Home go to the last and first records, rows 3 and 0.
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(ds->currentRow(), 3);
        QTest::keyClick(grid, Qt::Key_Up);
        QCOMPARE(ds->currentRow(), 2);
        QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(ds->currentRow(), 0);
        const QRect cell = grid->visualRect(grid->model()->index(2, 0));
        // The click goes to the viewport because the rectangle from visualRect() is in its
        // coordinates.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(ds->currentRow(), 2);
        QCOMPARE(ds->fieldByName(QStringLiteral("NOM_JEDE"))->asString(),
                 QStringLiteral("Auxiliar"));
    }

    void gridFollowsDataSet()
    {
        // The opposite direction: the dataset moves and the grid's current row has to follow.
        ds->last();
        QCOMPARE(grid->currentIndex().row(), 3);
        ds->prior();
        QCOMPARE(grid->currentIndex().row(), 2);
        // A partial match without regard to case: "ana" finds Analista, in row 1.
        ds->locate(QStringLiteral("NOM_JEDE"), QStringLiteral("ana"),
                   data::loPartialKey | data::loCaseInsensitive);
        QCOMPARE(grid->currentIndex().row(), 1);
        // The row header marks the current record with the triangle U+25BA.
        QCOMPARE(grid->model()->headerData(1, Qt::Vertical).toString(), QString(QChar(0x25BA)));
    }

    void titlesFromDisplayLabels()
    {
        auto title = [this](int c) {
            return grid->model()->headerData(c, Qt::Horizontal).toString();
        };
        // Without a display label the title is the field's name.
        QCOMPARE(title(0), QStringLiteral("COD_JEDE"));
        ds->field(1)->setDisplayLabel(QStringLiteral("Nombre de la designación"));
        const int before = grid->columnWidth(1);
        // Changing the width and putting it back makes the grid lay out its columns again while
        // ending at the same size, so the growth of column 1 comes from its new title.
        grid->setWidth(grid->Width() + 1);
        grid->setWidth(grid->Width() - 1);
        QCOMPARE(title(1), QStringLiteral("Nombre de la designación"));
        QVERIFY2(grid->columnWidth(1)
                     >= grid->horizontalHeader()->fontMetrics().horizontalAdvance(title(1)),
                 "the re-laid column fits its new title");
        QVERIFY(grid->columnWidth(1) >= before);

        // The second column is given as not visible, so the model is left with one column; the
        // first keeps its explicit width of 120.
        grid->setColumns(
            {ui::GridColumn {QStringLiteral("nom_jede"), QStringLiteral("Nombre"), 120},
             ui::GridColumn {QStringLiteral("COD_JEDE"), {}, -1, false}});
        QCOMPARE(grid->model()->columnCount(), 1);
        QCOMPARE(title(0), QStringLiteral("Nombre"));
        QCOMPARE(grid->columnWidth(0), 120);
    }

    // A title too long for its column is drawn cut in the middle with an ellipsis, inside the
    // section; the tooltip has it whole. Checked on what the style is asked to draw.
    void longTitlesAreElided()
    {
        // Notes the text of each header label on its way to the real style, which still draws it.
        // What is noted is the text after any shortening.
        struct Recording : QProxyStyle
        {
            // Each paint overwrites the entry of its section, so the map holds the text drawn
            // last.
            QMap<int, QString> drawn; // section -> text
            void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const override
            {
                // The drawing method is const, hence the cast to write into the map.
                if (element == CE_HeaderLabel)
                    if (auto *h = qstyleoption_cast<const QStyleOptionHeader *>(option))
                        const_cast<Recording *>(this)->drawn[h->section] = h->text;
                QProxyStyle::drawControl(element, option, painter, widget);
            }
        };
        const QString title = QStringLiteral("Nombre Nivel 7 de la estructura");
        grid->setColumns({ui::GridColumn {QStringLiteral("COD_JEDE"), QStringLiteral("Cód"), 64},
                          ui::GridColumn {QStringLiteral("NOM_JEDE"), title, 64}});
        auto *style = new Recording;
        QHeaderView *header = grid->horizontalHeader();
        // A widget does not take ownership of a style set on it, so the test takes it off the
        // header before deleting it.
        header->setStyle(style);
        // Grabbing paints the header at once, which fills the map before it is read.
        header->grab();
        QCOMPARE(style->drawn.value(0), QStringLiteral("Cód"));
        const QString cut = style->drawn.value(1);
        // Beginning with "No" from Nombre and ending with "ra" from estructura, with U+2026
        // between them, shows that the cut is in the middle.
        QVERIFY2(cut.contains(QChar(0x2026)) && cut.startsWith(QStringLiteral("No"))
                     && cut.endsWith(QStringLiteral("ra")),
                 qPrintable(cut));
        QVERIFY(header->fontMetrics().horizontalAdvance(cut) <= header->sectionSize(1));
        QCOMPARE(grid->model()->headerData(1, Qt::Horizontal, Qt::ToolTipRole).toString(), title);
        // Widened by the user, the column shows it whole.
        header->resizeSection(1, header->fontMetrics().horizontalAdvance(title) + 40);
        header->grab();
        QCOMPARE(style->drawn.value(1), title);
        header->setStyle(nullptr);
        delete style;
    }

    void doubleClick_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::newRow("empty grid") << true;
        QTest::newRow("filled grid") << false;
    }

    void doubleClick()
    {
        QFETCH(bool, empty);
        if (empty) {
            ds->close();
            // The condition 1=0 makes the fake server answer with the fields but no rows, so the
            // grid keeps its columns and is empty.
            ds->setCommandText(ds->commandText() + QStringLiteral(" WHERE 1=0"));
            ds->open();
        }
        int clicks = 0;
        grid->onDblClick = [&] { ++clicks; };
        // The same spot is used in both cases: with no rows there is no cell under it, yet the
        // handler must still run, and only once.
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, QPoint(30, 8));
        QCOMPARE(clicks, 1);
        QCOMPARE(grid->model()->rowCount(), empty ? 0 : 4);
    }

    // A calculated field whose handler fails while rows are painted: the failure never leaves
    // the paint, it is shown once afterwards (nothing for a silent abort) and the grid goes on.
    // A paint announces the rows it is about to calculate and ends the announcement with it;
    // one that shows no calculated column calculates nothing, and announces nothing.
    void paintAnnouncesTheRowsItCalculates()
    {
        // Declared before the source and the grid, so that it is destroyed after them.
        data::ClientDataSet calc;
        calc.setRemoteServer(&server);
        calc.setProviderName(QStringLiteral("DtsPTemporal"));
        calc.addField(QStringLiteral("COD_JEDE"), data::FieldType::Integer);
        calc.addField(QStringLiteral("NOM_JEDE"), data::FieldType::String, 60);
        data::Field *length = calc.addField(QStringLiteral("DtfLargo"), data::FieldType::Integer, 0,
                                            data::FieldKind::Calculated);
        QStringList log;
        // Logs the code of the record, while onRowsAhead logs row numbers: "ahead:1,2,3" therefore
        // pairs with calc:2, calc:3 and calc:4.
        calc.onCalcFields = [&](data::ClientDataSet &d) {
            log << QStringLiteral("calc:%1").arg(
                d.fieldByName(QStringLiteral("COD_JEDE"))->asInteger());
            length->setAsInteger(int(d.fieldByName(QStringLiteral("NOM_JEDE"))->asString().size()));
        };
        calc.onRowsAhead = [&](data::ClientDataSet &, const QList<int> &rows) {
            QStringList r;
            for (int row : rows)
                r << QString::number(row);
            log << QStringLiteral("ahead:") + r.join(QLatin1Char(','));
        };
        calc.onRowsAheadDone = [&](data::ClientDataSet &) { log << QStringLiteral("done"); };
        calc.open();
        data::DataSource calcSource;
        calcSource.setDataSet(&calc);
        TOrvaneDBgrid shown;
        shown.setDataSource(&calcSource);
        shown.resize(400, 200);
        shown.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown));
        // Showing the grid may already have painted it; the log has one announcement all the same,
        // since rows once calculated are not calculated again.
        shown.grab();
        // The current record was calculated when it was read; the other three as painted.
        QCOMPARE(log,
                 (QStringList {"calc:1", "ahead:1,2,3", "calc:2", "calc:3", "calc:4", "done"}));

        log.clear();
        const int column = shown.dataModel()->columnOfField(QStringLiteral("DtfLargo"));
        QVERIFY(column >= 0);
        // With its only calculated column hidden, the grid has no reason to ask for the other
        // rows. recalculate() works out the current record by itself, which leaves calc:1 alone in
        // the log.
        shown.setColumnHidden(column, true);
        calc.recalculate();
        shown.grab();
        QCOMPARE(log, QStringList {"calc:1"});
    }

    // `raise` selects what the handler throws and `shown` is the message expected; an empty text
    // means that no message may appear.
    void failingCalculationWhilePainting_data()
    {
        QTest::addColumn<int>("raise");
        QTest::addColumn<QString>("shown");
        QTest::newRow("platform error") << 1 << QStringLiteral("Campo 'NOM_JEDE' no encontrado");
        QTest::newRow("standard exception") << 2 << QStringLiteral("fallo del cálculo");
        QTest::newRow("silent abort") << 3 << QString();
        // An int carries no text of its own, so a general message is expected.
        QTest::newRow("anything else") << 4 << QStringLiteral("Error inesperado");
    }

    void failingCalculationWhilePainting()
    {
        QFETCH(int, raise);
        QFETCH(QString, shown);
        // Declared first so that it is still answering messages while the grid, source and dataset
        // below are destroyed.
        const MessageCapture messages;
        data::ClientDataSet calc;
        calc.setRemoteServer(&server);
        calc.setProviderName(QStringLiteral("DtsPTemporal"));
        calc.addField(QStringLiteral("COD_JEDE"), data::FieldType::Integer);
        calc.addField(QStringLiteral("NOM_JEDE"), data::FieldType::String, 60);
        data::Field *length = calc.addField(QStringLiteral("DtfLargo"), data::FieldType::Integer, 0,
                                            data::FieldKind::Calculated);
        // Stays false during open(), which calculates the current record and would otherwise fail
        // before there is a grid.
        bool armed = false;
        calc.onCalcFields = [&](data::ClientDataSet &d) {
            if (armed) {
                // Each case throws, so none falls through to the next.
                switch (raise) {
                case 1:
                    throw rtl::DatabaseError(QStringLiteral("Campo 'NOM_JEDE' no encontrado"));
                case 2:
                    throw std::runtime_error("fallo del cálculo");
                case 3:
                    throw rtl::Abort();
                default:
                    throw 42;
                }
            }
            length->setAsInteger(int(d.fieldByName(QStringLiteral("NOM_JEDE"))->asString().size()));
        };
        calc.open();
        data::DataSource calcSource;
        calcSource.setDataSet(&calc);
        armed = true; // the rows the grid has not read yet fail when it paints them
        TOrvaneDBgrid failing;
        failing.setDataSource(&calcSource);
        failing.resize(400, 200);
        failing.show();
        QVERIFY(QTest::qWaitForWindowExposed(&failing));
        // repaint() paints immediately, and an exception escaping from it would end the test here.
        // The wait after it lets the event loop deliver the message, which is shown only once the
        // paint is over.
        failing.viewport()->repaint();
        QTest::qWait(50);
        // Three rows were still to be calculated, yet the list must hold one message at most.
        QCOMPARE(messages.texts, shown.isEmpty() ? QStringList() : QStringList {shown});

        // Disarmed before moving to row 3, whose calculation would throw again. The grid following
        // the dataset there shows that it still works after the failure.
        armed = false;
        calc.last();
        QCOMPARE(failing.currentIndex().row(), 3);
    }
};

QTEST_MAIN(TstDBGrid)
#include "tst_dbgrid.moc"

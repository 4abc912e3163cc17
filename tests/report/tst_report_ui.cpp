// The preview and the designer as a user drives them: only the pages in view are drawn, the
// navigator and search move through the pages, prepared reports are saved and loaded, the page
// setup and the edit button prepare anew from the changed template, and the designer edits the
// template of the same report in place.
#include "MemoryBinding.h"
#include "PdfReader.h"
#include "TestTemplates.h"

#include <report/DesignerCanvas.h>
#include <report/DesignerWindow.h>
#include <report/PreviewPagesView.h>
#include <report/PreviewWindow.h>
#include <report/Report.h>
#include <report/TemplateFile.h>
#include <ui/MessageBox.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace report;

namespace {

// Sets the arithmetic for the page numbers below. Letter paper has 279.4 - 20 = 259.4 mm between
// its margins; without the 10 mm header 249.4 remain, so four bands of 50 mm fit and a fifth just
// does not. Record n is on page index (n - 1) / 4.
ReportTemplate listTemplate()
{
    return reporttest::letterTemplate(
        QStringLiteral("Lista"),
        {reporttest::band(BandType::PageHeader, 10,
                          {ReportObject::memo(QStringLiteral("Title"), QRectF(0, 0, 100, 5),
                                              QStringLiteral("Página [PAGE#]"))}),
         reporttest::band(BandType::MasterData, 50,
                          {ReportObject::memo(QStringLiteral("Value"), QRectF(0, 0, 100, 5),
                                              QStringLiteral("[Filas.\"V\"]"))})});
}

// A prepared report with n numbered records. The report keeps the address of rows, so rows is
// declared first and destroyed last, and a Setup must stay where it was built. Tests may change
// rows and prepare again to see other data.
struct Setup
{
    MemoryBinding rows {QStringLiteral("Filas")};
    Report report;
    explicit Setup(int n = 100)
    {
        rows.rows = reporttest::numberedRows(QStringLiteral("Registro %1"), n);
        report.setReportTemplate(listTemplate());
        report.addBinding(&rows);
        report.prepareReport(true);
    }
};

// Finds an action by its object name, as the toolbar's buttons belong to actions and have no such
// name themselves. The result is null if the window has no action of that name.
QAction *action(QWidget *window, const char *name)
{
    return window->findChild<QAction *>(QLatin1String(name));
}

} // namespace

class TestReportUi : public QObject
{
    Q_OBJECT
private slots:
    void previewDrawsOnlyTheVisiblePages();
    void navigatorAndZoom();
    void pageKeysWhereverTheFocusIs_data();
    void pageKeysWhereverTheFocusIs();
    void escapeClosesAndTabReachesTheButtons();
    void findMovesToTheMatch();
    void saveAndLoadPreparedReport();
    void pageSetupPreparesAnew();
    void editOpensTheDesignerOnTheSameReport();
    void showReportWithoutSinkOpensThePreview();
    void printsThePagesAsked();
    void quickExportWritesAPdf();
    void designerAddsWithTheDefaults();
    void designerMovesAndResizesWithTheMouse();
    void designerEditsTextAndFont();
    void designerSavesAndLoadsTemplates();
    void closingWithTheFocusInABox_data();
    void closingWithTheFocusInABox();
};

// Counts the pages drawn in the last paint at three places: the start, the middle and a zoom where
// many pages fit. A view that drew the whole report would still look right, so only this count
// shows the difference.
void TestReportUi::previewDrawsOnlyTheVisiblePages()
{
    Setup s; // 100 records, 4 to a page under the header: 25 pages
    QCOMPARE(s.report.preparedReport().pageCount(), 25);
    PreviewWindow w(&s.report);
    // A fixed window size keeps the number of pages in view predictable; the limit of two below
    // depends on it.
    w.resize(900, 700);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    PreviewPagesView *view = w.pagesView();
    // repaint() paints before it returns, so the count read next belongs to this paint. update()
    // would only queue one.
    view->viewport()->repaint();
    QVERIFY(view->pagesDrawnLastPaint() >= 1);
    QVERIFY(view->pagesDrawnLastPaint() <= 2);
    view->goToPage(12);
    view->viewport()->repaint();
    QCOMPARE(view->currentPage(), 12);
    QVERIFY(view->pagesDrawnLastPaint() <= 2);
    view->setZoom(0.1); // small enough to see many pages: all of those, no more
    view->viewport()->repaint();
    QVERIFY(view->pagesDrawnLastPaint() > 2);
    // Drawing all 25 pages is right only if the last one, index 24, ends above the bottom of the
    // viewport; otherwise some page must have been left out.
    QVERIFY(view->pagesDrawnLastPaint() < 25
            || view->viewport()->height() > view->pageRect(24).bottom());
}

// The spin box shows pages from 1 and the view counts them from 0, so the last page is 25 in one
// and 24 in the other.
void TestReportUi::navigatorAndZoom()
{
    Setup s;
    PreviewWindow w(&s.report);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *page = w.findChild<QSpinBox *>(QStringLiteral("spnPagina"));
    QVERIFY(page);
    QCOMPARE(page->maximum(), 25);
    action(&w, "actUltima")->trigger();
    QCOMPARE(w.pagesView()->currentPage(), 24);
    QCOMPARE(page->value(), 25);
    action(&w, "actAnterior")->trigger();
    QCOMPARE(w.pagesView()->currentPage(), 23);
    // From the first page, index 0, one step forward gives 1, whatever page was shown before.
    action(&w, "actPrimera")->trigger();
    action(&w, "actSiguiente")->trigger();
    QCOMPARE(w.pagesView()->currentPage(), 1);
    const double zoom = w.pagesView()->zoom();
    QCOMPARE(zoom, 1.0);
    action(&w, "actAcercar")->trigger();
    QVERIFY(w.pagesView()->zoom() > zoom);
    QCOMPARE(w.pagesView()->currentPage(), 1); // zooming keeps the page in view
    // Hidden buttons are not offered.
    s.report.previewOptions().buttons &= ~PreviewOptions::Edit;
    // A second preview is built after the option is cleared, so its toolbar is made from the
    // changed options.
    PreviewWindow restricted(&s.report);
    QVERIFY(!restricted.toolBar()->actions().contains(action(&restricted, "actEditar")));
}

// The expected page is an index from 0: starting at 10, a page key gives 9 or 11, Home 0 and End
// 24. Where a text box keeps the key, the page stays 10.
void TestReportUi::pageKeysWhereverTheFocusIs_data()
{
    QTest::addColumn<QString>("focus"); // a widget's name, or an action's for its button
    QTest::addColumn<bool>("navigator");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("page"); // from page 10 of 25
    // Plain ints, because QTest wants each value in a row to have exactly the type of its column;
    // the enumerators would not match.
    const int none = Qt::NoModifier, ctrl = Qt::ControlModifier;
    QTest::newRow("pages End") << "PreviewPages" << true << int(Qt::Key_End) << none << 24;
    QTest::newRow("pages Home") << "PreviewPages" << true << int(Qt::Key_Home) << none << 0;
    QTest::newRow("pages PageDown")
        << "PreviewPages" << true << int(Qt::Key_PageDown) << none << 11;
    QTest::newRow("pages PageUp") << "PreviewPages" << true << int(Qt::Key_PageUp) << none << 9;
    QTest::newRow("pages Ctrl+End") << "PreviewPages" << true << int(Qt::Key_End) << ctrl << 24;
    QTest::newRow("zoom End") << "cmbZoom" << true << int(Qt::Key_End) << none << 24;
    QTest::newRow("zoom PageUp") << "cmbZoom" << true << int(Qt::Key_PageUp) << none << 9;
    QTest::newRow("print button Home") << "actImprimir" << true << int(Qt::Key_Home) << none << 0;
    QTest::newRow("search End stays in the text")
        << "edtBuscar" << true << int(Qt::Key_End) << none << 10;
    QTest::newRow("search Ctrl+End") << "edtBuscar" << true << int(Qt::Key_End) << ctrl << 24;
    QTest::newRow("page number Ctrl+Home") << "spnPagina" << true << int(Qt::Key_Home) << ctrl << 0;
    QTest::newRow("search PageDown") << "edtBuscar" << true << int(Qt::Key_PageDown) << none << 11;
    QTest::newRow("no navigator End") << "PreviewPages" << false << int(Qt::Key_End) << none << 24;
    QTest::newRow("no navigator PageUp")
        << "PreviewPages" << false << int(Qt::Key_PageUp) << none << 9;
}

// Home, End and the page keys move through the pages from any control of the preview, also with
// its navigator hidden; a text box keeps Home and End for its text.
void TestReportUi::pageKeysWhereverTheFocusIs()
{
    QFETCH(QString, focus);
    QFETCH(bool, navigator);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, page);
    Setup s;
    if (!navigator)
        s.report.previewOptions().buttons &= ~PreviewOptions::Navigator;
    PreviewWindow w(&s.report);
    // Controls that find no room on a toolbar are hidden, and a hidden one cannot take the focus.
    w.resize(1800, 700); // room for every control of the tool bar
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // Focus exists only in the active window, so the wait above must succeed before this is asked.
    QCOMPARE(QApplication::focusWidget(), w.pagesView()); // it opens on the pages
    w.pagesView()->goToPage(10);
    // Widgets are found by name first. The toolbar's buttons are not, so a name such as
    // actImprimir finds no widget and leads to its action's button instead.
    QWidget *target = w.findChild<QWidget *>(focus);
    if (!target)
        target = w.toolBar()->widgetForAction(action(&w, qPrintable(focus)));
    QVERIFY(target);
    target->setFocus();
    // If the control had refused the focus, the key would not be tested where the row says.
    QCOMPARE(QApplication::focusWidget(), target);
    const double zoom = w.pagesView()->zoom();
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(w.pagesView()->currentPage(), page);
    QCOMPARE(w.pagesView()->zoom(), zoom); // the zoom box did not take the key
    // The box may be missing when the navigator is hidden; where it exists, it must follow the
    // page, whichever control took the key.
    if (auto *spin = w.findChild<QSpinBox *>(QStringLiteral("spnPagina")))
        QCOMPARE(spin->value(), page + 1);
}

// Escape closes the preview from any control; Tab reaches every button of the tool bar, printing
// and the export to PDF among them, and comes back to the pages.
void TestReportUi::escapeClosesAndTabReachesTheButtons()
{
    // One report serves all the windows of this test. Each starting control gets a new preview,
    // since Escape closes the one before.
    Setup s;
    for (const char *from : {"PreviewPages", "edtBuscar", "cmbZoom", "spnPagina"}) {
        PreviewWindow w(&s.report);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QWidget *target = w.findChild<QWidget *>(QLatin1String(from));
        QVERIFY2(target, from);
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        QVERIFY2(!w.isVisible(), from);
    }

    PreviewWindow w(&s.report);
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QSet<QWidget *> reached;
    // Walks the focus chain with Tab until it is back on the pages. The test for i > 0 lets the
    // walk leave them at the start, and the limit of 40 ends it if the chain never returns; the
    // comparison after the loop tells the two ends apart.
    for (int i = 0; i < 40 && !(i > 0 && QApplication::focusWidget() == w.pagesView()); ++i) {
        reached.insert(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(QApplication::focusWidget(), w.pagesView());
    // Buttons that did not fit are hidden and are not expected in the chain; the menu checked
    // below offers those.
    for (QToolButton *button : w.toolBar()->findChildren<QToolButton *>())
        if (button->isVisible())
            QVERIFY2(reached.contains(button), qPrintable(button->text()));
    for (const char *name : {"actImprimir", "actExportar"})
        QVERIFY2(reached.contains(w.toolBar()->widgetForAction(action(&w, name))), name);
    // What a narrow window has no room for is offered in the menu of the tool bar's last button.
    auto *more = w.toolBar()->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
    // The window keeps its default width here, which is too narrow for every button, so Qt shows
    // its extension button. The name is the one Qt gives it.
    QVERIFY(more && more->isVisible());
    QVERIFY(reached.contains(more));
    QStringList offered;
    // The timer is set before the key because the list is checked as soon as keyClick() returns.
    // It runs while the menu is open, notes the names and closes the menu. If no menu is open, the
    // list stays empty and the check fails.
    QTimer::singleShot(0, this, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *a : menu->actions())
                offered << a->objectName();
            menu->close();
        }
    });
    more->setFocus();
    QTest::keyClick(more, Qt::Key_Space);
    QVERIFY2(offered.contains(QStringLiteral("actConfigurarPagina")),
             qPrintable(offered.join(',')));
    // A button reached by Tab does what a click does.
    QWidget *exportButton = w.toolBar()->widgetForAction(action(&w, "actExportar"));
    QVERIFY(reached.contains(exportButton));
    QSignalSpy paged(action(&w, "actSiguiente"), &QAction::triggered);
    QWidget *next = w.toolBar()->widgetForAction(action(&w, "actSiguiente"));
    next->setFocus();
    // Chosen after the focus has moved, so nothing done by the focus change can alter it. Page 3
    // has pages after it, so one step must give 4; a button that fired twice would give 5.
    w.pagesView()->goToPage(3);
    QTest::keyClick(next, Qt::Key_Space);
    QCOMPARE(paged.size(), 1);
    QCOMPARE(w.pagesView()->currentPage(), 4);
}

// Types in lower case what the report prints as Registro 47, so the search has to ignore case.
// Record 47 is at (47 - 1) / 4 = 11, the twelfth page.
void TestReportUi::findMovesToTheMatch()
{
    Setup s;
    PreviewWindow w(&s.report);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *find = w.findChild<QLineEdit *>(QStringLiteral("edtBuscar"));
    QVERIFY(find);
    QTest::keyClicks(find, QStringLiteral("registro 47"));
    QTest::keyClick(find, Qt::Key_Return);
    const TextMatch m = w.pagesView()->highlight();
    QCOMPARE(m.page, 11); // records 45..48 on page 12
    QCOMPARE(w.pagesView()->currentPage(), 11);
    // A text that is not there gives page -1, not an exception or the previous match.
    QCOMPARE(w.findNext(QStringLiteral("no existe")).page, -1);
}

void TestReportUi::saveAndLoadPreparedReport()
{
    Setup s(7);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lista.rprep"));
    PreviewWindow w(&s.report);
    w.saveReport(path);
    // A copy, because the report is prepared again below and its own pages are replaced.
    const PreparedReport saved = s.report.preparedReport();
    // Without records the report still has one page, with its header. That makes the current
    // report differ from the saved one, so an equal report after loading can only come from the
    // file.
    s.rows.rows.clear();
    s.report.prepareReport(true);
    QCOMPARE(s.report.preparedReport().pageCount(), 1);
    w.loadReport(path);
    QVERIFY(s.report.preparedReport() == saved);
    // The 7 records take two pages; the navigator must follow the loaded report, not the one-page
    // report it replaces.
    QCOMPARE(w.findChild<QSpinBox *>(QStringLiteral("spnPagina"))->maximum(), 2);
}

void TestReportUi::pageSetupPreparesAnew()
{
    Setup s(10);
    PreviewWindow w(&s.report);
    // A copy is changed and handed over, so the report's own template stays as it is until
    // applyPageSetup() puts the page in.
    ReportPage page = s.report.reportTemplate().pages[0];
    page.landscape = true; // 279.4 x 215.9: three bands of 50 mm under the 10 mm header
    w.applyPageSetup(0, page);
    QVERIFY(s.report.reportTemplate().pages[0].landscape);
    QCOMPARE(s.report.preparedReport().page(0).size, QSizeF(279.4, 215.9));
    // Landscape leaves 215.9 - 20 - 10 = 185.9 mm, room for three bands, so the 10 records split
    // 3, 3, 3 and 1. In portrait they took three pages, so the count shows that the report was
    // prepared anew.
    QCOMPARE(s.report.preparedReport().pageCount(), 4);
}

// A sink stands in for the designer window: it receives the report and changes a title, as a user
// would. The button must pass on the same report and prepare it again once the sink returns.
void TestReportUi::editOpensTheDesignerOnTheSameReport()
{
    Setup s(3);
    Report *designed = nullptr;
    Report::setDesignerSink([&](Report &r) {
        designed = &r;
        r.reportTemplate().findObject(QStringLiteral("Title"))->text =
            QStringLiteral("Cambiado [PAGE#]");
    });
    PreviewWindow w(&s.report);
    action(&w, "actEditar")->trigger();
    // The sink is shared by the reports and captures a local of this test, so it is cleared before
    // the first check that could end the test early. The next test also needs it empty.
    Report::setDesignerSink({});
    QCOMPARE(designed, &s.report);
    // The change stays in the report's template and the preview shows it at once.
    QCOMPARE(s.report.reportTemplate().findObject(QStringLiteral("Title"))->text,
             QStringLiteral("Cambiado [PAGE#]"));
    QVERIFY(s.report.preparedReport().pageText(0).contains(QStringLiteral("Cambiado 1")));
}

// With no sink set, showReport() opens a modal preview and returns when it is closed. The timer is
// therefore set first: it runs inside the modal loop, looks at the window and closes it.
void TestReportUi::showReportWithoutSinkOpensThePreview()
{
    Setup s(3);
    bool seen = false;
    QTimer::singleShot(0, this, [&] {
        auto *preview = qobject_cast<PreviewWindow *>(QApplication::activeModalWidget());
        // Compares addresses: the preview must show the report's own prepared pages, not a copy.
        seen = preview && preview->pagesView()->report() == &s.report.preparedReport();
        if (preview)
            preview->close();
    });
    s.report.showReport(true);
    QVERIFY(seen);
}

void TestReportUi::printsThePagesAsked()
{
    // A printer that prints to a file stands in for the system's default printer.
    Setup s(10); // three pages
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("impreso.pdf")));
    // First and last are page indexes from 0, both included: 1 and 2 are the second and third
    // pages. They become pages 1 and 2 of the file, which hold records 5 to 8 and 9 to 10.
    s.report.print(printer, 1, 2);
    PdfReader reader(printer.outputFileName());
    QCOMPARE(reader.pageCount(), 2);
    QVERIFY(reader.pageText(1).contains(QStringLiteral("Página 2")));
    QVERIFY(reader.pageText(1).contains(QStringLiteral("Registro 5")));
    QVERIFY(reader.pageText(2).contains(QStringLiteral("Registro 10")));
    // Printed at the page model's positions: the title 10 mm from the top, plus the gap.
    QVERIFY(qAbs(reader.find(QStringLiteral("Página"), 1).box.top() - (10 + pxToMm(1))) < 0.5);
    // Printing on a printer passed by the caller leaves the report's own printer choice at its
    // default.
    QCOMPARE(s.report.printerName(), QStringLiteral("Por defecto"));
}

void TestReportUi::quickExportWritesAPdf()
{
    // Test mode moves the standard writable folders to places of their own, away from the user's
    // documents. It is set before the export asks for a path and stays on for the rest of the
    // process.
    QStandardPaths::setTestModeEnabled(true);
    Setup s(5);
    s.report.pdfSettings().showProgress = true;
    PreviewWindow w(&s.report);
    const QString path = w.quickExport();
    QVERIFY(QFile::exists(path));
    QVERIFY(path.endsWith(QStringLiteral(".pdf")));
    // The name begins with the template's name and a dash.
    QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("Lista-")));
    QCOMPARE(PdfReader(path).pageCount(), 2);
    // The file is outside any temporary directory of this test, so it is removed here.
    QFile::remove(path);
}

// The existing page is letter paper, so the A4 size of 210 by 297 mm shows that a new page takes
// the designer's defaults and does not copy its neighbour.
void TestReportUi::designerAddsWithTheDefaults()
{
    Setup s(1);
    // A reference into the report: the font set through it is the one new memos must get, and it
    // is set before the designer is built.
    DesignerDefaults &d = s.report.designerDefaults();
    d.font.family = QStringLiteral("Arial");
    d.font.pointSize = 10;
    DesignerWindow w(&s.report);
    const int index = w.addPage();
    QCOMPARE(index, 1);
    const ReportPage &page = s.report.reportTemplate().pages[1];
    QCOMPARE(page.paperSizeCode, 9);
    QCOMPARE(page.printedSize(), QSizeF(210, 297));
    QVERIFY(!page.landscape);
    QCOMPARE(page.margins, QMarginsF(10, 10, 10, 10));
    QCOMPARE(page.name, QStringLiteral("Page2"));
    ReportObject *memo = w.addMemo(); // a page without bands gets a data band first
    QVERIFY(memo);
    QCOMPARE(s.report.reportTemplate().pages[1].bands.size(), std::size_t(1));
    QCOMPARE(memo->font.family, QStringLiteral("Arial"));
    QCOMPARE(memo->font.pointSize, 10.0);
    QVERIFY(!memo->font.bold && !memo->font.italic);
    QCOMPARE(memo->name, QStringLiteral("Memo1"));
    // The new memo becomes the selection. Its pointer is not used after the next addMemo(), which
    // adds to the same page.
    QCOMPARE(w.canvas()->selectedObject(), memo);
    // Names stay unique across the template.
    QCOMPARE(w.addMemo()->name, QStringLiteral("Memo2"));
}

void TestReportUi::designerMovesAndResizesWithTheMouse()
{
    Setup s(1);
    DesignerWindow w(&s.report);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    DesignerCanvas *canvas = w.canvas();
    // A reference to the object in the report's template. The designer edits in place, so each
    // check below reads the current geometry through it.
    const ReportObject &value = s.report.reportTemplate().pages[0].bands[1].objects[0];
    // Converts a point given in millimetres within band 1 to canvas pixels. 20, 2.5 lies well
    // inside the memo of 100 by 5 mm, away from its edges and handles.
    const QPointF inside = canvas->toCanvas(1, QPointF(20, 2.5));
    QTest::mouseClick(canvas, Qt::LeftButton, {}, inside.toPoint());
    QCOMPARE(canvas->selection(), (DesignerCanvas::Selection {1, 0}));
    const double ppm = canvas->pixelsPerMm();
    // Drag 10 mm right and 5 mm down.
    QTest::mousePress(canvas, Qt::LeftButton, {}, inside.toPoint());
    // The move is built by hand to carry the left button as held down, which makes it a drag. No
    // button is named as the cause, since a move presses none.
    QMouseEvent move(QEvent::MouseMove, inside + QPointF(10 * ppm, 5 * ppm),
                     canvas->mapToGlobal(inside + QPointF(10 * ppm, 5 * ppm)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    QTest::mouseRelease(canvas, Qt::LeftButton, {},
                        (inside + QPointF(10 * ppm, 5 * ppm)).toPoint());
    // The mouse moves in whole pixels, so positions agree with millimetres only to a fraction; 0.3
    // mm allows for that.
    QVERIFY2(qAbs(value.geometry.left() - 10) < 0.3,
             qPrintable(QString::number(value.geometry.left())));
    QVERIFY(qAbs(value.geometry.top() - 5) < 0.3);
    // The corner handle resizes.
    const QPointF corner = canvas->toCanvas(1, value.geometry.bottomRight()) - QPointF(1, 1);
    QTest::mousePress(canvas, Qt::LeftButton, {}, corner.toPoint());
    // The drag goes 20 mm right and not down, so only the width should change, from 100 to 120 mm.
    // The press was one pixel inside the corner, so the width has the wider tolerance of 0.6 mm.
    QMouseEvent grow(QEvent::MouseMove, corner + QPointF(20 * ppm, 0),
                     canvas->mapToGlobal(corner + QPointF(20 * ppm, 0)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &grow);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, (corner + QPointF(20 * ppm, 0)).toPoint());
    QVERIFY2(qAbs(value.geometry.width() - 120) < 0.6,
             qPrintable(QString::number(value.geometry.width())));
    // An unchanged left edge tells a resize from another move.
    QVERIFY(qAbs(value.geometry.left() - 10) < 0.3);
    // Arrow keys nudge by a millimetre.
    QTest::keyClick(canvas, Qt::Key_Down);
    // The earlier drag left the top at 5 mm and the resize did not touch it, so one step down
    // gives 6.
    QVERIFY(qAbs(value.geometry.top() - 6) < 0.3);
}

void TestReportUi::designerEditsTextAndFont()
{
    Setup s(2);
    DesignerWindow w(&s.report);
    // The pair is band and object: 0, 0 is the Title memo in the page header.
    w.canvas()->select({0, 0});
    FontSpec f;
    f.family = QStringLiteral("Times New Roman");
    f.pointSize = 14;
    f.bold = true;
    w.setSelectedFont(f);
    auto *text = w.findChild<QPlainTextEdit *>(QStringLiteral("edtTexto"));
    QVERIFY(text);
    // Setting the text by code sends the box's change signal just as typing does, so the template
    // is expected to have it at once, with no button to confirm.
    text->setPlainText(QStringLiteral("Hoja [PAGE#]"));
    const ReportObject *title = s.report.reportTemplate().findObject(QStringLiteral("Title"));
    QCOMPARE(title->text, QStringLiteral("Hoja [PAGE#]"));
    QCOMPARE(title->font, f);
    // The designer changes the template; the prepared pages show the new text after preparing
    // again, with the page number filled in.
    s.report.prepareReport(true);
    QVERIFY(s.report.preparedReport().pageText(0).contains(QStringLiteral("Hoja 1")));
}

// Saves a changed template, damages it by deleting the changed object, and loads it back. The
// whole template must then equal the copy taken at saving.
void TestReportUi::designerSavesAndLoadsTemplates()
{
    Setup s(2);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lista.fr3"));
    DesignerWindow w(&s.report);
    w.canvas()->select({1, 0});
    w.setSelectedGeometry(QRectF(5, 6, 70, 8));
    w.saveTemplate(path);
    const ReportTemplate saved = s.report.reportTemplate();
    w.deleteSelected();
    QVERIFY(!s.report.reportTemplate().findObject(QStringLiteral("Value")));
    w.loadTemplate(path);
    QVERIFY(s.report.reportTemplate() == saved);
    // The geometry set in the designer, not the 0, 0, 100, 5 of the original list, so the file
    // holds the edit.
    QCOMPARE(s.report.reportTemplate().findObject(QStringLiteral("Value"))->geometry,
             QRectF(5, 6, 70, 8));
}

// A box with the focus finishes its editing as the window's children go; the window must not
// answer it by then (the sanitizer build sees the call into a destroyed window).
void TestReportUi::closingWithTheFocusInABox_data()
{
    QTest::addColumn<bool>("designer");
    QTest::addColumn<QString>("box");
    QTest::newRow("preview page number") << false << "spnPagina";
    // Both designer rows name a box that edits the selected object, so the test selects one before
    // the box gets the focus.
    QTest::newRow("designer left") << true << "spnIzquierda";
    QTest::newRow("designer name") << true << "edtNombre";
}

void TestReportUi::closingWithTheFocusInABox()
{
    QFETCH(bool, designer);
    QFETCH(QString, box);
    Setup s(2);
    // Declared after the Setup, so the window goes first even when a check ends the test early,
    // and never outlives the report it points to.
    std::unique_ptr<QWidget> w;
    if (designer)
        w = std::make_unique<DesignerWindow>(&s.report);
    else
        w = std::make_unique<PreviewWindow>(&s.report);
    w->resize(1800, 700);
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    // Gives the designer's boxes an object to write to; without a selection, a late answer to the
    // box would have nothing to change.
    if (auto *d = qobject_cast<DesignerWindow *>(w.get()))
        d->canvas()->select({0, 0});
    auto *target = w->findChild<QWidget *>(box);
    QVERIFY(target);
    target->setFocus();
    QCOMPARE(QApplication::focusWidget(), target);
    // A copy, taken while the window is open, to compare with the template once it is gone.
    const ReportObject before = *s.report.reportTemplate().findObject(QStringLiteral("Title"));
    // Destroys the window with the box still focused, the moment this test is about.
    w.reset();
    // Looked up again by name in the report, which outlives the window. The name and geometry must
    // be as before, so closing has written nothing into the template.
    const ReportObject *after = s.report.reportTemplate().findObject(QStringLiteral("Title"));
    QCOMPARE(after->name, before.name);
    QCOMPARE(after->geometry, before.geometry);
}

QTEST_MAIN(TestReportUi)
#include "tst_report_ui.moc"

/*
 * Shows the prepared pages of a report in a dialog, with a tool bar to print, open, save, export,
 * search, set up and edit them. The report's preview options decide which buttons appear, and the
 * pointers of optional widgets are tested before use. The handlers for files and page setup ask
 * the user first and pass the answer to a function that does the work. The view points at the
 * report's own prepared pages, so whatever replaces them must end in refreshPages. Page and zoom
 * changes come back from the view as signals.
 */
#include "PreviewWindow.h"

#include "PageSetupDialog.h"
#include "PdfExport.h"
#include "PreviewPagesView.h"
#include "Report.h"

#include <rtl/Exceptions.h>
#include <ui/HandlerGuard.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardPaths>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace report {
namespace {

const QString kPreparedFilter = QStringLiteral("Informe preparado (*.rprep)");
const QString kPdfFilter = QStringLiteral("Documento PDF (*.pdf)");

// An empty path stays empty, so callers still recognise a cancelled dialog, and a name with a
// suffix keeps it: with rprep, ventas becomes ventas.rprep while ventas.txt stays.
QString withSuffix(QString path, const QString &suffix)
{
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + suffix;
    return path;
}

// Lets Ctrl+Home and Ctrl+End of a one-line box reach the window's first and last page: in the
// box they would only do what Home and End do.
class DocumentKeysToTheWindow : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt first asks the widget with the focus, by ShortcutOverride, whether it wants the key
        // for itself. Ending the event here keeps the box from accepting it, so the key goes on to
        // the window's shortcuts. Other keys, plain Home and End among them, are left to the box.
        if (event->type() == QEvent::ShortcutOverride) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->matches(QKeySequence::MoveToStartOfDocument)
                || key->matches(QKeySequence::MoveToEndOfDocument))
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// `report` is not owned, must not be null and must outlive the window, whose handlers go on using
// it.
PreviewWindow::PreviewWindow(Report *report, QWidget *parent)
    : QDialog(parent)
    , m_report(report)
{
    setObjectName(QStringLiteral("PreviewWindow"));
    setWindowTitle(QStringLiteral("Vista previa"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    resize(900, 700);
    const PreviewOptions &options = report->previewOptions();

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("tbPreview"));
    m_view = new PreviewPagesView(this);
    m_view->setZoom(options.zoom);

    addButton(
        PreviewOptions::Print, QStringLiteral("actImprimir"), QStringLiteral("Imprimir"),
        [this] { printClicked(); }, QKeySequence::Print);
    addButton(
        PreviewOptions::Open, QStringLiteral("actAbrir"), QStringLiteral("Abrir"),
        [this] { openClicked(); }, QKeySequence::Open);
    addButton(
        PreviewOptions::Save, QStringLiteral("actGuardar"), QStringLiteral("Guardar"),
        [this] { saveClicked(); }, QKeySequence::Save);
    addButton(PreviewOptions::Export, QStringLiteral("actExportar"),
              QStringLiteral("Exportar a PDF"), [this] { exportClicked(); });
    addButton(PreviewOptions::QuickExport, QStringLiteral("actExportacionRapida"),
              QStringLiteral("Exportación rápida"), [this] { quickExport(); });
    m_toolBar->addSeparator();
    if (options.buttons & PreviewOptions::Zoom) {
        addButton(
            PreviewOptions::Zoom, QStringLiteral("actAlejar"), QStringLiteral("Alejar"),
            [this] { m_view->setZoom(m_view->zoom() / 1.25); }, QKeySequence::ZoomOut);
        m_zoom = new QComboBox(this);
        m_zoom->setObjectName(QStringLiteral("cmbZoom"));
        for (int percent : {25, 50, 75, 100, 150, 200, 400})
            m_zoom->addItem(QStringLiteral("%1 %").arg(percent), percent / 100.0);
        // These two are not zoom factors but marks that zoomChosen tests for. Being negative, they
        // can't clash with a real zoom, which the view keeps at 0.1 or more.
        m_zoom->addItem(QStringLiteral("Ancho de página"), -1.0);
        m_zoom->addItem(QStringLiteral("Página completa"), -2.0);
        m_zoom->setCurrentIndex(m_zoom->findData(options.zoom));
        // activated comes from the user's choice alone. The zoomChanged handler below moves the
        // list by code, and with currentIndexChanged that would set the zoom again.
        connect(m_zoom, &QComboBox::activated, this, &PreviewWindow::zoomChosen);
        m_toolBar->addWidget(m_zoom);
        addButton(
            PreviewOptions::Zoom, QStringLiteral("actAcercar"), QStringLiteral("Acercar"),
            [this] { m_view->setZoom(m_view->zoom() * 1.25); }, QKeySequence::ZoomIn);
    }
    if (options.buttons & PreviewOptions::Find) {
        m_toolBar->addSeparator();
        m_find = new QLineEdit(this);
        m_find->setObjectName(QStringLiteral("edtBuscar"));
        m_find->setPlaceholderText(QStringLiteral("Buscar"));
        m_find->setMaximumWidth(180);
        m_toolBar->addWidget(m_find);
        QAction *next = addButton(
            PreviewOptions::Find, QStringLiteral("actBuscarSiguiente"),
            QStringLiteral("Buscar siguiente"), [this] { findNext(m_find->text()); },
            QKeySequence::FindNext);
        connect(m_find, &QLineEdit::returnPressed, next, &QAction::trigger);
    }
    m_toolBar->addSeparator();
    addButton(PreviewOptions::PageSetup, QStringLiteral("actConfigurarPagina"),
              QStringLiteral("Configurar página"), [this] { pageSetupClicked(); });
    addButton(PreviewOptions::Edit, QStringLiteral("actEditar"), QStringLiteral("Editar"),
              [this] { editReport(); });
    // The page keys move through the pages wherever the focus is in the window, with the
    // navigator shown or not; in a text box Home and End stay with the text, and Ctrl with them
    // still goes to the first or last page.
    const bool navigator = options.buttons & PreviewOptions::Navigator;
    if (navigator)
        m_toolBar->addSeparator();
    // The four page actions are made even when the navigator is off: addButton then leaves them
    // out of the tool bar, and addPageKeys keeps their keys working.
    addPageKeys(addButton(PreviewOptions::Navigator, QStringLiteral("actPrimera"),
                          QStringLiteral("Primera"), [this] { m_view->goToPage(0); }),
                {QKeySequence::MoveToStartOfDocument, QKeySequence(Qt::Key_Home)});
    addPageKeys(addButton(PreviewOptions::Navigator, QStringLiteral("actAnterior"),
                          QStringLiteral("Anterior"),
                          [this] { m_view->goToPage(m_view->currentPage() - 1); }),
                {QKeySequence::MoveToPreviousPage});
    if (navigator) {
        m_pageNumber = new QSpinBox(this);
        m_pageNumber->setObjectName(QStringLiteral("spnPagina"));
        m_pageNumber->setMinimum(1);
        // editingFinished comes with Enter or the loss of focus, so typing 12 does not go to page
        // 1 on the way. The box counts from 1, the view from 0.
        connect(m_pageNumber, &QSpinBox::editingFinished, this,
                [this] { m_view->goToPage(m_pageNumber->value() - 1); });
        m_toolBar->addWidget(m_pageNumber);
        m_pageCount = new QLabel(this);
        m_pageCount->setObjectName(QStringLiteral("lblPaginas"));
        m_toolBar->addWidget(m_pageCount);
    }
    addPageKeys(addButton(PreviewOptions::Navigator, QStringLiteral("actSiguiente"),
                          QStringLiteral("Siguiente"),
                          [this] { m_view->goToPage(m_view->currentPage() + 1); }),
                {QKeySequence::MoveToNextPage});
    addPageKeys(addButton(PreviewOptions::Navigator, QStringLiteral("actUltima"),
                          QStringLiteral("Última"),
                          [this] { m_view->goToPage(m_report->preparedReport().pageCount() - 1); }),
                {QKeySequence::MoveToEndOfDocument, QKeySequence(Qt::Key_End)});
    m_toolBar->addSeparator();
    m_toolBar->addAction(QStringLiteral("Cerrar"), this, &QDialog::close)
        ->setObjectName(QStringLiteral("actCerrar"));

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblEstado"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_status);
    // A tool bar keeps its buttons out of the Tab order: here they are the only way to some of
    // the operations (the export has no key of its own), and so is the button that shows those
    // a narrow window has no room for.
    for (QToolButton *button : m_toolBar->findChildren<QToolButton *>())
        button->setFocusPolicy(Qt::TabFocus);
    // Either box is null when its option is off. One filter, owned by the window, serves both.
    auto *documentKeys = new DocumentKeysToTheWindow(this);
    for (QWidget *box : {static_cast<QWidget *>(m_find), static_cast<QWidget *>(m_pageNumber)})
        if (box)
            box->installEventFilter(documentKeys);
    m_view->setFocus();
    connect(m_view, &PreviewPagesView::currentPageChanged, this, &PreviewWindow::updateNavigator);
    connect(m_view, &PreviewPagesView::zoomChanged, this, [this](double zoom) {
        if (m_zoom) {
            const int i = m_zoom->findData(zoom);
            if (i >= 0)
                m_zoom->setCurrentIndex(i);
            else
                m_zoom->setEditText(QStringLiteral("%1 %").arg(qRound(zoom * 100)));
        }
    });
    refreshPages();
}

PreviewWindow::~PreviewWindow()
{
    // The page number box, losing the focus as the window's children go, finishes its editing:
    // by then nothing of this window may answer it.
    if (m_pageNumber)
        disconnect(m_pageNumber, nullptr, this, nullptr);
}

// A shortcut works only while its action sits in a widget. An action whose option is off is
// created and returned but put nowhere, so its key does nothing unless addPageKeys adds it to the
// window.
QAction *PreviewWindow::addButton(unsigned option, const QString &name, const QString &text,
                                  const std::function<void()> &handler, const QKeySequence &key)
{
    auto *action = new QAction(text, this);
    action->setObjectName(name);
    if (!key.isEmpty())
        action->setShortcut(key);
    // The handler is copied into the connection, so callers can pass temporary lambdas. An
    // rtl::Error from a failed load or save comes out inside ui::guard.
    connect(action, &QAction::triggered, this, [this, handler] { ui::guard(handler, this); });
    if (m_report->previewOptions().buttons & option)
        m_toolBar->addAction(action);
    return action;
}

void PreviewWindow::addPageKeys(QAction *action, const QList<QKeySequence> &keys)
{
    action->setShortcuts(keys);
    // Also while its button is hidden: the window holds it.
    addAction(action);
}

// Must follow every change of the prepared pages, since the view's page tops and the last match
// describe the old ones. m_lastFind stays, but with no last match the next search for the same
// text starts at the first page.
void PreviewWindow::refreshPages()
{
    m_view->setReport(&m_report->preparedReport());
    m_lastMatch = {};
    const int count = m_report->preparedReport().pageCount();
    // An empty report keeps the maximum at 1, which is also the minimum.
    if (m_pageNumber)
        m_pageNumber->setMaximum(std::max(1, count));
    if (m_pageCount)
        m_pageCount->setText(QStringLiteral(" de %1 ").arg(count));
    // Called directly because the view signals only a page that differs from the last one it
    // reported.
    updateNavigator(m_view->currentPage());
}

// Page 4 of the view shows as 5. setValue does not emit editingFinished, so the view is not sent
// back to the top of the page while the user scrolls.
void PreviewWindow::updateNavigator(int page)
{
    if (m_pageNumber)
        m_pageNumber->setValue(page + 1);
}

void PreviewWindow::zoomChosen(int index)
{
    const double zoom = m_zoom->itemData(index).toDouble();
    if (zoom == -1.0)
        m_view->zoomToPageWidth();
    else if (zoom == -2.0)
        m_view->zoomToWholePage();
    else
        m_view->setZoom(zoom);
}

TextMatch PreviewWindow::findNext(const QString &text)
{
    // A new text is searched from the first page, the same text from just after the last match. A
    // failed search stores page -1, so the one after it starts at the first page too. A text that
    // occurs once is found again at every call, since find wraps around.
    if (text != m_lastFind) {
        m_lastFind = text;
        m_lastMatch = {};
    }
    const TextMatch match = m_report->preparedReport().find(text, m_lastMatch);
    m_lastMatch = match;
    // Done without a match too: the view then drops the old highlight.
    m_view->setHighlight(match);
    m_status->setText(match.page < 0 ? QStringLiteral("No se encontró el texto \"%1\"").arg(text)
                                     : QStringLiteral("Página %1").arg(match.page + 1));
    return match;
}

void PreviewWindow::printClicked()
{
    // The system's default printer, chosen again at every print.
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    QPrinter printer(QPrinter::HighResolution);
    if (!info.isNull())
        printer.setPrinterName(info.printerName());
    printer.setFromTo(1, m_report->preparedReport().pageCount());
    QPrintDialog dialog(&printer, this);
    dialog.setMinMax(1, m_report->preparedReport().pageCount());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The dialog counts pages from 1, the report from 0: a choice of 2 to 4 becomes 1 to 3. With
    // neither a range nor the current page chosen, the pair stays 0 and -1.
    int from = 0, to = -1;
    if (printer.printRange() == QPrinter::PageRange) {
        from = printer.fromPage() - 1;
        to = printer.toPage() - 1;
    } else if (printer.printRange() == QPrinter::CurrentPage) {
        from = to = m_view->currentPage();
    }
    // A print system that makes the copies itself gets the pages once.
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    // The pages are drawn on the whole sheet, not inside the printer's margins.
    printer.setFullPage(true);
    // Each turn hands over the whole range, so 2 copies of 3 pages go out as 1, 2, 3, 1, 2, 3. The
    // max turns the -1 left by an unset first page into 0.
    for (int copy = 0; copy < copies; ++copy)
        m_report->print(printer, std::max(0, from), to, printer.printerName());
}

void PreviewWindow::openClicked()
{
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Abrir informe"), {}, kPreparedFilter);
    if (!path.isEmpty())
        loadReport(path);
}

void PreviewWindow::saveClicked()
{
    const QString path = withSuffix(
        QFileDialog::getSaveFileName(this, QStringLiteral("Guardar informe"), {}, kPreparedFilter),
        QStringLiteral("rprep"));
    if (!path.isEmpty())
        saveReport(path);
}

void PreviewWindow::exportClicked()
{
    const auto &settings = m_report->pdfSettings();
    const QString path = withSuffix(
        QFileDialog::getSaveFileName(
            this, QStringLiteral("Exportar a PDF"), {}, kPdfFilter, nullptr,
            settings.overwritePrompt ? QFileDialog::Options() : QFileDialog::DontConfirmOverwrite),
        QStringLiteral("pdf"));
    if (!path.isEmpty())
        exportPdf(path);
}

void PreviewWindow::exportPdf(const QString &path)
{
    const PdfExportSettings &settings = m_report->pdfSettings();
    std::unique_ptr<QProgressDialog> progress;
    if (settings.showProgress) {
        progress = std::make_unique<QProgressDialog>(QStringLiteral("Exportando a PDF..."),
                                                     QStringLiteral("Cancelar"), 0,
                                                     m_report->preparedReport().pageCount(), this);
        progress->setObjectName(QStringLiteral("ProgresoExportacion"));
        progress->setWindowModality(Qt::WindowModal);
        progress->setMinimumDuration(300);
    }
    PdfExport::toFile(m_report->preparedReport(), path, settings, [&](int done, int) {
        if (!progress)
            return true;
        // setValue lets a window-modal dialog process its events, so a click on Cancel is already
        // known to wasCanceled in the next line. Without a progress dialog the callback answers
        // true each time.
        progress->setValue(done);
        return !progress->wasCanceled();
    });
    m_status->setText(QStringLiteral("Exportado a %1").arg(QDir::toNativeSeparators(path)));
}

QString PreviewWindow::quickExport()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The temporary folder serves when there is no documents folder or it can't be created.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        folder = QDir::tempPath();
    QString base = m_report->preparedReport().name();
    // ASCII letters, digits, underscores, hyphens and spaces stay: "Año 2/3" becomes "A_o 2_3".
    // This keeps path separators out of the file name.
    base.replace(QRegularExpression(QStringLiteral("[^\\w\\- ]")), QStringLiteral("_"));
    if (base.isEmpty())
        base = QStringLiteral("informe");
    QString path = QDir(folder).filePath(
        base + QDateTime::currentDateTime().toString(QStringLiteral("-yyyyMMdd-HHmmss"))
        + QStringLiteral(".pdf"));
    exportPdf(path);
    return path;
}

void PreviewWindow::saveReport(const QString &path)
{
    m_report->preparedReport().saveToFile(path);
    m_status->setText(QStringLiteral("Guardado en %1").arg(QDir::toNativeSeparators(path)));
}

void PreviewWindow::loadReport(const QString &path)
{
    // Loads into the same object the view points at. If the file is refused, load leaves the old
    // pages in place and the exception skips refreshPages, so the view still matches them.
    m_report->preparedReport().loadFromFile(path);
    refreshPages();
}

void PreviewWindow::pageSetupClicked()
{
    if (m_report->reportTemplate().pages.empty())
        return;
    PageSetupDialog dialog(m_report->reportTemplate().pages.front(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    ReportPage page = m_report->reportTemplate().pages.front();
    dialog.apply(page);
    applyPageSetup(0, page);
}

void PreviewWindow::applyPageSetup(int templatePage, const ReportPage &page)
{
    auto &pages = m_report->reportTemplate().pages;
    if (templatePage < 0 || templatePage >= int(pages.size()))
        return;
    // Only the paper and its margins are copied; the rest of the template page stays. The prepared
    // pages were laid out for the old paper, so they are prepared again before the view gets them.
    ReportPage &target = pages[templatePage];
    target.paperSizeCode = page.paperSizeCode;
    target.paperSize = page.paperSize;
    target.landscape = page.landscape;
    target.margins = page.margins;
    m_report->prepareReport(true);
    refreshPages();
}

void PreviewWindow::editReport()
{
    m_report->designReport(this);
    // Done after every return from the designer, whether or not the template changed.
    m_report->prepareReport(true);
    refreshPages();
}

} // namespace report

#pragma once

#include "ExpressionEvaluator.h"
#include "PdfExportSettings.h"
#include "PreparedReport.h"
#include "ReportOptions.h"
#include "ReportTemplate.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>

class QPagedPaintDevice;
class QWidget;

namespace report {

class DataBinding;

// A report: its template, the bindings its expressions name, its value callback, the pages last
// prepared, and the settings of its preview, PDF export and designer. The template stays in
// memory for the report's life; the designer edits it in place.
//
// This is the engine's core, which needs Qt Gui only. The preview and the designer are windows of
// the report widgets (PreviewWindow, DesignerWindow), which install themselves as the way
// showPreparedReport() and designReport() open them.
class Report : public QObject
{
    Q_OBJECT
public:
    explicit Report(QObject *parent = nullptr);
    ~Report() override;

    ReportTemplate &reportTemplate() { return m_template; }
    const ReportTemplate &reportTemplate() const { return m_template; }
    void setReportTemplate(ReportTemplate t) { m_template = std::move(t); }
    void loadTemplate(const QString &path);
    void saveTemplate(const QString &path) const;

    // The report does not own its bindings; their user names are what the expressions use.
    void addBinding(DataBinding *binding);
    void removeBinding(DataBinding *binding);
    DataBinding *binding(const QString &userName) const { return m_bindings.value(userName); }

    ValueCallback onGetValue;

    // Prepares from the current data. With clearLastReport the previous pages are discarded,
    // otherwise the new pages follow them. Errors of the data end the preparation and propagate;
    // the previous pages are kept then.
    void prepareReport(bool clearLastReport = true);
    const PreparedReport &preparedReport() const { return m_prepared; }
    PreparedReport &preparedReport() { return m_prepared; }

    // Prepares, then shows the preview window.
    void showReport(bool clearLastReport = true);
    void showPreparedReport(QWidget *parent = nullptr);
    // Opens the designer on this report's template.
    void designReport(QWidget *parent = nullptr);

    void exportToPdf(const QString &path) const;
    // Prints the pages fromPage..toPage (-1: the last) on a printer or another paged device, each
    // page in its own size; deviceName names it in the error when the device cannot start.
    void print(QPagedPaintDevice &device, int fromPage = 0, int toPage = -1,
               const QString &deviceName = QString()) const;

    PreviewOptions &previewOptions() { return m_previewOptions; }
    PdfExportSettings &pdfSettings() { return m_pdfSettings; }
    const PdfExportSettings &pdfSettings() const { return m_pdfSettings; }
    DesignerDefaults &designerDefaults() { return m_designerDefaults; }
    const DesignerDefaults &designerDefaults() const { return m_designerDefaults; }
    // "Por defecto": the system's default printer.
    QString printerName() const { return m_printerName; }
    void setPrinterName(const QString &name) { m_printerName = name; }
    bool dotMatrixReport() const { return false; }

    // Tests and batch runs replace the preview window: the sink receives the report instead. An
    // empty sink gives the windows back. The platform's own seam: a host gives its sinks as the
    // suite's host services, which install them here.
    using PreviewSink = std::function<void(Report &)>;
    static void setPreviewSink(PreviewSink sink);
    static void setDesignerSink(PreviewSink sink);
    // How the windows open; the report widgets set these. Without them (a process without the
    // widgets), showing or designing a report is an error.
    using WindowOpener = std::function<void(Report &, QWidget *parent)>;
    static void setWindowOpeners(WindowOpener preview, WindowOpener designer);

private:
    ReportTemplate m_template;
    QHash<QString, DataBinding *> m_bindings;
    PreparedReport m_prepared;
    PreviewOptions m_previewOptions;
    PdfExportSettings m_pdfSettings;
    DesignerDefaults m_designerDefaults;
    QString m_printerName = QStringLiteral("Por defecto");
};

} // namespace report

/*
 * Assembles the printable report: the constructor names the two dataset bindings, loads the
 * template and sets the preview, PDF and designer options. ShowReport then runs it, and names the
 * report cannot resolve from data come back through frxRNmAdesiGetValue. Datasets, company and
 * user arrive as functions, so their values are fetched when needed and not fixed at construction.
 */
#include "frxRNmAdesi.h"

#include "frxRNmAdesiTemplate.h"

#include <rtl/FormatSettings.h>

TfrxRNmAdesi::TfrxRNmAdesi(ReferenciaDatos QryGnEmpre, ReferenciaDatos QryNmAdesi,
                           CodigoEmpresa codigoEmpresa, CodigoUsuario codigoUsuario)
    : frxDBQryGnEmpre(QStringLiteral("QryGnEmpre"), std::move(QryGnEmpre))
    , frxDBQryNmAdesi(QStringLiteral("QryNmAdesi"), std::move(QryNmAdesi))
    , m_codigoEmpresa(std::move(codigoEmpresa))
    , m_codigoUsuario(std::move(codigoUsuario))
{
    frxRNmAdesi.setObjectName(QStringLiteral("frxRNmAdesi"));
    frxRNmAdesi.setReportTemplate(frxRNmAdesiTemplate());
    // The report receives the addresses of these members. They are declared before frxRNmAdesi in
    // the class, so they are destroyed after it.
    frxRNmAdesi.addBinding(&frxDBQryGnEmpre);
    frxRNmAdesi.addBinding(&frxDBQryNmAdesi);
    // Capturing this is sound because the class can be neither copied nor moved, so the object
    // stays at one address while the report holds the callback.
    frxRNmAdesi.onGetValue = [this](const QString &name, QVariant &value) {
        frxRNmAdesiGetValue(name, value);
    };
    frxRNmAdesi.setPrinterName(QStringLiteral("Por defecto"));

    report::PreviewOptions &preview = frxRNmAdesi.previewOptions();
    preview.buttons = report::PreviewOptions::All;
    preview.zoom = 1.0;

    // The program's own name as author and subject: the file names the system that made it.
    report::PdfExportSettings &pdf = frxRNmAdesi.pdfSettings();
    pdf.pictureQuality = 95;
    pdf.htmlTags = true;
    pdf.outline = false;
    pdf.background = false;
    pdf.transparency = false;
    pdf.printOptimized = false;
    pdf.pdfA = false;
    pdf.exportDataOnly = false;
    pdf.author = QStringLiteral("DAzArova");
    pdf.subject = QStringLiteral("Exportación PDF de DAzArova");
    pdf.creator = QStringLiteral("DAzArova");
    pdf.allowPrint = pdf.allowModify = pdf.allowCopy = pdf.allowAnnotate = true;
    pdf.hideToolbar = pdf.hideMenubar = pdf.hideWindowUI = false;
    pdf.fitWindow = pdf.centerWindow = pdf.printScaling = false;
    pdf.showProgress = true;
    pdf.overwritePrompt = false;
    pdf.useFileCache = true;

    report::DesignerDefaults &designer = frxRNmAdesi.designerDefaults();
    // Settings of the designer, separate from the page that the template describes with its own
    // paper code and margins.
    designer.paperSizeCode = 9;
    designer.landscape = false;
    designer.margins = QMarginsF(10, 10, 10, 10);
    designer.font = report::FontSpec {};
    designer.memoParentFont = false;
    designer.scriptLanguage = QStringLiteral("PascalScript");
    designer.templateExtension = QStringLiteral("fr3");
    designer.restricted = false;
    designer.rightToLeft = false;
}

void TfrxRNmAdesi::ShowReport(bool clearLastReport)
{
    frxRNmAdesi.showReport(clearLastReport);
}

// Value is left untouched for a name not listed here. An empty company function gives 0 and an
// empty user function gives an empty string.
void TfrxRNmAdesi::frxRNmAdesiGetValue(const QString &VarName, QVariant &Value) const
{
    // Four independent tests: a name matches at most one, but none is skipped.
    if (VarName == QLatin1String("gStDateFormat"))
        Value = rtl::FormatSettings::instance().shortDateFormat();
    if (VarName == QLatin1String("gSmCodEmpr"))
        Value = QVariant::fromValue<qint32>(m_codigoEmpresa ? m_codigoEmpresa() : 0);
    if (VarName == QLatin1String("gStCodUsua"))
        Value = m_codigoUsuario ? m_codigoUsuario() : QString();
    if (VarName == QLatin1String("gStNomProg"))
        Value = QStringLiteral("DAzArova");
}

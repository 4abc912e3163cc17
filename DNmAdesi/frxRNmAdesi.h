#pragma once

#include <report/DataSetBinding.h>
#include <report/Report.h>

#include <QString>
#include <QVariant>

#include <functional>

namespace data {
class ClientDataSet;
}
class TDtmNmAdesi;

// The assignments report of the data module with what sits beside it: the report frxRNmAdesi with
// its template, the bindings frxDBQryGnEmpre and frxDBQryNmAdesi, the PDF export frxPDFExport1 and
// the designer frxDesigner1 (both settings of the report), and the value callback.
class TfrxRNmAdesi
{
public:
    using DataSetRef = std::function<data::ClientDataSet *()>;
    using CompanyCode = std::function<qint32()>;
    using UserCode = std::function<QString()>;

    // companyCode gives the current company (the tag of the application object); userCode the
    // user code of the maintenance form's CodiUsua. The datasets are looked up at every use, so
    // the report may be made before them.
    TfrxRNmAdesi(DataSetRef QryGnEmpre, DataSetRef QryNmAdesi, CompanyCode companyCode,
                 UserCode userCode);
    // The report of the data module: its datasets QryGnEmpre and QryNmAdesi, the company of the
    // application object and the maintenance form's CodiUsua.
    explicit TfrxRNmAdesi(TDtmNmAdesi &dataModule);
    TfrxRNmAdesi(const TfrxRNmAdesi &) = delete;
    TfrxRNmAdesi &operator=(const TfrxRNmAdesi &) = delete;

    // Prepares the report from the data as it is now and shows it in the preview.
    void ShowReport(bool clearLastReport);

    void frxRNmAdesiGetValue(const QString &VarName, QVariant &Value) const;

    report::Report &report() { return frxRNmAdesi; }
    report::PdfExportSettings &frxPDFExport1() { return frxRNmAdesi.pdfSettings(); }
    report::DesignerDefaults &frxDesigner1() { return frxRNmAdesi.designerDefaults(); }

    report::DataSetBinding frxDBQryGnEmpre;
    report::DataSetBinding frxDBQryNmAdesi;
    report::Report frxRNmAdesi;

private:
    CompanyCode m_companyCode;
    UserCode m_userCode;
};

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
    using ReferenciaDatos = std::function<data::ClientDataSet *()>;
    using CodigoEmpresa = std::function<qint32()>;
    using CodigoUsuario = std::function<QString()>;

    // codigoEmpresa gives the current company (the tag of the application object); codigoUsuario
    // the user code of the maintenance form's CodiUsua. The datasets are looked up at every use, so
    // the report may be made before them.
    TfrxRNmAdesi(ReferenciaDatos QryGnEmpre, ReferenciaDatos QryNmAdesi,
                 CodigoEmpresa codigoEmpresa, CodigoUsuario codigoUsuario);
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
    CodigoEmpresa m_codigoEmpresa;
    CodigoUsuario m_codigoUsuario;
};

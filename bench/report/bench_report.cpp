// bench_report [--count N] [--pdf PATH] [--runs R]
//
// Prints the assignments report of N assignments (1,000 by default) from the data module over a
// real server on a fresh database, and reports the time of preparation (which makes the server
// calls of the calculated fields for every record), the time of rendering to PDF (Qt's writer plus
// qpdf's completion), pages per second of rendering alone and the size of the file.
#include <DNmAdesi/TDtmNmAdesi.h>
#include <DNmAdesi/frxRNmAdesi.h>

#include <suite/connection/SDCOMConnection.h>
#include <suite/context/Ugnnorma.h>

#include <report/PageRenderer.h>
#include <report/PdfExport.h>
#include <ui/Application.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <BenchServer.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string assignmentsSql(int count)
{
    // Designations 1..count of company 1, spread over the 142 nodes of the demo's active tree.
    std::string sql = "DELETE FROM NM_ADESI WHERE COD_EMPR = 1;";
    sql += "DELETE FROM NM_JEDES WHERE COD_EMPR = 1 AND TIP_JEDE = 'D';";
    for (int i = 1; i <= count; ++i) {
        sql += "INSERT INTO NM_JEDES (COD_EMPR, TIP_JEDE, COD_JEDE, NOM_JEDE) VALUES (1, 'D', "
            + std::to_string(i) + ", 'Designación de prueba " + std::to_string(i) + "');";
        sql += "INSERT INTO NM_ADESI (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, TIP_JEDE, COD_JEDE, "
               "COD_ARBO, "
               "IDE_ARBO, RMT_ANIV) VALUES ('JPEREZ', 45000.5, 'A', 1, 'D', "
            + std::to_string(i) + ", 1, 'BI', " + std::to_string(1 + (i * 37) % 142) + ");";
    }
    return sql;
}

} // namespace

int main(int argc, char **argv)
{
    bench::useBuildDefaults();
    QApplication app(argc, argv);
    int count = 1000;
    int runs = 3;
    QString pdfPath;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--count"))
            count = args[++i].toInt();
        else if (args[i] == QLatin1String("--pdf"))
            pdfPath = args[++i];
        else if (args[i] == QLatin1String("--runs"))
            runs = std::max(1, args[++i].toInt());
    }

    ServerFixture fx;
    ServerFixture::Options o;
    o.demo = true;
    o.logLevel = "warn";
    o.sql = {assignmentsSql(count)};
    SDCOMConnection connection;
    bench::startAndLogIn(fx, o, connection);
    Ugnnorma::gStCodiUsua = QStringLiteral("JPEREZ");
    ui::Application::instance().setTag(1);
    TDtmNmAdesi module;
    module.bindConnection(&connection);
    TfrxRNmAdesi &report = module.frxRNmAdesi;
    module.QryGnEmpre->paramByName(QStringLiteral("PSM_COD_EMPR")).value = 1;
    module.QryGnEmpre->open();
    module.QryNmAdesi->openForCompany(QStringLiteral("COD_EMPR"), 1);

    std::printf("assignments: %d (records in the dataset: %d)\n", count,
                module.QryNmAdesi->recordCount());
    double bestPrepare = 1e18, bestDraw = 1e18, bestPdf = 1e18, bestImage = 1e18;
    QByteArray pdf;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        report.frxRNmAdesi.prepareReport(true);
        bestPrepare = std::min(bestPrepare, t.nsecsElapsed() / 1e6);

        t.restart();
        pdf = report::PdfExport::toBytes(report.frxRNmAdesi.preparedReport(),
                                         report.frxRNmAdesi.pdfSettings());
        bestPdf = std::min(bestPdf, t.nsecsElapsed() / 1e6);

        // Drawing alone, without the PDF writer: the page model onto an A4-sized image at 96 dpi.
        const auto &prepared = report.frxRNmAdesi.preparedReport();
        QImage image(816, 1056, QImage::Format_RGB32);
        t.restart();
        for (int page = 0; page < prepared.pageCount(); ++page) {
            image.fill(Qt::white);
            QPainter painter(&image);
            report::PageRenderer::render(painter, prepared, page, QRectF(0, 0, 816, 1056));
        }
        bestImage = std::min(bestImage, t.nsecsElapsed() / 1e6);
        (void)bestDraw;
    }
    const int pages = report.frxRNmAdesi.preparedReport().pageCount();
    std::printf("pages: %d\n", pages);
    std::printf("preparation (with the server calls): %.1f ms (%.2f ms per record)\n", bestPrepare,
                bestPrepare / std::max(1, count));
    std::printf("rendering to PDF (Qt writer + qpdf): %.1f ms, %.0f pages/s\n", bestPdf,
                pages / (bestPdf / 1000));
    std::printf("rendering to a 96 dpi image: %.1f ms, %.0f pages/s\n", bestImage,
                pages / (bestImage / 1000));
    std::printf("PDF size: %lld bytes (%.2f MB)\n", qlonglong(pdf.size()), pdf.size() / 1048576.0);
    if (!pdfPath.isEmpty()) {
        QFile f(pdfPath);
        if (f.open(QIODevice::WriteOnly))
            f.write(pdf);
    }
    return 0;
}

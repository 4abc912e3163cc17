/*
 * Builds the report's layout in code, as one page with a header, a data band and a footer. Each
 * band has its own function that fills a ReportBand and returns it by value, and
 * frxRNmAdesiTemplate puts the three into the page and declares the variables. Text in square
 * brackets is an expression resolved when the report runs: either a dataset field such as
 * [QryNmAdesi."COD_ARBO"] or a variable such as [gStNomProg]. Dataset names must therefore match
 * those given to the bindings.
 */
#include "frxRNmAdesiTemplate.h"

using namespace report;

namespace {

FontSpec arial(double size, bool bold, bool italic = false)
{
    FontSpec f;
    f.family = QStringLiteral("Arial");
    f.pointSize = size;
    f.bold = bold;
    f.italic = italic;
    return f;
}

// Shorthand for a text object. The position is relative to the band that the object is added to,
// and name and text may be adjusted by the caller before it is pushed.
ReportObject memo(const char *name, double left, double top, double width, double height,
                  const QString &text, const FontSpec &font)
{
    return ReportObject::memo(QString::fromLatin1(name), QRectF(left, top, width, height), text,
                              font);
}

ReportBand pageHeader()
{
    ReportBand band;
    band.type = BandType::PageHeader;
    band.name = QStringLiteral("PageHeader1");
    band.height = 25;
    // Lets the band grow beyond its 25 when a stretched text needs more room.
    band.canStretch = true;

    ReportObject picture;
    picture.kind = ObjectKind::Picture;
    picture.name = QStringLiteral("Picture1");
    picture.geometry = QRectF(0, 0, 40, 25);
    // The picture comes from a field of the company dataset, so it follows the company and is not
    // stored in the template.
    picture.dataSet = QStringLiteral("QryGnEmpre");
    picture.dataField = QStringLiteral("BMP_REPO");
    picture.center = true;
    picture.highQuality = false;
    picture.transparent = false;
    band.objects.push_back(picture);

    ReportObject name = memo("QryGnEmpreNOM_EMPR", 40, 3, 120, 5,
                             QStringLiteral("[QryGnEmpre.\"NOM_EMPR\"]"), arial(10, true));
    name.stretchMode = StretchMode::MaxHeight;
    band.objects.push_back(name);

    ReportObject nit = memo("QryGnEmpreNIT_EMPR", 110, 8, 50, 4,
                            QStringLiteral("NIT: [QryGnEmpre.\"NIT_EMPR\"]"), arial(8, true));
    // Moves this line down only if the stretched company name above reaches it; the name ends at 3
    // + 5 = 8, exactly where this line starts.
    nit.shiftMode = ShiftMode::WhenOverlapped;
    band.objects.push_back(nit);

    ReportObject title =
        memo("Memo1", 40, 11.97, 120, 4, QStringLiteral("NOMINA - Asignaciones"), arial(8, true));
    title.stretchMode = StretchMode::MaxHeight;
    title.shiftMode = ShiftMode::WhenOverlapped;
    band.objects.push_back(title);

    ReportObject subtitle =
        memo("Memo2", 40, 15.97, 120, 4, QStringLiteral("Asignaciones"), arial(8, true));
    subtitle.stretchMode = StretchMode::MaxHeight;
    subtitle.shiftMode = ShiftMode::WhenOverlapped;
    band.objects.push_back(subtitle);

    // Page, date and time share one format and differ in name and text alone. They stack at tops
    // 8, 12 and 16, so the last ends at 20, inside the band's height of 25.
    const std::pair<const char *, QString> system[] = {
        {"SysMemo1", QStringLiteral("Página: [PAGE#]")},
        {"SysMemo2", QStringLiteral("Fecha: [DATE]")},
        {"SysMemo3", QStringLiteral("Hora: [TIME]")},
    };
    double top = 8;
    for (const auto &[objectName, text] : system) {
        ReportObject s = memo(objectName, 170, top, 26, 4, text, arial(6, true));
        // The object is made as a plain text and then turned into system text, the kind used for
        // these page, date and time placeholders.
        s.kind = ObjectKind::SystemText;
        s.vAlign = VAlign::Center;
        band.objects.push_back(s);
        top += 4;
    }
    return band;
}

ReportBand masterData()
{
    ReportBand band;
    band.type = BandType::MasterData;
    band.name = QStringLiteral("MasterData1");
    band.height = 110;
    // Ties the band to the assignments dataset, under the same name that the binding
    // frxDBQryNmAdesi was given.
    band.dataSet = QStringLiteral("QryNmAdesi");

    // Turns a field name into a report expression: COD_JEDE gives [QryNmAdesi."COD_JEDE"].
    auto field = [](const char *f) {
        return QStringLiteral("[QryNmAdesi.\"%1\"]").arg(QLatin1String(f));
    };
    // Both helpers append straight to the band, so the order of the calls is the order of the
    // objects in it. Labels are bold and 25 wide, values are plain and 194 wide.
    auto label = [&](const char *name, double top, const QString &text) {
        band.objects.push_back(memo(name, 0, top, 25, 5, text, arial(10, true)));
    };
    auto value = [&](const char *name, double top, const QString &text) {
        band.objects.push_back(memo(name, 0, top, 194, 5, text, arial(10, false)));
    };
    label("Memo7", 0.41, QStringLiteral("Designación"));
    value("QryNmAdesiCOD_JEDE", 6.47, field("COD_JEDE") + QLatin1Char(' ') + field("DtfNmbDesig"));
    label("Memo8", 13, QStringLiteral("Arbol"));
    value("QryNmAdesiCOD_ARBO", 20,
          field("COD_ARBO") + QLatin1Char(' ') + field("IDE_ARBO") + QLatin1Char(' ')
              + field("DtfNmbArbol"));
    // The seven levels: label and value lines alternate every 6 mm from 26 mm down.
    const char *labels[] = {"Memo9", "Memo10", "Memo12", "Memo14", "Memo16", "Memo18", "Memo20"};
    // Parallel to labels: entry level - 1 of both arrays belongs to the same level. The names
    // follow no formula, hence the lists.
    const char *values[] = {
        "QryNmAdesiDtfCodNiv1", "Memo11", "Memo13", "Memo15", "Memo17", "Memo19", "Memo21"};
    for (int level = 1; level <= 7; ++level) {
        // Level 1 has its label at 26 and its value at 32; level 7 has them at 98 and 104. That
        // last value ends at 109, just inside the band's height of 110, so an eighth level would
        // need a taller band.
        const double top = 26 + (level - 1) * 12;
        // Kept in named variables because constData() points into them while field() reads it.
        // Level 3 gives DtfCodNiv3 and DtfNmbNiv3.
        const QByteArray code = "DtfCodNiv" + QByteArray::number(level);
        const QByteArray nameField = "DtfNmbNiv" + QByteArray::number(level);
        label(labels[level - 1], top, QStringLiteral("Nivel %1").arg(level));
        value(values[level - 1], top + 6,
              field(code.constData()) + QLatin1Char(' ') + field(nameField.constData()));
    }
    band.objects.push_back(ReportObject::line(QStringLiteral("Line1"), QRectF(0, 0, 196, 0)));
    // Closes the band at its lower edge; the 110 has to follow band.height if that changes.
    band.objects.push_back(ReportObject::line(QStringLiteral("Line2"), QRectF(0, 110, 196, 0)));
    return band;
}

ReportBand pageFooter()
{
    ReportBand band;
    band.type = BandType::PageFooter;
    band.name = QStringLiteral("PageFooter1");
    band.height = 4;
    ReportObject program =
        memo("Memo3", 0, 0, 40, 4, QStringLiteral("Orvane: [gStNomProg]"), arial(8, false));
    // Right alignment ends this text at 40, leaving a gap before the user text that starts at 60.
    program.hAlign = HAlign::Right;
    band.objects.push_back(program);
    band.objects.push_back(
        memo("Memo4", 60, 0, 50, 4, QStringLiteral("Usuario: [gStCodUsua]"), arial(8, false)));
    // The branding of the printed lists: the product line and its maker.
    band.objects.push_back(
        memo("Memo5", 110, 0, 50, 4, QStringLiteral("Orvane Nómina"), arial(8, false)));
    band.objects.push_back(
        memo("Memo6", 160, 0, 36, 4, QStringLiteral("Orvane Sistemas"), arial(8, false, true)));
    return band;
}

} // namespace

ReportTemplate frxRNmAdesiTemplate()
{
    ReportTemplate t;
    t.name = QStringLiteral("Asignaciones");
    t.scriptLanguage = QStringLiteral("PascalScript");
    // An empty main block: the report runs no script statements of its own.
    t.scriptText = {QStringLiteral("begin"), QString(), QStringLiteral("end.")};

    // These four names are the ones frxRNmAdesiGetValue tests for, so a rename has to be made in
    // both places. The leading space is part of the category names.
    t.variables.addCategory(QStringLiteral(" Globales"));
    t.variables.add(QStringLiteral("gStCodUsua"));
    t.variables.add(QStringLiteral("gStDateFormat"));
    t.variables.add(QStringLiteral("gStNomProg"));
    t.variables.addCategory(QStringLiteral(" Reporte"));
    t.variables.add(QStringLiteral("gSmCodEmpr"));

    ReportPage page;
    page.name = QStringLiteral("Page1");
    page.setPaperSizeCode(1); // Letter, 215.9 x 279.4 mm
    page.landscape = false;
    page.margins = QMarginsF(10, 10, 10, 10);
    page.bands.push_back(pageHeader());
    page.bands.push_back(masterData());
    page.bands.push_back(pageFooter());
    t.pages.push_back(std::move(page));
    return t;
}

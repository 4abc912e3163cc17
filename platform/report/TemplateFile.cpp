/*
 * Turns a report template into an indented JSON document and back, and stores it on disk. Writing
 * goes down from pages to bands to objects, and reading follows the same tree, so a key added on
 * one side must be added on the other. Missing keys mostly take defaults, while numbers and texts
 * of the wrong type, numbers out of range and unknown enum names raise rtl::Error. The template is
 * built as a local value and returned only when complete, so a failed load yields no half-read
 * result.
 */
#include "TemplateFile.h"

#include <rtl/Exceptions.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace report {
namespace {

const QString kFormat = QStringLiteral("dazarova-report-template");

// Because this never returns, callers need no else branch: the code after the call runs only when
// the check has passed.
[[noreturn]] void invalid(const QString &what)
{
    throw rtl::Error(QStringLiteral("La plantilla de informe no es válida: %1").arg(what));
}

QString colorText(const QColor &c)
{
    // An invalid colour means no colour and is stored as an empty string, which colorOf turns back
    // into an invalid colour.
    if (!c.isValid())
        return {};
    // Alpha is written only when the colour is not opaque: opaque red gives #ff0000, red with
    // alpha 128 gives #80ff0000.
    return c.name(c.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
}

QColor colorOf(const QJsonValue &v, const QColor &fallback)
{
    // A missing key takes the fallback, unlike an empty string, which explicitly says there is no
    // colour.
    if (!v.isString())
        return fallback;
    const QString text = v.toString();
    if (text.isEmpty())
        return {};
    const QColor c = QColor::fromString(text);
    if (!c.isValid())
        invalid(QStringLiteral("color '%1'").arg(text));
    return c;
}

// The limits are inclusive and apply to values found in the JSON, not to the fallback. A JSON null
// counts as present and is refused, since it is not a number.
double number(const QJsonObject &o, const char *key, double fallback, double min = -1e6,
              double max = 1e6)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return fallback;
    if (!v.isDouble() || v.toDouble() < min || v.toDouble() > max)
        invalid(QStringLiteral("'%1'").arg(QLatin1String(key)));
    return v.toDouble();
}

QString text(const QJsonObject &o, const char *key, const QString &fallback = {})
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return fallback;
    if (!v.isString())
        invalid(QStringLiteral("'%1'").arg(QLatin1String(key)));
    return v.toString();
}

// Unlike number and text, this does not throw on a value of another type but uses the fallback.
bool flag(const QJsonObject &o, const char *key, bool fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isBool() ? v.toBool() : fallback;
}

QJsonObject fontJson(const FontSpec &f)
{
    return {{"family", f.family}, {"size", f.pointSize},      {"bold", f.bold},
            {"italic", f.italic}, {"underline", f.underline}, {"color", colorText(f.color)}};
}

FontSpec fontOf(const QJsonObject &o)
{
    FontSpec f;
    // The members' own initial values serve as fallbacks, so the default family and size are
    // defined in FontSpec alone.
    f.family = text(o, "family", f.family);
    f.pointSize = number(o, "size", f.pointSize, 1, 1000);
    f.bold = flag(o, "bold", false);
    f.italic = flag(o, "italic", false);
    f.underline = flag(o, "underline", false);
    f.color = colorOf(o.value(QLatin1String("color")), Qt::black);
    return f;
}

QJsonObject rectJson(const QRectF &r)
{
    return {{"left", r.left()}, {"top", r.top()}, {"width", r.width()}, {"height", r.height()}};
}

QRectF rectOf(const QJsonObject &o)
{
    // Left and top may be negative, down to the default limit of number; width and height start at
    // 0.
    return QRectF(number(o, "left", 0), number(o, "top", 0), number(o, "width", 0, 0),
                  number(o, "height", 0, 0));
}

QJsonObject objectJson(const ReportObject &o)
{
    QJsonObject j {{"kind", toString(o.kind)}, {"name", o.name}};
    // The rectangle is stored flat among the object's own keys, where rectOf looks for it. Another
    // key called "width" at this level would overwrite the rectangle's, hence "lineWidth" below
    // and a nested object for the frame.
    const QJsonObject r = rectJson(o.geometry);
    for (auto it = r.begin(); it != r.end(); ++it)
        j.insert(it.key(), it.value());
    // Each kind saves only the members it uses. Whatever else the object holds is dropped here and
    // comes back with its default value.
    if (o.kind == ObjectKind::Line) {
        j.insert("color", colorText(o.lineColor));
        j.insert("lineWidth", o.lineWidth);
        return j;
    }
    j.insert("frame",
             QJsonObject {{"sides", int(o.frame.sides)},
                          {"color", colorText(o.frame.color)},
                          {"width", o.frame.width}});
    j.insert("fill", colorText(o.fill));
    if (o.kind == ObjectKind::Picture) {
        j.insert("dataSet", o.dataSet);
        j.insert("dataField", o.dataField);
        j.insert("center", o.center);
        j.insert("keepAspectRatio", o.keepAspectRatio);
        j.insert("stretched", o.stretched);
        j.insert("highQuality", o.highQuality);
        j.insert("transparent", o.transparent);
        return j;
    }
    // Memo and system text share this last part, being the kinds that have not returned above.
    j.insert("text", o.text);
    j.insert("font", fontJson(o.font));
    j.insert("hAlign", toString(o.hAlign));
    j.insert("vAlign", toString(o.vAlign));
    j.insert("wordWrap", o.wordWrap);
    j.insert("gapX", o.gapX);
    j.insert("gapY", o.gapY);
    j.insert("lineSpacing", o.lineSpacing);
    j.insert("stretch", toString(o.stretchMode));
    j.insert("shift", toString(o.shiftMode));
    return j;
}

ReportObject objectOf(const QJsonObject &j)
{
    ReportObject o;
    // The kind is read first because it decides which keys are looked at. It has no default:
    // without it the lookup throws.
    o.kind = objectKindFromString(text(j, "kind"));
    o.name = text(j, "name");
    o.geometry = rectOf(j);
    if (o.kind == ObjectKind::Line) {
        o.lineColor = colorOf(j.value("color"), Qt::black);
        o.lineWidth = number(j, "lineWidth", o.lineWidth, 0, 100);
        return o;
    }
    // A missing frame reads as an empty object, which gives no sides, black and the default width.
    const QJsonObject frame = j.value("frame").toObject();
    // The sides are FrameSide bits added together: left and bottom are 1 + 8 = 9. The upper limit
    // FrameAll keeps out unknown bits.
    o.frame.sides = unsigned(number(frame, "sides", 0, 0, FrameAll));
    o.frame.color = colorOf(frame.value("color"), Qt::black);
    o.frame.width = number(frame, "width", o.frame.width, 0, 100);
    o.fill = colorOf(j.value("fill"), QColor());
    if (o.kind == ObjectKind::Picture) {
        o.dataSet = text(j, "dataSet");
        o.dataField = text(j, "dataField");
        o.center = flag(j, "center", o.center);
        o.keepAspectRatio = flag(j, "keepAspectRatio", o.keepAspectRatio);
        o.stretched = flag(j, "stretched", o.stretched);
        o.highQuality = flag(j, "highQuality", o.highQuality);
        o.transparent = flag(j, "transparent", o.transparent);
        return o;
    }
    o.text = text(j, "text");
    o.font = fontOf(j.value("font").toObject());
    // These fallbacks are names that must exist in the tables of ReportTypes.cpp, as they pass
    // through the same lookup as text from the file.
    o.hAlign = hAlignFromString(text(j, "hAlign", QStringLiteral("left")));
    o.vAlign = vAlignFromString(text(j, "vAlign", QStringLiteral("top")));
    o.wordWrap = flag(j, "wordWrap", true);
    o.gapX = number(j, "gapX", o.gapX, 0, 100);
    o.gapY = number(j, "gapY", o.gapY, 0, 100);
    o.lineSpacing = number(j, "lineSpacing", o.lineSpacing, 0, 100);
    o.stretchMode = stretchModeFromString(text(j, "stretch", QStringLiteral("none")));
    o.shiftMode = shiftModeFromString(text(j, "shift", QStringLiteral("never")));
    return o;
}

} // namespace

QByteArray TemplateFile::toJson(const ReportTemplate &t)
{
    QJsonArray variables;
    // Headings are entries too, so the list order carries the categories. Values are saved as
    // text: a number 5 comes back as the string "5".
    for (const auto &v : t.variables.entries())
        variables.append(QJsonObject {{"name", v.name}, {"value", v.value.toString()}});
    QJsonArray pages;
    for (const ReportPage &p : t.pages) {
        QJsonArray bands;
        for (const ReportBand &b : p.bands) {
            QJsonArray objects;
            for (const ReportObject &o : b.objects)
                objects.append(objectJson(o));
            bands.append(QJsonObject {{"type", toString(b.type)},
                                      {"name", b.name},
                                      {"height", b.height},
                                      {"canStretch", b.canStretch},
                                      {"dataSet", b.dataSet},
                                      {"rowCount", b.rowCount},
                                      {"objects", objects}});
        }
        pages.append(QJsonObject {{"name", p.name},
                                  {"paperSize", p.paperSizeCode},
                                  {"width", p.paperSize.width()},
                                  {"height", p.paperSize.height()},
                                  {"landscape", p.landscape},
                                  {"margins",
                                   QJsonObject {{"left", p.margins.left()},
                                                {"top", p.margins.top()},
                                                {"right", p.margins.right()},
                                                {"bottom", p.margins.bottom()}}},
                                  {"bands", bands}});
    }
    QJsonObject root {{"format", kFormat},
                      {"version", kVersion},
                      {"name", t.name},
                      {"scriptLanguage", t.scriptLanguage},
                      {"script", QJsonArray::fromStringList(t.scriptText)},
                      {"variables", variables},
                      {"pages", pages}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

ReportTemplate TemplateFile::fromJson(const QByteArray &json)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        invalid(QStringLiteral("no es un documento JSON (%1)").arg(error.errorString()));
    const QJsonObject root = doc.object();
    if (root.value("format").toString() != kFormat)
        invalid(QStringLiteral("formato desconocido"));
    // Only the current version is accepted, so raising kVersion shuts out files saved before
    // unless a conversion is added here. A missing version reads as 0.
    if (root.value("version").toInt() != kVersion)
        invalid(QStringLiteral("versión %1 no admitida").arg(root.value("version").toInt()));
    ReportTemplate t;
    t.name = text(root, "name");
    t.scriptLanguage = text(root, "scriptLanguage", t.scriptLanguage);
    // toArray gives an empty array for a missing key, so script, variables, pages, bands and
    // objects may all be left out.
    for (const auto &line : root.value("script").toArray())
        t.scriptText.append(line.toString());
    for (const auto &v : root.value("variables").toArray()) {
        const QJsonObject o = v.toObject();
        const QString name = text(o, "name");
        if (name.isEmpty())
            invalid(QStringLiteral("variable sin nombre"));
        // A heading's value is not read. An empty value becomes an invalid QVariant, so a variable
        // without a value survives the round trip. When a name is repeated, the last value wins,
        // at the first one's position.
        if (ReportVariables::isCategoryName(name))
            t.variables.addCategory(name);
        else
            t.variables.add(name,
                            o.value("value").toString().isEmpty()
                                ? QVariant()
                                : QVariant(o.value("value").toString()));
    }
    for (const auto &pv : root.value("pages").toArray()) {
        const QJsonObject po = pv.toObject();
        ReportPage p;
        p.name = text(po, "name");
        p.paperSizeCode = int(number(po, "paperSize", 9, 0, 100000));
        // A page without a size becomes 210 by 297 mm, and one without margins gets 10 mm on each
        // side. The minimum of 1 rules out a page with no area.
        p.paperSize =
            QSizeF(number(po, "width", 210, 1, 10000), number(po, "height", 297, 1, 10000));
        p.landscape = flag(po, "landscape", false);
        const QJsonObject m = po.value("margins").toObject();
        p.margins = QMarginsF(number(m, "left", 10, 0, 1000), number(m, "top", 10, 0, 1000),
                              number(m, "right", 10, 0, 1000), number(m, "bottom", 10, 0, 1000));
        for (const auto &bv : po.value("bands").toArray()) {
            const QJsonObject bo = bv.toObject();
            ReportBand b;
            // The type is required, like an object's kind; the other band keys have defaults.
            b.type = bandTypeFromString(text(bo, "type"));
            b.name = text(bo, "name");
            b.height = number(bo, "height", 0, 0, 10000);
            b.canStretch = flag(bo, "canStretch", false);
            b.dataSet = text(bo, "dataSet");
            b.rowCount = int(number(bo, "rowCount", 0, 0, 100000));
            for (const auto &ov : bo.value("objects").toArray())
                b.objects.push_back(objectOf(ov.toObject()));
            p.bands.push_back(std::move(b));
        }
        t.pages.push_back(std::move(p));
    }
    return t;
}

void TemplateFile::save(const ReportTemplate &reportTemplate, const QString &path)
{
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failure at
    // any step leaves the previous template intact.
    QSaveFile file(path);
    const QByteArray json = toJson(reportTemplate);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit())
        throw rtl::Error(
            QStringLiteral("No se puede escribir el archivo %1: %2").arg(path, file.errorString()));
}

ReportTemplate TemplateFile::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw rtl::Error(
            QStringLiteral("No se puede abrir el archivo %1: %2").arg(path, file.errorString()));
    // Errors in the content come from fromJson and do not mention the path, unlike the one above.
    return fromJson(file.readAll());
}

} // namespace report

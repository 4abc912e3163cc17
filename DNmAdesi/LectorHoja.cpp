/*
 * Turns a spreadsheet file into rows of texts. leerHoja picks the path by extension: leerXlsx for
 * a workbook, leerCsv for other files. The workbook path opens the zip and goes from the workbook
 * to its first sheet's relation, then to the shared strings and finally to the cells, because a
 * cell may hold only an index into those strings. Failures leave as rtl::Error with a text for the
 * user. Row 0 of the result is the first row read, normally the titles.
 */
#include "LectorHoja.h"

#include <rtl/Exceptions.h>

#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

#include <zip.h>

#include <memory>

namespace {

// The separator is the one the header line uses, outside quotes: ';' or ','.
QChar separadorDe(const QString &text)
{
    // Only the first line is counted, up to a line break outside quotes. A tie goes to ';', so
    // "a;b,c" splits at ';', and a line with neither character falls back to ','.
    int semis = 0, commas = 0;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('\n') && !quoted)
            break;
        // A doubled quote flips the flag twice, so it leaves the state as it was.
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char(';'))
            ++semis;
        else if (!quoted && c == QLatin1Char(','))
            ++commas;
    }
    return semis >= commas && semis > 0 ? QLatin1Char(';') : QLatin1Char(',');
}

using Zip = std::unique_ptr<zip_t, decltype(&zip_discard)>;

// Reads one zip entry whole into memory. An absent optional part comes back as an empty array,
// while an absent required one raises, so callers passing false must cope with empty bytes.
QByteArray parte(zip_t *zip, const QString &name, bool required = true)
{
    zip_stat_t st;
    zip_stat_init(&st);
    const QByteArray n = name.toUtf8();
    if (zip_stat(zip, n.constData(), 0, &st) != 0) {
        if (required)
            throw rtl::Error(QStringLiteral("El libro no tiene la parte %1").arg(name));
        return {};
    }
    // A workbook part of more than 256 MB is refused rather than read into memory.
    if (!(st.valid & ZIP_STAT_SIZE) || st.size > (zip_uint64_t(256) << 20))
        throw rtl::Error(QStringLiteral("La parte %1 del libro es demasiado grande").arg(name));
    zip_file_t *f = zip_fopen(zip, n.constData(), 0);
    if (!f)
        throw rtl::Error(QStringLiteral("No se pudo leer la parte %1 del libro").arg(name));
    // The buffer can start uninitialized because the size check below accepts only a read that
    // filled all of it.
    QByteArray out(qsizetype(st.size), Qt::Uninitialized);
    const zip_int64_t got = zip_fread(f, out.data(), st.size);
    // Closed before the check, so the throw below does not leak the entry. A failed read gives a
    // negative count, which the signed comparison also catches.
    zip_fclose(f);
    if (got != zip_int64_t(st.size))
        throw rtl::Error(QStringLiteral("No se pudo leer la parte %1 del libro").arg(name));
    return out;
}

// QXmlStreamReader does not throw: on bad XML its loop simply ends, as at the end of the document.
// Without this call after a loop, a damaged part would pass as a short one.
void comprobar(const QXmlStreamReader &xml, const QString &name)
{
    if (xml.hasError())
        throw rtl::Error(
            QStringLiteral("La parte %1 del libro está dañada: %2").arg(name, xml.errorString()));
}

// The text of the element the reader stands on, its <t> pieces joined (rich text has several).
QString textoDe(QXmlStreamReader &xml)
{
    QString out;
    // The closing name is taken from the element itself, so this serves both a shared "si" and an
    // inline string, where the reader stands on the cell "c".
    const QString end = xml.name().toString();
    while (xml.readNext() != QXmlStreamReader::Invalid) {
        if (xml.isEndElement() && xml.name() == end)
            break;
        if (xml.isStartElement() && xml.name() == QLatin1String("t"))
            out += xml.readElementText();
    }
    return out;
}

// Zero-based column from the letters of a cell reference, read as base 26 with digits 1 to 26:
// "A1" gives 0, "AA7" gives 1 * 26 + 1 - 1 = 26. A reference that does not start with a capital
// letter gives -1, which leerXlsx refuses.
int columnaDe(const QStringView ref)
{
    int col = 0;
    for (const QChar c : ref) {
        if (c < QLatin1Char('A') || c > QLatin1Char('Z'))
            break;
        col = col * 26 + (c.unicode() - 'A' + 1);
    }
    return col - 1;
}

// Fifteen significant digits hide the binary noise of stored doubles: "0.30000000000000004"
// becomes "0.3", and "12.0" becomes "12". A text that is no number, an empty one included, is
// returned unchanged.
QString numero(const QString &v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? QString::number(d, 'g', 15) : v;
}

} // namespace

QList<QStringList> leerCsv(const QByteArray &bytes)
{
    QString text = QString::fromUtf8(bytes);
    // Left in place, the byte order mark would become part of the first title.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QChar sep = separadorDe(text);
    QList<QStringList> rows;
    QStringList row;
    QString field;
    // "any" records that the line held a quote or a separator, so a line with just "" still gives
    // a row with one empty field. A wholly empty line gives no row.
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Inside quotes a doubled quote stands for one, and the index skips its second
                // half. Separators and line breaks in there are plain text.
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
            any = true;
        } else if (c == sep) {
            row << field;
            field.clear();
            any = true;
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // CR, LF and CR LF each end a row; the pair is consumed together.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            if (any || !field.isEmpty())
                rows << (row << field);
            row.clear();
            field.clear();
            any = false;
        } else {
            field += c;
        }
    }
    // The last line may lack a line break, so what is pending is added here. An unclosed quote
    // also ends here, with the rest of the text in its field.
    if (any || !field.isEmpty())
        rows << (row << field);
    return rows;
}

QList<QStringList> leerXlsx(const QString &path)
{
    int err = 0;
    Zip zip(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err), &zip_discard);
    if (!zip)
        throw rtl::Error(QStringLiteral("El archivo %1 no es un libro de Excel").arg(path));

    // The first sheet of the workbook, through the workbook's relations.
    QString relacion;
    {
        QXmlStreamReader xml(parte(zip.get(), QStringLiteral("xl/workbook.xml")));
        while (!xml.atEnd() && relacion.isEmpty()) {
            xml.readNext();
            // The relation id is matched by local name, whatever prefix the attribute has;
            // "sheetId" is a different name and is passed over. The loop stops at the first sheet
            // that gives an id.
            if (xml.isStartElement() && xml.name() == QLatin1String("sheet"))
                for (const QXmlStreamAttribute &a : xml.attributes())
                    if (a.name() == QLatin1String("id"))
                        relacion = a.value().toString();
        }
        comprobar(xml, QStringLiteral("xl/workbook.xml"));
    }
    // Stays in force when the relations part is absent or has no entry for the id.
    QString hoja = QStringLiteral("xl/worksheets/sheet1.xml");
    {
        QXmlStreamReader xml(parte(zip.get(), QStringLiteral("xl/_rels/workbook.xml.rels"), false));
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("Relationship")
                && xml.attributes().value(QLatin1String("Id")) == relacion) {
                QString target = xml.attributes().value(QLatin1String("Target")).toString();
                // A target with a leading slash counts from the root of the zip, others from
                // "xl/": "worksheets/sheet2.xml" becomes "xl/worksheets/sheet2.xml".
                hoja = target.startsWith(QLatin1Char('/')) ? target.mid(1)
                                                           : QStringLiteral("xl/") + target;
            }
        }
    }
    if (hoja.contains(QLatin1String("..")))
        throw rtl::Error(QStringLiteral("El libro nombra una hoja fuera de su carpeta"));

    // Kept in document order, because cells of type "s" refer to these texts by position.
    QStringList compartidos;
    {
        QXmlStreamReader xml(parte(zip.get(), QStringLiteral("xl/sharedStrings.xml"), false));
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("si"))
                compartidos << textoDe(xml);
        }
        comprobar(xml, QStringLiteral("xl/sharedStrings.xml"));
    }

    QList<QStringList> rows;
    QXmlStreamReader xml(parte(zip.get(), hoja));
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("c"))
            continue;
        const QString ref = xml.attributes().value(QLatin1String("r")).toString();
        const QString tipo = xml.attributes().value(QLatin1String("t")).toString();
        int fila = 0;
        for (const QChar c : ref)
            if (c.isDigit())
                fila = fila * 10 + c.digitValue();
        const int col = columnaDe(ref);
        // Row and column decide how far the lists below are padded, so they are bounded first. A
        // cell without a reference gives row 0 and is refused too.
        if (fila < 1 || col < 0 || fila > 1000000 || col > 16383)
            throw rtl::Error(QStringLiteral("Celda fuera de la hoja: %1").arg(ref));
        QString valor;
        if (tipo == QLatin1String("inlineStr")) {
            valor = textoDe(xml);
        } else {
            QString v;
            // Only the stored value "v" is taken; a formula beside it is skipped.
            while (xml.readNext() != QXmlStreamReader::Invalid) {
                if (xml.isEndElement() && xml.name() == QLatin1String("c"))
                    break;
                if (xml.isStartElement() && xml.name() == QLatin1String("v"))
                    v = xml.readElementText();
            }
            if (tipo == QLatin1String("s")) {
                const int i = v.toInt();
                // An index outside the table gives an empty text, not an error.
                valor = i >= 0 && i < compartidos.size() ? compartidos[i] : QString();
            } else if (tipo == QLatin1String("str") || tipo == QLatin1String("e")) {
                valor = v;
            } else if (tipo == QLatin1String("b")) {
                valor = v == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("0");
            } else {
                // The cell's style is not consulted, so a date stored as a serial number arrives
                // as that number.
                valor = numero(v);
            }
        }
        // Blank rows and cells may be absent from the XML, so the gaps are filled to keep
        // positions true. "C5" in an empty result makes five rows, the last with three texts, and
        // the value lands in rows[4][2].
        while (rows.size() < fila)
            rows.append(QStringList());
        QStringList &r = rows[fila - 1];
        while (r.size() <= col)
            r.append(QString());
        r[col] = valor;
    }
    comprobar(xml, hoja);
    return rows;
}

// The extension alone decides, in upper or lower case; whatever does not end in .xlsx is read as
// CSV text.
QList<QStringList> leerHoja(const QString &path)
{
    if (path.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        return leerXlsx(path);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw rtl::Error(QStringLiteral("No se pudo abrir %1: %2").arg(path, f.errorString()));
    return leerCsv(f.readAll());
}

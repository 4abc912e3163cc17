/*
 * Puts numbered objects on a device and notes the offset where each begins, from which finish()
 * builds the cross-reference table. A number is reserved, its object is written, and finish()
 * comes last. The offsets hold because every byte goes through put(), which counts it; nothing
 * else may write to the device meanwhile.
 */
#include "PdfObjectWriter.h"

#include <rtl/Exceptions.h>

#include <QIODevice>

#include <cmath>
#include <cstdio>

namespace report {

PdfObjectWriter::PdfObjectWriter(QIODevice &out)
    : m_out(out)
{
    // A binary comment after the header tells transfer programs the file is binary.
    put(QByteArrayLiteral("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"));
}

void PdfObjectWriter::put(const QByteArray &bytes)
{
    if (m_out.write(bytes) != bytes.size())
        throw rtl::Error(
            QStringLiteral("No se pudo escribir el documento PDF: %1").arg(m_out.errorString()));
    m_written += bytes.size();
}

int PdfObjectWriter::reserve()
{
    // Object numbers start at 1, so the new size is the number of the entry just added.
    m_offsets.push_back(-1);
    return int(m_offsets.size());
}

void PdfObjectWriter::writeObject(int number, const QByteArray &body)
{
    // at() throws for a number that was never reserved.
    m_offsets.at(std::size_t(number - 1)) = m_written;
    put(QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n");
}

void PdfObjectWriter::writeStream(int number, const QByteArray &dictionary, const QByteArray &data,
                                  bool deflated)
{
    m_offsets.at(std::size_t(number - 1)) = m_written;
    put(QByteArray::number(number) + " 0 obj\n<< " + dictionary
        + (deflated ? " /Filter /FlateDecode" : "") + " /Length " + QByteArray::number(data.size())
        + " >>\nstream\n");
    put(data);
    put(QByteArrayLiteral("\nendstream\nendobj\n"));
}

void PdfObjectWriter::finish(int root, int info, const QByteArray &id)
{
    const qint64 xref = m_written;
    // Entry 0 is the head of the list of free objects and counts too: three objects give "0 4"
    // here and /Size 4 below.
    QByteArray table = "xref\n0 " + QByteArray::number(qsizetype(m_offsets.size()) + 1)
        + "\n0000000000 65535 f \n";
    char entry[32];
    for (const qint64 offset : m_offsets) {
        if (offset < 0)
            throw rtl::Error(QStringLiteral("El documento PDF quedó incompleto"));
        std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", static_cast<long long>(offset));
        table += entry;
    }
    table += "trailer\n<< /Size " + QByteArray::number(qsizetype(m_offsets.size()) + 1) + " /Root "
        + QByteArray::number(root) + " 0 R /Info " + QByteArray::number(info) + " 0 R /ID [<"
        + id.toHex() + "> <" + id.toHex() + ">] >>\nstartxref\n" + QByteArray::number(xref)
        + "\n%%EOF\n";
    put(table);
}

void PdfObjectWriter::appendNumber(QByteArray &out, double value)
{
    if (!std::isfinite(value))
        value = 0;
    // Works in ten-thousandths: 2.5 becomes 25000, split into 2 and 5000. A tiny negative such as
    // -0.00001 rounds to 0 and gets no sign.
    long long scaled = std::llround(value * 10000);
    if (scaled < 0) {
        out += '-';
        scaled = -scaled;
    }
    char digits[24];
    int n = std::snprintf(digits, sizeof digits, "%lld", scaled / 10000);
    out.append(digits, n);
    int fraction = int(scaled % 10000);
    if (fraction == 0)
        return;
    // Each zero dropped shortens the padding as well: 0.05 leaves 500, then 5 with two places,
    // written ".05".
    int places = 4;
    while (fraction % 10 == 0) {
        fraction /= 10;
        --places;
    }
    n = std::snprintf(digits, sizeof digits, ".%0*d", places, fraction);
    out.append(digits, n);
}

QByteArray PdfObjectWriter::number(double value)
{
    QByteArray out;
    appendNumber(out, value);
    return out;
}

QByteArray PdfObjectWriter::textString(const QString &text)
{
    QByteArray utf16("\xfe\xff", 2);
    // High byte first, as the mark announces: "Ñ" gives <feff00d1>. A character beyond 16 bits
    // goes out as its two surrogates.
    for (const QChar c : text)
        utf16.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
    return '<' + utf16.toHex() + '>';
}

QByteArray PdfObjectWriter::deflate(const QByteArray &data)
{
    // qCompress puts the length in four bytes before zlib's stream.
    return qCompress(data, 6).mid(4);
}

} // namespace report

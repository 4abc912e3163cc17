#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

class QIODevice;

namespace report {

// Writes the objects of a PDF file one after the other onto a device, numbered as they are
// reserved, then the cross-reference table and the trailer. Objects may be written in any order
// once their number is reserved, so a page can name a font written at the end.
class PdfObjectWriter
{
public:
    // Throws rtl::Error when the device refuses bytes.
    explicit PdfObjectWriter(QIODevice &out);

    int reserve();
    void writeObject(int number, const QByteArray &body);
    // A stream whose data is already compressed with zlib (FlateDecode) when `deflated`.
    void writeStream(int number, const QByteArray &dictionary, const QByteArray &data,
                     bool deflated);
    // The cross-reference table and the trailer; every reserved object must have been written.
    void finish(int root, int info, const QByteArray &id);

    // A number as PDF writes it: at most four decimals, no exponent, no trailing zeros.
    static void appendNumber(QByteArray &out, double value);
    static QByteArray number(double value);
    // A text string (UTF-16 with its byte order mark) in hexadecimal.
    static QByteArray textString(const QString &text);
    // zlib's format, as FlateDecode reads it.
    static QByteArray deflate(const QByteArray &data);

private:
    void put(const QByteArray &bytes);

    QIODevice &m_out;
    qint64 m_written = 0;
    std::vector<qint64> m_offsets; // by number - 1; -1 while reserved and not written
};

} // namespace report

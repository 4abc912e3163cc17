#pragma once

// Reads a PDF back with poppler's command-line tools, as a user's viewer would see it.
#include <QList>
#include <QRectF>
#include <QString>

struct PdfWord
{
    int page = 0; // 1-based
    QString text;
    QRectF box; // mm from the page's top-left corner
};

class PdfReader
{
public:
    explicit PdfReader(QString path)
        : m_path(std::move(path))
    {
    }

    // pdftotext -bbox: every word with its box.
    QList<PdfWord> words() const;
    // The words of one page joined by blanks, in reading order.
    QString pageText(int page) const;
    int pageCount() const;
    // pdfinfo's "Key: value" lines.
    QString info(const QString &key) const;
    // pdffonts' table rows, without the header.
    QStringList fonts() const;
    // pdfimages -list rows, without the header.
    QStringList images() const;

    // The first word equal to text on a page (0 for any page), or an empty word.
    PdfWord find(const QString &text, int page = 0) const;

    static QString run(const QString &program, const QStringList &args);

private:
    QString m_path;
    mutable QList<PdfWord> m_words;
    mutable bool m_read = false;
};

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Reads the first sheet of a workbook (.xlsx) or a CSV text into rows of texts, as the grid's
// export writes them: numbers as their shortest text, shared and inline strings as they are.
// Raises rtl::Error with the reason when the file cannot be read.
QList<QStringList> leerHoja(const QString &path);

// The parts, for callers that hold the bytes already.
QList<QStringList> leerCsv(const QByteArray &bytes);
QList<QStringList> leerXlsx(const QString &path);

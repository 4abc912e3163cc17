#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

class QTableView;
class QWidget;

// The export of a grid as the user sees it: the columns shown, in the order shown, with their
// titles and the texts of their cells (calculated columns included), to CSV or to an XLSX
// workbook. Long exports show a progress bar that can cancel them; a cancelled or failed export
// leaves no file behind.
class Exportar : public QObject
{
    Q_OBJECT
public:
    enum class Format { Csv, Xlsx };

    explicit Exportar(QWidget *parent = nullptr);
    ~Exportar() override;

    // Rows from which the progress bar shows.
    int progressThreshold() const { return m_threshold; }
    void setProgressThreshold(int rows) { m_threshold = rows; }
    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }

    // Writes the grid to path. Returns false when the user cancelled; throws rtl::Error when the
    // file cannot be written.
    bool run(QTableView *grid, const QString &path, Format format);

    // The same from plain rows, for callers without a grid; values keep their type (numbers are
    // written as numbers in a workbook).
    bool run(const QStringList &titles, int rowCount,
             const std::function<QVariantList(int row)> &rowAt, const QString &path, Format format);

    // Separator of the CSV text: ';' where the decimal separator is a comma, as spreadsheets of
    // that locale expect, else ','.
    static QChar csvSeparator();
    static QString csvField(const QString &text, QChar separator);
    // One value as a CSV cell: numbers in the locale's form, a text that would start a formula
    // behind an apostrophe, quoted where the separator, a quote or a line break needs it.
    static QString csvCell(const QVariant &value, QChar separator);

private:
    bool writeCsv(const QStringList &titles, int rowCount,
                  const std::function<QVariantList(int)> &rowAt, const QString &path);
    bool writeXlsx(const QStringList &titles, int rowCount,
                   const std::function<QVariantList(int)> &rowAt, const QString &path);

    QWidget *m_parent;
    int m_threshold = 200;
    QString m_title;
};

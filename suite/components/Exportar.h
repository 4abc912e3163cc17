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
    enum class Formato { Csv, Xlsx };

    explicit Exportar(QWidget *parent = nullptr);
    ~Exportar() override;

    // Rows from which the progress bar shows.
    int umbralProgreso() const { return m_umbral; }
    void setUmbralProgreso(int rows) { m_umbral = rows; }
    QString titulo() const { return m_titulo; }
    void setTitulo(const QString &title) { m_titulo = title; }

    // Writes the grid to path. Returns false when the user cancelled; throws rtl::Error when the
    // file cannot be written.
    bool ejecutar(QTableView *grid, const QString &path, Formato formato);

    // The same from plain rows, for callers without a grid; values keep their type (numbers are
    // written as numbers in a workbook).
    bool ejecutar(const QStringList &titles, int rowCount,
                  const std::function<QVariantList(int row)> &rowAt, const QString &path,
                  Formato formato);

    // Separator of the CSV text: ';' where the decimal separator is a comma, as spreadsheets of
    // that locale expect, else ','.
    static QChar separadorCsv();
    static QString campoCsv(const QString &text, QChar separator);
    // One value as a CSV cell: numbers in the locale's form, a text that would start a formula
    // behind an apostrophe, quoted where the separator, a quote or a line break needs it.
    static QString celdaCsv(const QVariant &value, QChar separator);

private:
    bool escribirCsv(const QStringList &titles, int rowCount,
                     const std::function<QVariantList(int)> &rowAt, const QString &path);
    bool escribirXlsx(const QStringList &titles, int rowCount,
                      const std::function<QVariantList(int)> &rowAt, const QString &path);

    QWidget *m_parent;
    int m_umbral = 200;
    QString m_titulo;
};

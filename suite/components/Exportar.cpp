/*
 * Turns a table of values into a CSV file or a workbook. The grid form of run collects the visible
 * columns and wraps the model in a row callback, then joins the plain form, which picks the writer
 * by format. Both writers pull one row at a time from the callback, ask Progress before each row
 * whether to go on, and put their output under the target name only at the end. The title and
 * threshold are read while writing, so they have to be set before run.
 */
#include "Exportar.h"

#include <data/Field.h>
#include <rtl/Exceptions.h>
#include <rtl/FormatSettings.h>
#include <ui/DataSetTableModel.h>

#include <QDateTime>
#include <QFile>
#include <QHeaderView>
#include <QProgressDialog>
#include <QSaveFile>
#include <QTableView>

#include <xlsxwriter.h>

#include <memory>

namespace {

// Progress over the rows, shown only past the threshold; cancelling stops the export.
class Progress
{
public:
    Progress(QWidget *parent, int rows, int threshold, const QString &title)
    {
        // With a threshold of 200, an export of 199 rows gets no dialog and one of 200 does.
        // Without a dialog, step lets every row through and last does nothing.
        if (rows < threshold)
            return;
        m_dialog = std::make_unique<QProgressDialog>(QObject::tr("Exportando %1...").arg(title),
                                                     QObject::tr("Cancelar"), 0, rows, parent);
        m_dialog->setObjectName(QStringLiteral("PrgExportar"));
        m_dialog->setWindowTitle(QObject::tr("Exportar"));
        m_dialog->setWindowModality(Qt::WindowModal);
        // Shows the dialog at once instead of waiting for Qt's estimate of the duration.
        m_dialog->setMinimumDuration(0);
        m_dialog->setValue(0);
    }
    // false once the user cancelled.
    bool step(int row)
    {
        if (!m_dialog)
            return true;
        // For a window-modal dialog setValue also processes events, which is how a click on
        // Cancelar gets noticed. Doing it every 25 rows keeps that cost low, at the price of a
        // cancel taking effect up to 25 rows late.
        if (row % 25 == 0)
            m_dialog->setValue(row);
        return !m_dialog->wasCanceled();
    }
    void last(int rows)
    {
        if (m_dialog)
            m_dialog->setValue(rows);
    }

private:
    std::unique_ptr<QProgressDialog> m_dialog;
};

// Turns a cell's display text back into a number when the field type says it is one. Values that
// are not strings, blank texts and texts that do not parse come back unchanged, so nothing shown
// is lost.
QVariant typed(const QVariant &shown, data::FieldType type)
{
    if (shown.typeId() != QMetaType::QString)
        return shown;
    const QString text = shown.toString().trimmed();
    if (text.isEmpty())
        return shown;
    bool ok = false;
    switch (type) {
    case data::FieldType::SmallInt:
    case data::FieldType::Integer:
    case data::FieldType::LargeInt: {
        const qlonglong n = text.toLongLong(&ok);
        return ok ? QVariant(n) : shown;
    }
    case data::FieldType::Float: {
        QString plain = text;
        plain.replace(rtl::FormatSettings::instance().decimalSeparator(), QLatin1Char('.'));
        const double d = plain.toDouble(&ok);
        return ok ? QVariant(d) : shown;
    }
    default:
        return shown;
    }
}

} // namespace

Exportar::Exportar(QWidget *parent)
    : QObject(parent)
    , m_parent(parent)
{
    setObjectName(QStringLiteral("Exportar"));
}

Exportar::~Exportar() = default;

QChar Exportar::csvSeparator()
{
    return rtl::FormatSettings::instance().decimalSeparator() == QLatin1Char(',')
        ? QLatin1Char(';')
        : QLatin1Char(',');
}

QString Exportar::csvField(const QString &text, QChar separator)
{
    // Plain text goes out unquoted. Otherwise inner quotes are doubled before the outer pair is
    // added: a"b becomes "a""b".
    if (!text.contains(separator) && !text.contains(QLatin1Char('"'))
        && !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString Exportar::csvCell(const QVariant &value, QChar separator)
{
    if (!value.isValid() || value.isNull())
        return QString();
    // Numeric types skip the apostrophe rule below, so the integer -5 is written as -5, while the
    // text "-5" becomes '-5.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return value.toString();
    case QMetaType::Double: {
        // Numbers as the user's locale writes them: that is why the separator is ";" there.
        QString number = QString::number(value.toDouble(), 'g', 15);
        number.replace(QLatin1Char('.'), rtl::FormatSettings::instance().decimalSeparator());
        return csvField(number, separator);
    }
    default:
        break;
    }
    QString text = value.toString();
    // A text that a spreadsheet would run as a formula is kept as text by a leading apostrophe.
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    // The apostrophe goes in before quoting so that it ends up inside the quotes: with ";" as
    // separator, =A1;B1 becomes "'=A1;B1".
    if (!text.isEmpty() && formulaStarts.contains(text.front()))
        text.prepend(QLatin1Char('\''));
    return csvField(text, separator);
}

bool Exportar::run(QTableView *grid, const QString &path, Format format)
{
    QAbstractItemModel *model = grid->model();
    QHeaderView *header = grid->horizontalHeader();
    QList<int> columns;
    QStringList titles;
    // Walks the visual positions so that columns the user has moved are exported where they
    // appear; the model is then addressed by logical index.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical < 0 || grid->isColumnHidden(logical) || header->isSectionHidden(logical))
            continue;
        columns.append(logical);
        titles.append(model->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString());
    }
    // Numbers of a data grid go to a workbook as numbers, read from the text the cell shows.
    QList<data::FieldType> types;
    auto *dataModel = qobject_cast<ui::DataSetTableModel *>(model);
    for (int c : columns) {
        // A model that is not a data set gives Unknown for each column, and typed then leaves its
        // values as they are.
        data::Field *field = dataModel ? dataModel->fieldAt(c) : nullptr;
        types.append(field ? field->dataType() : data::FieldType::Unknown);
    }
    auto rowAt = [model, columns, types](int row) {
        QVariantList values;
        values.reserve(columns.size());
        for (int k = 0; k < columns.size(); ++k) {
            const QVariant shown = model->data(model->index(row, columns[k]), Qt::DisplayRole);
            values.append(typed(shown, types[k]));
        }
        return values;
    };
    return run(titles, model->rowCount(), rowAt, path, format);
}

bool Exportar::run(const QStringList &titles, int rowCount,
                   const std::function<QVariantList(int)> &rowAt, const QString &path,
                   Format format)
{
    return format == Format::Csv ? writeCsv(titles, rowCount, rowAt, path)
                                 : writeXlsx(titles, rowCount, rowAt, path);
}

bool Exportar::writeCsv(const QStringList &titles, int rowCount,
                        const std::function<QVariantList(int)> &rowAt, const QString &path)
{
    // QSaveFile: the file appears only when it is complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw rtl::Error(
            tr("No se pudo crear el archivo \"%1\": %2").arg(path, file.errorString()));
    const QChar sep = csvSeparator();
    // A byte order mark, so that spreadsheets read the accents as UTF-8.
    file.write("\xEF\xBB\xBF");
    QStringList header;
    for (const QString &title : titles)
        header.append(csvCell(title, sep));
    file.write(header.join(sep).toUtf8());
    file.write("\r\n");
    Progress progress(m_parent, rowCount, m_threshold, m_title);
    for (int r = 0; r < rowCount; ++r) {
        if (!progress.step(r)) {
            // Drops the temporary file, so a file already at the path stays as it was.
            file.cancelWriting();
            return false;
        }
        QStringList cells;
        for (const QVariant &v : rowAt(r))
            cells.append(csvCell(v, sep));
        file.write(cells.join(sep).toUtf8());
        file.write("\r\n");
    }
    progress.last(rowCount);
    // QSaveFile remembers a failed write and makes commit fail, so the single check here covers
    // the writes above.
    if (!file.commit())
        throw rtl::Error(
            tr("No se pudo escribir el archivo \"%1\": %2").arg(path, file.errorString()));
    return true;
}

bool Exportar::writeXlsx(const QStringList &titles, int rowCount,
                         const std::function<QVariantList(int)> &rowAt, const QString &path)
{
    // The workbook is written next to the target and moved over it only when complete.
    const QString temp = path + QStringLiteral(".part");
    const QByteArray tempName = QFile::encodeName(temp);
    lxw_workbook *book = workbook_new(tempName.constData());
    if (!book)
        throw rtl::Error(tr("No se pudo crear el archivo \"%1\"").arg(path));
    // Cleans up when the user cancels or an exception leaves the function, for example from rowAt.
    // The workbook is closed first because closing frees it and writes the file; removing the file
    // earlier would leave one behind.
    struct Guard
    {
        lxw_workbook *book;
        QString temp;
        bool done = false;
        ~Guard()
        {
            if (!done) {
                if (book)
                    workbook_close(book);
                QFile::remove(temp);
            }
        }
    } guard {book, temp};

    // Excel limits sheet names to 31 characters.
    const QByteArray sheetName = (m_title.isEmpty() ? tr("Datos") : m_title.left(31)).toUtf8();
    lxw_worksheet *sheet = workbook_add_worksheet(book, sheetName.constData());
    lxw_format *bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format *dateFormat = workbook_add_format(book);
    format_set_num_format(dateFormat, "dd/mm/yyyy hh:mm:ss");

    QList<int> widths;
    for (int c = 0; c < titles.size(); ++c) {
        worksheet_write_string(sheet, 0, lxw_col_t(c), titles[c].toUtf8().constData(), bold);
        widths.append(int(titles[c].size()));
    }
    worksheet_freeze_panes(sheet, 1, 0);

    Progress progress(m_parent, rowCount, m_threshold, m_title);
    for (int r = 0; r < rowCount; ++r) {
        if (!progress.step(r))
            return false;
        const QVariantList values = rowAt(r);
        // Sheet row 0 holds the titles, so data row 0 lands on sheet row 1.
        const lxw_row_t row = lxw_row_t(r + 1);
        for (int c = 0; c < values.size(); ++c) {
            const QVariant &v = values[c];
            const lxw_col_t col = lxw_col_t(c);
            QString shown;
            switch (v.typeId()) {
            case QMetaType::Int:
            case QMetaType::Short:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::Double:
                worksheet_write_number(sheet, row, col, v.toDouble(), nullptr);
                shown = v.toString();
                break;
            case QMetaType::QDateTime: {
                const QDateTime dt = v.toDateTime();
                // Milliseconds travel as a fraction of the seconds: 5 s and 250 ms give 5.25.
                lxw_datetime when {
                    dt.date().year(),   dt.date().month(),
                    dt.date().day(),    dt.time().hour(),
                    dt.time().minute(), dt.time().second() + dt.time().msec() / 1000.0};
                worksheet_write_datetime(sheet, row, col, &when, dateFormat);
                // Only measured for the column width, not written: a sample as long as the date
                // format.
                shown = QStringLiteral("00/00/0000 00:00:00");
                break;
            }
            default:
                if (v.isNull() || !v.isValid())
                    break;
                shown = v.toString();
                // Always a string, never a formula: a text beginning with "=" stays text.
                worksheet_write_string(sheet, row, col, shown.toUtf8().constData(), nullptr);
            }
            // A row may carry more values than there are titles; the extra cells are written but
            // have no width to track.
            if (c < widths.size())
                widths[c] = qMax(widths[c], int(shown.size()));
        }
    }
    // Width is the longest text plus 2, held between 6 and 60: lengths 3, 20 and 80 give 6, 22 and
    // 60.
    for (int c = 0; c < widths.size(); ++c)
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), qBound(6, widths[c] + 2, 60),
                             nullptr);
    progress.last(rowCount);

    // Set before closing, since workbook_close frees the book even when it fails and the guard
    // would close it a second time. From here each failure removes the temporary file itself.
    guard.done = true;
    const lxw_error result = workbook_close(book);
    if (result != LXW_NO_ERROR) {
        QFile::remove(temp);
        throw rtl::Error(tr("No se pudo escribir el archivo \"%1\": %2")
                             .arg(path, QString::fromUtf8(lxw_strerror(result))));
    }
    // QFile::rename refuses to replace an existing file, so the old target has to go first.
    QFile::remove(path);
    if (!QFile::rename(temp, path)) {
        QFile::remove(temp);
        throw rtl::Error(tr("No se pudo escribir el archivo \"%1\"").arg(path));
    }
    return true;
}

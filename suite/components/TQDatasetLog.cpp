/*
 * Keeps a bounded list of dataset operations in memory and shows it in a modal table. Callers pass
 * record() the operation, key and result as ready text, and keyOf() can produce the key from the
 * dataset's current record. show() copies the list into table cells, so it displays the state at
 * the moment of opening.
 */
#include "TQDatasetLog.h"

#include <suite/context/Ugnnorma.h>

#include <data/ClientDataSet.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TQDatasetLog::TQDatasetLog(QObject *parent)
    : QObject(parent)
{
}

TQDatasetLog::~TQDatasetLog() = default;

void TQDatasetLog::record(const QString &operation, const QString &key, const QString &result)
{
    // Making room before appending keeps the list within the limit: with 1000 entries, the oldest
    // goes and the count returns to 1000.
    if (m_entries.size() >= kMaxEntries)
        m_entries.removeFirst();
    // Time and user are taken now, so an entry keeps its user even if the global one changes
    // later.
    m_entries.append({QDateTime::currentDateTime(), Ugnnorma::gStCodiUsua, operation, key, result});
}

QString TQDatasetLog::keyOf(const data::ClientDataSet &ds, bool labels)
{
    // A closed or empty dataset has no current record to name; callers get an empty string and
    // must allow for it.
    if (!ds.active() || ds.isEmpty())
        return {};
    QStringList parts;
    // Only fields flagged pfInKey count, in dataset order, and calculated ones are passed over
    // even if flagged. With none left the result is empty too.
    for (const auto &f : ds.fields())
        if (!f->isCalculated() && (f->providerFlags() & data::pfInKey))
            parts.append(labels ? f->displayLabel() + QLatin1Char(' ') + f->asString()
                                : f->fieldName() + QLatin1Char('=') + f->asString());
    return parts.join(QStringLiteral(", "));
}

void TQDatasetLog::show(QWidget *parent)
{
    // The dialog lives on the stack and owns its widgets, so all of them go when exec() returns.
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("FrmDatasetLog"));
    dialog.setWindowTitle(tr("Cambios de la sesión"));
    dialog.resize(640, 320);
    auto *table = new QTableWidget(int(m_entries.size()), 5, &dialog);
    table->setObjectName(QStringLiteral("GrdCambios"));
    table->setHorizontalHeaderLabels(
        {tr("Hora"), tr("Usuario"), tr("Operación"), tr("Registro"), tr("Resultado")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->setVisible(false);
    // Rows follow the list, oldest entry first.
    for (int r = 0; r < m_entries.size(); ++r) {
        const Entry &e = m_entries[r];
        const QStringList cells {e.when.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")), e.user,
                                 e.operation, e.key, e.result};
        for (int c = 0; c < cells.size(); ++c)
            table->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    table->resizeColumnsToContents();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    buttons->button(QDialogButtonBox::Close)->setText(tr("&Cerrar"));
    // The standard Close button has the reject role, so rejected is the signal it raises.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(table, 1);
    layout->addWidget(buttons);
    dialog.exec();
}

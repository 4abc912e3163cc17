#pragma once

#include <QMenu>
#include <QPointer>

#include <functional>

class Exportar;
class TOrvaneDBgrid;

// The popup menu of a form's grid: export the grid as shown to CSV or to a workbook, and choose
// the grid's colours.
class PpMGrilla : public QMenu
{
    Q_OBJECT
public:
    explicit PpMGrilla(TOrvaneDBgrid *grid, Exportar *exporter, QWidget *parent = nullptr);
    ~PpMGrilla() override;

    // The file name offered by the save dialog, without extension.
    QString FileName = QStringLiteral("Grilla");

    void exportCsv();
    void exportXlsx();
    void colors();

    // Asks where to save; the default is the platform's save dialog (not the native one, so that
    // it looks the same everywhere). Empty: the user gave up.
    std::function<QString(const QString &suggested, const QString &filter)> askPath;

private:
    void exportTo(bool xlsx);

    QPointer<TOrvaneDBgrid> m_grid;
    Exportar *m_exporter;
};

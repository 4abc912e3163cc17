#pragma once

#include "PreparedReport.h"

#include <QDialog>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QToolBar;

namespace report {

class PreviewPagesView;
class Report;

// The preview of a prepared report: navigation, zoom, search, printing, PDF export, saving and
// loading the prepared pages, page setup and the designer of the same report.
class PreviewWindow : public QDialog
{
    Q_OBJECT
public:
    explicit PreviewWindow(Report *report, QWidget *parent = nullptr);
    ~PreviewWindow() override;

    PreviewPagesView *pagesView() const { return m_view; }
    QToolBar *toolBar() const { return m_toolBar; }

    // The operations of the buttons, callable without their dialogs.
    TextMatch findNext(const QString &text);
    void exportPdf(const QString &path);
    QString quickExport(); // returns the file written
    void saveReport(const QString &path);
    void loadReport(const QString &path);
    void applyPageSetup(int templatePage, const struct ReportPage &page);
    void editReport();

private:
    QAction *addButton(unsigned option, const QString &name, const QString &text,
                       const std::function<void()> &handler, const QKeySequence &key = {});
    void addPageKeys(QAction *action, const QList<QKeySequence> &keys);
    void refreshPages();
    void updateNavigator(int page);
    void printClicked();
    void openClicked();
    void saveClicked();
    void exportClicked();
    void pageSetupClicked();
    void zoomChosen(int index);

    Report *m_report;
    PreviewPagesView *m_view;
    QToolBar *m_toolBar;
    QComboBox *m_zoom = nullptr;
    QLineEdit *m_find = nullptr;
    QSpinBox *m_pageNumber = nullptr;
    QLabel *m_pageCount = nullptr;
    QLabel *m_status = nullptr;
    TextMatch m_lastMatch;
    QString m_lastFind;
};

} // namespace report

#pragma once

#include "ReportTypes.h"

#include <QDialog>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabBar;
class QToolBar;

namespace report {

class DesignerCanvas;
class Report;
struct ReportObject;

// The designer of a report's template, which it edits in place: the changes stay with the report
// until it is freed. Pages and objects made here take the report's designer defaults.
class DesignerWindow : public QDialog
{
    Q_OBJECT
public:
    explicit DesignerWindow(Report *report, QWidget *parent = nullptr);
    ~DesignerWindow() override;

    DesignerCanvas *canvas() const { return m_canvas; }
    int currentPage() const { return m_currentPage; }
    void showPage(int page);

    // What the buttons do, callable without their dialogs.
    int addPage();
    int addBand(BandType type);
    ReportObject *addMemo();
    ReportObject *addLine();
    void deleteSelected();
    void setSelectedText(const QString &text);
    void setSelectedFont(const FontSpec &font);
    void setSelectedGeometry(const QRectF &geometry);
    void loadTemplate(const QString &path);
    void saveTemplate(const QString &path);

private:
    void selectionChanged();
    void propertiesEdited();
    void refreshPages();
    void chooseFont();
    void editText();

    Report *m_report;
    int m_currentPage = 0;
    QToolBar *m_toolBar;
    QTabBar *m_pages;
    DesignerCanvas *m_canvas;
    QLineEdit *m_name;
    QPlainTextEdit *m_text;
    QDoubleSpinBox *m_left, *m_top, *m_width, *m_height;
    QComboBox *m_hAlign, *m_vAlign, *m_stretch, *m_shift;
    QLabel *m_fontLabel;
    bool m_updating = false;
};

} // namespace report

#pragma once

#include "ReportPage.h"

#include <QDialog>

class QComboBox;
class QDoubleSpinBox;
class QRadioButton;

namespace report {

// Paper, orientation and margins of one template page.
class PageSetupDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PageSetupDialog(const ReportPage &page, QWidget *parent = nullptr);
    // Writes the dialog's values into the page.
    void apply(ReportPage &page) const;

private:
    void paperChosen();

    QComboBox *m_paper;
    QDoubleSpinBox *m_width;
    QDoubleSpinBox *m_height;
    QRadioButton *m_portrait;
    QRadioButton *m_landscape;
    QDoubleSpinBox *m_left, *m_top, *m_right, *m_bottom;
};

} // namespace report

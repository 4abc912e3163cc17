#pragma once

#include <ui/DBGrid.h>

#include <QColor>
#include <QVariantMap>

// The suite's data grid: a data-aware grid whose rows alternate between ColorFilaA and ColorFilaB,
// with the row of the dataset's cursor in ColorFoco (text in the highlighted-text colour). Column
// titles are the fields' display labels unless a column names its own. Setting Width lays the
// columns out anew, which is how a form makes the grid take new display labels.
class TOrvaneDBgrid : public ui::DBGrid
{
    Q_OBJECT
public:
    explicit TOrvaneDBgrid(QWidget *parent = nullptr);
    ~TOrvaneDBgrid() override;

    QColor ColorFilaA() const { return m_colorA; }
    void setColorFilaA(const QColor &color);
    QColor ColorFilaB() const { return m_colorB; }
    void setColorFilaB(const QColor &color);
    QColor ColorFoco() const { return m_colorFocus; }
    void setColorFoco(const QColor &color);

    int Width() const { return width(); }
    void setWidth(int width);

    // The colour a row is drawn with.
    QColor rowColor(int row) const;

    // Keeps the colours and the column widths the user chose, per window and grid, for the next
    // run (only in an application that keeps settings: ui::userSettings()).
    void saveSettings() const;
    void readSettings();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QString settingsKey() const;
    void applyWidths();

    class RowDelegate;
    QColor m_colorA;
    QColor m_colorB;
    QColor m_colorFocus;
    QVariantMap m_widths; // the user's widths by field name
    bool m_settingsRead = false;
};

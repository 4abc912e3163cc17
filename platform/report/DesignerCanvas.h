#pragma once

#include "ReportTemplate.h"

#include <QWidget>

namespace report {

// One template page as the designer shows it: the bands one under the other at their design
// heights, each with its objects. The user selects, moves and resizes objects with the mouse
// (the corner handle resizes) and the arrow keys (with Shift they resize).
class DesignerCanvas : public QWidget
{
    Q_OBJECT
public:
    explicit DesignerCanvas(QWidget *parent = nullptr);

    void setPage(ReportPage *page); // not owned; nullptr shows nothing
    ReportPage *page() const { return m_page; }

    struct Selection
    {
        int band = -1;
        int object = -1;
        bool operator==(const Selection &) const = default;
    };
    Selection selection() const { return m_selection; }
    void select(const Selection &selection);
    ReportObject *selectedObject() const;
    ReportBand *selectedBand() const;

    double pixelsPerMm() const;
    // Where a band's top lies on the canvas, mm from the page's top.
    double bandTop(int band) const;
    // Canvas pixel of a point of a band, mm from the band's top-left corner.
    QPointF toCanvas(int band, const QPointF &mm) const;
    QSize sizeHint() const override;

signals:
    void selectionChanged();
    void objectChanged(); // moved or resized
    void editTextRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    Selection hitTest(const QPointF &pos, bool *onHandle) const;
    QRectF objectRect(int band, const ReportObject &o) const; // canvas pixels

    ReportPage *m_page = nullptr;
    Selection m_selection;
    enum class Drag { None, Move, Resize } m_drag = Drag::None;
    QPointF m_dragStart;
    QRectF m_dragGeometry;
};

} // namespace report

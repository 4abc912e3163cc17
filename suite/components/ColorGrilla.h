#pragma once

#include <QColor>
#include <QDialog>

class QPushButton;

// The colour dialog of a grid: the two alternating row colours and the colour of the focused
// row. Each colour is chosen on its own button; Aceptar hands them back.
class ColorGrilla : public QDialog
{
    Q_OBJECT
public:
    explicit ColorGrilla(QWidget *parent = nullptr);
    ~ColorGrilla() override;

    QColor colorFilaA() const { return m_rowA; }
    QColor colorFilaB() const { return m_rowB; }
    QColor colorFoco() const { return m_focus; }
    void setColors(const QColor &rowA, const QColor &rowB, const QColor &focus);

    // Shows the dialog; true when the user accepted the colours.
    bool run();

    static QColor defaultFilaA() { return QColor(0xFF, 0xFF, 0xFF); }
    static QColor defaultFilaB() { return QColor(0xEE, 0xF3, 0xFA); }
    static QColor defaultFoco() { return QColor(0xC5, 0xDB, 0xF5); }

private:
    void choose(QColor &color, QPushButton *button, const QString &title);
    void showColors();

    QColor m_rowA = defaultFilaA();
    QColor m_rowB = defaultFilaB();
    QColor m_focus = defaultFoco();
    QPushButton *m_btnRowA;
    QPushButton *m_btnRowB;
    QPushButton *m_btnFocus;
};

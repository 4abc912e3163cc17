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

    QColor colorFilaA() const { return m_filaA; }
    QColor colorFilaB() const { return m_filaB; }
    QColor colorFoco() const { return m_foco; }
    void setColores(const QColor &filaA, const QColor &filaB, const QColor &foco);

    // Shows the dialog; true when the user accepted the colours.
    bool ejecutar();

    static QColor defaultFilaA() { return QColor(0xFF, 0xFF, 0xFF); }
    static QColor defaultFilaB() { return QColor(0xEE, 0xF3, 0xFA); }
    static QColor defaultFoco() { return QColor(0xC5, 0xDB, 0xF5); }

private:
    void elegir(QColor &color, QPushButton *button, const QString &title);
    void pintar();

    QColor m_filaA = defaultFilaA();
    QColor m_filaB = defaultFilaB();
    QColor m_foco = defaultFoco();
    QPushButton *m_btnFilaA;
    QPushButton *m_btnFilaB;
    QPushButton *m_btnFoco;
};

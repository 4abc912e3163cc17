#pragma once

#include <rtl/StringList.h>

#include <QComboBox>

#include <functional>

// A drop-down list of descriptions with a parallel list of codes: code i (Codigos()[i]) belongs
// to shown entry i. The click event fires when the user chooses an entry, with the mouse or the
// keyboard (arrows on the closed box, the open list and Enter).
class TQsCmbCodigo : public QComboBox
{
    Q_OBJECT
public:
    explicit TQsCmbCodigo(QWidget *parent = nullptr);
    ~TQsCmbCodigo() override;

    rtl::StringList &Codigos() { return m_codes; }
    const rtl::StringList &Codigos() const { return m_codes; }

    // The shown entries, as a string list is filled: clearItems() then addItem() per entry.
    void clearItems();
    void addItem(const QString &text) { QComboBox::addItem(text); }
    int ItemIndex() const { return currentIndex(); }
    void setItemIndex(int index) { setCurrentIndex(index); }
    // The code of the chosen entry; empty when nothing is chosen or the lists differ in length.
    QString currentCode() const;

    int DropDownCount() const { return maxVisibleItems(); }
    void setDropDownCount(int count) { setMaxVisibleItems(count); }

    // Runs inside the handler guard.
    std::function<void()> onClick;

private:
    rtl::StringList m_codes;
};

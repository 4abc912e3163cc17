/*
 * Shows descriptions while a parallel list holds their codes, and reports choices made by the
 * user, not index changes made by code.
 */
#include "TQsCmbCodigo.h"

#include <ui/HandlerGuard.h>

TQsCmbCodigo::TQsCmbCodigo(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(false);
    setMaxVisibleItems(8);
    connect(this, &QComboBox::activated, this, [this](int) {
        if (onClick)
            ui::guard(onClick, this);
    });
}

TQsCmbCodigo::~TQsCmbCodigo() = default;

void TQsCmbCodigo::clearItems()
{
    // Empties the shown entries alone; the codes are cleared separately through Codigos().
    QComboBox::clear();
}

QString TQsCmbCodigo::currentCode() const
{
    const int i = currentIndex();
    // An index of -1 or one past the codes gives an empty string.
    return i >= 0 && i < m_codes.count() ? m_codes[i] : QString();
}

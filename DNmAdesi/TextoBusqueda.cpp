/*
 * Decomposes the text so that accents become separate marks, drops those marks, then folds case:
 * "JOSÉ" becomes "jose".
 */
#include "TextoBusqueda.h"

QString textoBusqueda(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    return out.toCaseFolded();
}

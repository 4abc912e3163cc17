#pragma once

#include "PreparedReport.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QStringList>

#include <vector>

namespace report {

// Turns the primitives of a page into a compact byte string and back, losslessly. Object names,
// fonts and colours repeat on every page, so they are kept once in tables of the codec and the
// pages name them by index; a field that keeps its default value takes no room. A page encoded by
// one codec decodes only with the same codec.
class PageCodec
{
public:
    QByteArray encode(const std::vector<PreparedItem> &items);
    std::vector<PreparedItem> decode(QByteArrayView bytes) const;

private:
    int nameIndex(const QString &name);
    int fontIndex(const FontSpec &font);
    int colorIndex(const QColor &color);

    QStringList m_names;
    QHash<QString, int> m_nameIndex;
    std::vector<FontSpec> m_fonts;
    std::vector<QColor> m_colors;
};

} // namespace report

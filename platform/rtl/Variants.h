#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

namespace rtl {

// Variants are QVariant. Null and Empty are both the invalid QVariant (or a null one); a variant
// array is a QVariantList with low bound 0. The conversions follow the platform's rules and throw
// VariantCastError ("No se pudo convertir una variante de tipo (UnicodeString) al tipo (Integer)").
bool varIsNull(const QVariant &value);
QString varTypeName(const QVariant &value);

int varToInt(const QVariant &value);
qint64 varToInt64(const QVariant &value);
double varToDouble(const QVariant &value);
bool varToBool(const QVariant &value);
// Null and Empty give the empty text; numbers in the decimal form of the format settings.
QString varToString(const QVariant &value);

// Converts value to the variant type of like (the type a column holds), as assigning a text to a
// variant of that type does. A Null like leaves the text as it is.
QVariant varAsTypeOf(const QVariant &value, const QVariant &like);

} // namespace rtl

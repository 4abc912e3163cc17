#pragma once

#include "DataPacket.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <functional>

namespace data {

class ClientDataSet;

enum class FieldKind { Data, Calculated };

// A field of a client dataset. Values are those of the dataset's active record: the current row,
// or the row being calculated while OnCalcFields runs.
class Field
{
public:
    Field(ClientDataSet *dataSet, QString fieldName, FieldType type, int size, FieldKind kind);

    ClientDataSet *dataSet() const { return m_dataSet; }
    const QString &fieldName() const { return m_fieldName; }
    // "QryNmAdesiACT_USUA": the component name the form descriptions use.
    const QString &objectName() const { return m_objectName; }
    void setObjectName(const QString &name) { m_objectName = name; }
    // The display label, or the field name when none is set.
    QString displayLabel() const { return m_displayLabel.isEmpty() ? m_fieldName : m_displayLabel; }
    void setDisplayLabel(const QString &label) { m_displayLabel = label; }
    FieldType dataType() const { return m_type; }
    FieldKind fieldKind() const { return m_kind; }
    bool isCalculated() const { return m_kind == FieldKind::Calculated; }
    int size() const { return m_size; }
    bool isFixed() const { return m_fixed; }
    void setFixed(bool fixed) { m_fixed = fixed; }
    bool required() const { return m_required; }
    void setRequired(bool required) { m_required = required; }
    unsigned providerFlags() const { return m_providerFlags; }
    void setProviderFlags(unsigned flags) { m_providerFlags = flags; }
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    bool visible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }
    // Width in characters for grids: from the size, or a default per type.
    int displayWidth() const;
    void setDisplayWidth(int width) { m_displayWidth = width; }
    int index() const { return m_index; }

    FieldDef definition() const;

    bool isNull() const;
    QVariant value() const;                // Null is the invalid QVariant
    void setValue(const QVariant &value);  // converted to the field's type
    QString asString() const;              // Null gives ""
    void setAsString(const QString &text); // "" sets Null for non-string fields
    int asInteger() const;                 // Null gives 0
    void setAsInteger(int value);
    double asFloat() const;
    void setAsFloat(double value);
    QDateTime asDateTime() const;
    void setAsDateTime(const QDateTime &value);
    QByteArray asBytes() const;
    void setAsBytes(const QByteArray &value);
    void clear();
    // The value as read from the server, before any change of the change log.
    QVariant oldValue() const;

    // Fires after the field's value changed while editing or inserting.
    std::function<void(Field &)> onChange;

    // A value converted to this field's type, as assigning it would store it; throws the
    // conversion errors of the platform.
    QVariant convert(const QVariant &value) const;
    // A value of this field's type as the field shows it in text.
    QString textOf(const QVariant &value) const;

private:
    friend class ClientDataSet;
    [[noreturn]] void throwNotInteger(const QString &text) const;
    QVariant checkedSmallInt(qint64 value) const;

    ClientDataSet *m_dataSet;
    QString m_fieldName;
    QString m_objectName;
    QString m_displayLabel;
    FieldType m_type;
    FieldKind m_kind;
    int m_size;
    bool m_fixed = false;
    bool m_required = false;
    unsigned m_providerFlags = kDefaultProviderFlags;
    int m_tag = 0;
    bool m_visible = true;
    int m_displayWidth = 0;
    int m_index = -1; // position among the dataset's fields
    int m_slot = -1;  // column of the row store (data) or of the calculated values
};

} // namespace data

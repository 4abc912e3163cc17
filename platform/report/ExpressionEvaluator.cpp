#include "ExpressionEvaluator.h"

#include "DataBinding.h"
#include "ReportVariables.h"

#include <rtl/DateTime.h>
#include <rtl/Exceptions.h>
#include <rtl/FormatSettings.h>
#include <rtl/Variants.h>

namespace report {
namespace {

// Binding."FIELD": the binding's user name, a dot and the field name in double quotes.
bool splitFieldReference(const QString &expr, QString &binding, QString &field)
{
    const int dot = expr.indexOf(QLatin1String(".\""));
    if (dot <= 0 || !expr.endsWith(QLatin1Char('"')) || expr.size() < dot + 3)
        return false;
    binding = expr.left(dot).trimmed();
    field = expr.mid(dot + 2, expr.size() - dot - 3);
    return !binding.isEmpty() && !field.isEmpty() && !field.contains(QLatin1Char('"'));
}

} // namespace

QString ExpressionEvaluator::valueText(const QVariant &value)
{
    const auto &fs = rtl::FormatSettings::instance();
    switch (value.typeId()) {
    case QMetaType::QDate:
        return rtl::formatDateTime(fs.shortDateFormat(), value.toDate().startOfDay());
    case QMetaType::QDateTime:
        return rtl::formatDateTime(fs.shortDateFormat() + QLatin1Char(' ') + fs.longTimeFormat(),
                                   value.toDateTime());
    default:
        return rtl::varToString(value);
    }
}

rtl::Error ExpressionEvaluator::missingBinding(const QString &objectName, const QString &binding)
{
    return rtl::Error(
        QStringLiteral("%1: el conjunto de datos '%2' no está disponible en el informe")
            .arg(objectName, binding));
}

QVariant ExpressionEvaluator::evaluate(const QString &expression, const QString &objectName) const
{
    const QString expr = expression.trimmed();
    const auto &fs = rtl::FormatSettings::instance();
    if (expr == QLatin1String("PAGE#"))
        return m_page;
    if (expr == QLatin1String("LINE#"))
        return m_line;
    if (expr == QLatin1String("DATE"))
        return rtl::formatDateTime(fs.shortDateFormat(), m_preparedAt);
    if (expr == QLatin1String("TIME"))
        return rtl::formatDateTime(fs.longTimeFormat(), m_preparedAt);

    QString bindingName, field;
    if (splitFieldReference(expr, bindingName, field)) {
        DataBinding *binding = m_bindings ? m_bindings->value(bindingName) : nullptr;
        if (!binding)
            throw missingBinding(objectName, bindingName);
        return binding->fieldText(field);
    }

    // A declared variable passes its template value to the callback, which may replace it; an
    // undeclared name is still offered to the callback and is an error only when it sets nothing.
    const bool declared = m_variables && m_variables->contains(expr);
    QVariant value = declared ? m_variables->value(expr) : QVariant();
    if (m_callback)
        m_callback(expr, value);
    if (!declared && !value.isValid())
        throw rtl::Error(QStringLiteral("%1: expresión desconocida [%2]").arg(objectName, expr));
    return value;
}

QString ExpressionEvaluator::expand(const QString &text, const QString &objectName) const
{
    if (!text.contains(QLatin1Char('[')))
        return text;
    QString out;
    out.reserve(text.size() + 32);
    int pos = 0;
    while (pos < text.size()) {
        const int open = text.indexOf(QLatin1Char('['), pos);
        if (open < 0) {
            out += QStringView(text).mid(pos);
            break;
        }
        // The closing bracket is the first one outside double quotes, so a field named with a
        // bracket still reads as one reference.
        int close = -1;
        bool quoted = false;
        for (int i = open + 1; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c == QLatin1Char('"'))
                quoted = !quoted;
            else if (c == QLatin1Char(']') && !quoted) {
                close = i;
                break;
            }
        }
        if (close < 0) { // an unpaired bracket is plain text
            out += QStringView(text).mid(pos);
            break;
        }
        out += QStringView(text).mid(pos, open - pos);
        out += valueText(evaluate(text.mid(open + 1, close - open - 1), objectName));
        pos = close + 1;
    }
    return out;
}

} // namespace report

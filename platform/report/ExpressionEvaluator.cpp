/*
 * Turns a text with bracketed expressions into the text to print. expand() has parse() cut the
 * text into literals and classified expressions, keeps that cut for the next call with the same
 * text, then evaluates the expressions in turn and joins the results. Page, line, date and time
 * come from values set on the evaluator, fields from the bindings, and any other name is treated
 * as a variable the callback may fill. The kept cut holds no values, so a new page, line or
 * callback takes effect without clearing it.
 */
#include "ExpressionEvaluator.h"

#include "DataBinding.h"
#include "ReportVariables.h"

#include <rtl/DateTime.h>
#include <rtl/Exceptions.h>
#include <rtl/FormatSettings.h>
#include <rtl/Variants.h>

namespace report {
namespace {

// A template's texts are far fewer; texts from elsewhere cannot make the cache grow without end.
constexpr qsizetype kParsedTexts = 4096;

// Binding."FIELD": the binding's user name, a dot and the field name in double quotes.
bool splitFieldReference(const QString &expr, QString &binding, QString &field)
{
    // With Ventas."TOTAL" the dot is at 6 and the size is 14, so the field is the 14 - 6 - 3 = 5
    // characters from position 8.
    const int dot = expr.indexOf(QLatin1String(".\""));
    // The size test makes the closing quote a different character from the opening one: A." has
    // its dot at 1 and only 3 characters where 4 are needed.
    if (dot <= 0 || !expr.endsWith(QLatin1Char('"')) || expr.size() < dot + 3)
        return false;
    binding = expr.left(dot).trimmed();
    field = expr.mid(dot + 2, expr.size() - dot - 3);
    return !binding.isEmpty() && !field.isEmpty() && !field.contains(QLatin1Char('"'));
}

} // namespace

// Dates follow the shared format settings, and a plain date is printed without a time. Values of
// other types get the general text conversion.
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

// Names are matched exactly after trimming, so [ PAGE# ] is the page number while [page#] is a
// variable. Variable is the catch-all and no error is raised here; an unknown name shows up only
// in evaluate(). The binding and field are meaningful only for the Field kind, because a failed
// split may leave something in them.
ExpressionEvaluator::Part ExpressionEvaluator::classify(const QString &expression)
{
    Part part;
    part.text = expression.trimmed();
    const QString &expr = part.text;
    if (expr == QLatin1String("PAGE#"))
        part.kind = Part::Page;
    else if (expr == QLatin1String("LINE#"))
        part.kind = Part::Line;
    else if (expr == QLatin1String("DATE"))
        part.kind = Part::Date;
    else if (expr == QLatin1String("TIME"))
        part.kind = Part::Time;
    else if (splitFieldReference(expr, part.binding, part.field))
        part.kind = Part::Field;
    else
        part.kind = Part::Variable;
    return part;
}

// "Hoja [PAGE#] de [N]" gives four parts: a literal, the page, a literal and a variable. Empty
// brackets give a variable with an empty name.
ExpressionEvaluator::Parts ExpressionEvaluator::parse(const QString &text)
{
    Parts parts;
    auto literal = [&](QStringView piece) {
        if (piece.isEmpty())
            return;
        if (parts.empty() || parts.back().kind != Part::Literal)
            parts.push_back({});
        parts.back().text += piece;
    };
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('['), pos);
        if (open < 0) {
            literal(QStringView(text).mid(pos));
            break;
        }
        // The closing bracket is the first one outside double quotes, so a field named with a
        // bracket still reads as one reference.
        qsizetype close = -1;
        // A quote left open hides every later closing bracket, so in ["A] [PAGE#] neither pair is
        // expanded and all of it prints as written.
        bool quoted = false;
        for (qsizetype i = open + 1; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c == QLatin1Char('"'))
                quoted = !quoted;
            else if (c == QLatin1Char(']') && !quoted) {
                close = i;
                break;
            }
        }
        if (close < 0) { // an unpaired bracket is plain text
            literal(QStringView(text).mid(pos));
            break;
        }
        literal(QStringView(text).mid(pos, open - pos));
        parts.push_back(classify(text.mid(open + 1, close - open - 1)));
        pos = close + 1;
    }
    return parts;
}

// Being static, this cuts the text afresh instead of using the cache of expand(). Misspelt names
// count as variables, so the answer for them is true.
bool ExpressionEvaluator::dependsOnPage(const QString &text)
{
    for (const Part &part : parse(text))
        if (part.kind == Part::Page || part.kind == Part::Variable)
            return true;
    return false;
}

// Takes the expression without its brackets and classifies it on each call; nothing is cached.
QVariant ExpressionEvaluator::evaluate(const QString &expression, const QString &objectName) const
{
    return evaluate(classify(expression), objectName);
}

// Page and line come back as numbers, date and time as text already formatted. Both of those read
// m_preparedAt, so they stay the same until it is set again.
QVariant ExpressionEvaluator::evaluate(const Part &part, const QString &objectName) const
{
    const auto &fs = rtl::FormatSettings::instance();
    switch (part.kind) {
    case Part::Literal:
        return part.text;
    case Part::Page:
        return m_page;
    case Part::Line:
        return m_line;
    case Part::Date:
        return rtl::formatDateTime(fs.shortDateFormat(), m_preparedAt);
    case Part::Time:
        return rtl::formatDateTime(fs.longTimeFormat(), m_preparedAt);
    case Part::Field: {
        // No map, an unknown name and a null entry all end in the same error.
        DataBinding *binding = m_bindings ? m_bindings->value(part.binding) : nullptr;
        if (!binding)
            throw missingBinding(objectName, part.binding);
        return binding->fieldText(part.field);
    }
    case Part::Variable:
        break;
    }
    // A declared variable passes its template value to the callback, which may replace it; an
    // undeclared name is still offered to the callback and is an error only when it sets nothing.
    const QString &expr = part.text;
    const bool declared = m_variables && m_variables->contains(expr);
    // The callback changes this local copy, so what it sets holds for this evaluation only.
    QVariant value = declared ? m_variables->value(expr) : QVariant();
    if (m_callback)
        m_callback(expr, value);
    if (!declared && !value.isValid())
        throw rtl::Error(QStringLiteral("%1: expresión desconocida [%2]").arg(objectName, expr));
    return value;
}

// Although const, this fills m_parsed without a lock, so one evaluator must not expand texts on
// two threads at once.
QString ExpressionEvaluator::expand(const QString &text, const QString &objectName) const
{
    // Texts without a bracket skip the cache and take up no room in it.
    if (!text.contains(QLatin1Char('[')))
        return text;
    // Held here: a callback that expands other texts may change the cache meanwhile.
    std::shared_ptr<const Parts> parts = m_parsed.value(text);
    if (!parts) {
        parts = std::make_shared<const Parts>(parse(text));
        // The cache is emptied whole when full; lists still in use live on through their shared
        // pointers.
        if (m_parsed.size() >= kParsedTexts)
            m_parsed.clear();
        m_parsed.insert(text, parts);
    }
    QString out;
    out.reserve(text.size() + 32);
    for (const Part &part : *parts)
        out += part.kind == Part::Literal ? part.text : valueText(evaluate(part, objectName));
    return out;
}

} // namespace report

/*
 * Turns criteria typed by a user into the text of an SQL condition. build() looks up the field,
 * settles the operator, checks that it suits the field and lets term() write the comparison; there
 * numbers and dates are parsed and written anew, and text is quoted. A value that does not parse
 * throws, so no partial condition comes back. The result carries no WHERE and is empty when no
 * criterion is set. No state is held, but date parsing depends on the separator in
 * rtl::FormatSettings.
 */
#include "QbeCondition.h"

#include <data/ClientDataSet.h>
#include <data/Field.h>
#include <rtl/Exceptions.h>
#include <rtl/FormatSettings.h>
#include <rtl/Strings.h>

#include <QDate>
#include <QLocale>
#include <QRegularExpression>

namespace {

using Op = QbeCriterion::Operator;

// The kind decides which operators are offered and how the value is written. Other marks fields
// that cannot be queried.
enum class Kind { Text, Integer, Float, Date, Other };

Kind kindOf(const data::Field &f)
{
    switch (f.dataType()) {
    case data::FieldType::String:
        return Kind::Text;
    case data::FieldType::SmallInt:
    case data::FieldType::Integer:
    case data::FieldType::LargeInt:
    // Booleans are compared as integers, so the value typed must be a whole number such as 1 or 0.
    case data::FieldType::Boolean:
        return Kind::Integer;
    case data::FieldType::Float:
        return Kind::Float;
    case data::FieldType::DateTime:
        return Kind::Date;
    default:
        return Kind::Other;
    }
}

// Only names that are plain identifiers reach the statement, whatever a server reported.
bool isPlainName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

QString sqlOperator(Op op)
{
    switch (op) {
    case Op::Equal:
        return QStringLiteral("=");
    case Op::NotEqual:
        return QStringLiteral("<>");
    case Op::Less:
        return QStringLiteral("<");
    case Op::LessOrEqual:
        return QStringLiteral("<=");
    case Op::Greater:
        return QStringLiteral(">");
    case Op::GreaterOrEqual:
        return QStringLiteral(">=");
    default:
        return QString();
    }
}

[[noreturn]] void badValue(const QString &value, const data::Field &f, const char *what)
{
    // arg() with several values fills the places in one pass, so a "%2" inside the typed value is
    // shown as typed.
    throw rtl::ConversionError(QStringLiteral("'%1' no es %2 válido para el campo '%3'")
                                   .arg(value, QString::fromUtf8(what), f.displayLabel()));
}

QString integerLiteral(const QString &value, const data::Field &f)
{
    // Eighteen digits stay below the 64-bit limit of about 9.2e18, so toLongLong() cannot
    // overflow. " +007 " is trimmed, matches and is written as 7.
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]{1,18}$"));
    const QString t = rtl::trim(value);
    if (!re.match(t).hasMatch())
        badValue(value, f, "un valor entero");
    return QString::number(t.toLongLong());
}

QString floatLiteral(const QString &value, const data::Field &f)
{
    // One comma or point is taken as the decimal mark and there is no thousands separator: "3,50"
    // gives 3.5, while "1.234,5" is refused.
    static const QRegularExpression re(QStringLiteral("^[+-]?([0-9]+([.,][0-9]*)?|[.,][0-9]+)$"));
    QString t = rtl::trim(value);
    if (!re.match(t).hasMatch())
        badValue(value, f, "un valor numérico");
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double d = QLocale::c().toDouble(t, &ok);
    // A very long run of digits fits the pattern and can still exceed the range of a double.
    if (!ok)
        badValue(value, f, "un valor numérico");
    // Seventeen significant digits are enough to bring back the same double.
    return QString::number(d, 'g', 17);
}

QDate dateValue(const QString &value, const data::Field &f, const QString &dateFormat)
{
    const QDate d = QDate::fromString(rtl::trim(value), QbeCondition::qtDateFormat(dateFormat));
    // The text must fit the whole format and name a real day, so 31/02 is refused.
    if (!d.isValid())
        badValue(value, f, "una fecha");
    return d;
}

QString dateLiteral(const QDate &d)
{
    return rtl::quotedStr(d.toString(QStringLiteral("yyyy-MM-dd")));
}

} // namespace

QString QbeCondition::foldFunction()
{
    return QStringLiteral("FOLD_TEXT");
}

QList<QbeCriterion::Operator> QbeCondition::operatorsFor(const data::Field &field)
{
    // build() checks against this list too, so an operator left out here is refused as well as not
    // offered. Text fields get StartsWith and Contains directly after None.
    QList<Op> ops {Op::None,        Op::Equal,   Op::NotEqual,      Op::Less,
                   Op::LessOrEqual, Op::Greater, Op::GreaterOrEqual};
    if (kindOf(field) == Kind::Text) {
        ops.insert(1, Op::StartsWith);
        ops.insert(2, Op::Contains);
    }
    ops << Op::IsNull << Op::IsNotNull;
    return ops;
}

QString QbeCondition::operatorText(QbeCriterion::Operator op)
{
    switch (op) {
    case Op::None:
        return QString();
    case Op::StartsWith:
        return QStringLiteral("Comienza con");
    case Op::Contains:
        return QStringLiteral("Contiene");
    case Op::IsNull:
        return QStringLiteral("Es nulo");
    case Op::IsNotNull:
        return QStringLiteral("No es nulo");
    default:
        return sqlOperator(op);
    }
}

QbeCriterion::Operator QbeCondition::defaultOperator(const data::Field &field)
{
    return kindOf(field) == Kind::Text ? Op::StartsWith : Op::Equal;
}

bool QbeCondition::isSearchable(const data::Field &field)
{
    // build() refuses a field that fails here, so this test guards the names that term() writes
    // unquoted into the condition.
    return !field.isCalculated() && kindOf(field) != Kind::Other && isPlainName(field.fieldName());
}

QString QbeCondition::qtDateFormat(const QString &platformFormat)
{
    QString out;
    const QChar sep = rtl::FormatSettings::instance().dateSeparator();
    for (const QChar c : platformFormat) {
        switch (c.toLower().unicode()) {
        case 'd':
            out += QLatin1Char('d');
            break;
        case 'm':
            // Qt reads a small m as minutes, so months need the capital: "dd/mm/yyyy" with the
            // separator '-' gives "dd-MM-yyyy".
            out += QLatin1Char('M');
            break;
        case 'y':
            out += QLatin1Char('y');
            break;
        case '/':
            out += sep;
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

QString QbeCondition::term(const data::Field &f, const QbeCriterion &c, bool upperCase,
                           const QString &dateFormat)
{
    const QString name = f.fieldName();
    // The null tests come before the switch on kind because they use no value, so nothing is
    // parsed for them.
    if (c.op == Op::IsNull)
        return name + QStringLiteral(" IS NULL");
    if (c.op == Op::IsNotNull)
        return name + QStringLiteral(" IS NOT NULL");

    switch (kindOf(f)) {
    case Kind::Text: {
        // The server folds both sides by its search rule, so case and accents do not count
        // whichever database it runs on.
        const auto side = [upperCase](const QString &sql) {
            return upperCase ? QStringLiteral("%1(%2)").arg(foldFunction(), sql) : sql;
        };
        const QString column = side(name);
        QString pattern = c.value;
        // The wildcards go in before quoting: "ab" with StartsWith and folding on a field NOM ends
        // as FOLD_TEXT(NOM) LIKE FOLD_TEXT('ab%').
        if (c.op == Op::StartsWith)
            pattern += QLatin1Char('%');
        else if (c.op == Op::Contains)
            pattern = QLatin1Char('%') + pattern + QLatin1Char('%');
        const QString op = c.op == Op::StartsWith || c.op == Op::Contains ? QStringLiteral("LIKE")
                                                                          : sqlOperator(c.op);
        return column + QLatin1Char(' ') + op + QLatin1Char(' ') + side(rtl::quotedStr(pattern));
    }
    case Kind::Integer:
        return name + QLatin1Char(' ') + sqlOperator(c.op) + QLatin1Char(' ')
            + integerLiteral(c.value, f);
    case Kind::Float:
        return name + QLatin1Char(' ') + sqlOperator(c.op) + QLatin1Char(' ')
            + floatLiteral(c.value, f);
    case Kind::Date: {
        // A date names a whole day, also against columns that hold a time of day.
        const QDate d = dateValue(c.value, f, dateFormat);
        const QString day = dateLiteral(d);
        const QString next = dateLiteral(d.addDays(1));
        // The limits are the start of the day and the start of the next. Equal to the 5th runs
        // from the 5th up to but not including the 6th; LessOrEqual tests below the 6th, so 18:30
        // on the 5th still counts; Greater starts at the 6th.
        switch (c.op) {
        case Op::Equal:
            return QStringLiteral("%1 >= %2 AND %1 < %3").arg(name, day, next);
        case Op::NotEqual:
            return QStringLiteral("%1 < %2 OR %1 >= %3").arg(name, day, next);
        case Op::Less:
            return QStringLiteral("%1 < %2").arg(name, day);
        case Op::LessOrEqual:
            return QStringLiteral("%1 < %2").arg(name, next);
        case Op::Greater:
            return QStringLiteral("%1 >= %2").arg(name, next);
        default:
            return QStringLiteral("%1 >= %2").arg(name, day);
        }
    }
    case Kind::Other:
        break;
    }
    throw rtl::Error(QStringLiteral("El campo '%1' no puede consultarse").arg(f.displayLabel()));
}

QString QbeCondition::build(const data::ClientDataSet &dataSet, const QList<QbeCriterion> &criteria,
                            bool upperCase, const QString &dateFormat)
{
    QStringList terms;
    for (const QbeCriterion &c : criteria) {
        data::Field *f = dataSet.findField(c.fieldName);
        if (!f || !isSearchable(*f))
            throw rtl::Error(QStringLiteral("El campo '%1' no puede consultarse").arg(c.fieldName));
        QbeCriterion effective = c;
        const bool needsValue = c.op != Op::IsNull && c.op != Op::IsNotNull;
        if (effective.op == Op::None) {
            // A value without an operator takes the field's default, so "ab" on a text field means
            // StartsWith. Blank text counts as nothing typed.
            if (rtl::trim(c.value).isEmpty())
                continue;
            effective.op = defaultOperator(*f);
        } else if (needsValue && c.value.isEmpty()) {
            // With an operator chosen only an empty value is skipped: a single space is still
            // compared with text, and raises ConversionError for numbers and dates.
            continue;
        }
        if (!operatorsFor(*f).contains(effective.op))
            throw rtl::Error(
                QStringLiteral("Operador no válido para el campo '%1'").arg(f->displayLabel()));
        // The parentheses matter where a term holds an OR, as NotEqual does for dates: AND binds
        // tighter and would otherwise split it.
        terms << QLatin1Char('(') + term(*f, effective, upperCase, dateFormat) + QLatin1Char(')');
    }
    return terms.join(QStringLiteral(" AND "));
}

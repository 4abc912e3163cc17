#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace data {
class ClientDataSet;
class Field;
}

// One criterion of a query by example: a field of the bound dataset, an operator from the fixed
// list and the value as the user typed it.
struct QbeCriterion
{
    enum class Operator {
        None, // no criterion on this field
        Equal,
        NotEqual,
        Less,
        LessOrEqual,
        Greater,
        GreaterOrEqual,
        StartsWith, // text only
        Contains,   // text only
        IsNull,
        IsNotNull,
    };

    QString fieldName;
    Operator op = Operator::None;
    QString value;
};

// Builds the condition of a query by example from criteria. The statement's structure comes only
// from what the program holds: the field names are those of the dataset's own fields (written as
// the dataset spells them), the operators are from the fixed list, and every value the user typed
// goes in as a literal: text quoted by rtl::quotedStr, numbers only after they parse as numbers
// (written back in the invariant decimal form), dates only after they parse in the date format
// (written as 'yyyy-MM-dd'). A value that does not fit its field raises rtl::ConversionError.
class QbeCondition
{
public:
    // The operators offered for a field, in the order the criteria dialog lists them.
    static QList<QbeCriterion::Operator> operatorsFor(const data::Field &field);
    static QString operatorText(QbeCriterion::Operator op);
    // The operator a value typed without one means: starts-with for text, equality otherwise.
    static QbeCriterion::Operator defaultOperator(const data::Field &field);
    // Whether a field can take part in a query by example (a data field that is no blob).
    static bool isSearchable(const data::Field &field);
    // Turns the platform's date format letters ("dd/MM/yyyy", "d/m/yy") into Qt's.
    static QString qtDateFormat(const QString &platformFormat);
    // The server's function that folds a text by the search rule (as rtl::foldForSearch).
    static QString foldFunction();

    // The criteria joined by AND, each in parentheses; empty when no criterion is set.
    // upperCase: text compares FOLD_TEXT(field) with FOLD_TEXT(value), so that neither letter
    // case nor accents count.
    static QString build(const data::ClientDataSet &dataSet, const QList<QbeCriterion> &criteria,
                         bool upperCase, const QString &dateFormat);

private:
    static QString term(const data::Field &field, const QbeCriterion &criterion, bool upperCase,
                        const QString &dateFormat);
};

#pragma once

#include <rtl/Exceptions.h>

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace report {

class DataBinding;
class ReportVariables;

// The value callback of a report: called with the name of every variable the report evaluates and
// the value it has so far; it may set the value or leave it.
using ValueCallback = std::function<void(const QString &name, QVariant &value)>;

// Expands the expressions in square brackets of a text: [Binding."FIELD"], [PAGE#], [LINE#],
// [DATE], [TIME] and the report's variables. A value is inserted as text and never read again as
// an expression, whatever brackets it holds.
class ExpressionEvaluator
{
public:
    void setBindings(const QHash<QString, DataBinding *> *bindings) { m_bindings = bindings; }
    void setVariables(const ReportVariables *variables) { m_variables = variables; }
    void setValueCallback(ValueCallback callback) { m_callback = std::move(callback); }
    void setPreparedAt(const QDateTime &at) { m_preparedAt = at; }
    void setPage(int page) { m_page = page; }
    void setLine(int line) { m_line = line; }

    // Throws rtl::Error naming the object for an expression that is neither a field, a system
    // value nor a variable.
    QString expand(const QString &text, const QString &objectName) const;
    QVariant evaluate(const QString &expression, const QString &objectName) const;

    static QString valueText(const QVariant &value);
    // Whether the text shows something that changes with the page: [PAGE#], or a variable, whose
    // value the callback may give as it likes.
    static bool dependsOnPage(const QString &text);
    // The error for an object that names a binding the report does not have.
    static rtl::Error missingBinding(const QString &objectName, const QString &binding);

private:
    // A text cut into its literal parts and its expressions, once per text: a report expands the
    // same texts on every record.
    struct Part
    {
        enum Kind { Literal, Page, Line, Date, Time, Field, Variable };
        Kind kind = Literal;
        QString text; // the literal, or the expression as written
        QString binding;
        QString field;
    };
    using Parts = std::vector<Part>;
    static Part classify(const QString &expression);
    static Parts parse(const QString &text);
    QVariant evaluate(const Part &part, const QString &objectName) const;

    mutable QHash<QString, std::shared_ptr<const Parts>> m_parsed;
    const QHash<QString, DataBinding *> *m_bindings = nullptr;
    const ReportVariables *m_variables = nullptr;
    ValueCallback m_callback;
    QDateTime m_preparedAt;
    int m_page = 1;
    int m_line = 0;
};

} // namespace report

/*
 * Keeps the date and time formats and the separators that the variant conversions look up each
 * time they run. A setter therefore acts on the next conversion, while texts already made stay as
 * they are.
 */
#pragma once

#include <QChar>
#include <QString>

namespace rtl {

// The process-wide format settings of the platform. Defaults follow the Spanish desktop
// conventions the suite is used with.
class FormatSettings
{
public:
    static FormatSettings &instance();

    QString shortDateFormat() const { return m_shortDateFormat; }
    void setShortDateFormat(const QString &format) { m_shortDateFormat = format; }
    QString longTimeFormat() const { return m_longTimeFormat; }
    void setLongTimeFormat(const QString &format) { m_longTimeFormat = format; }
    QChar dateSeparator() const { return m_dateSeparator; }
    void setDateSeparator(QChar c) { m_dateSeparator = c; }
    QChar timeSeparator() const { return m_timeSeparator; }
    void setTimeSeparator(QChar c) { m_timeSeparator = c; }
    QChar decimalSeparator() const { return m_decimalSeparator; }
    void setDecimalSeparator(QChar c) { m_decimalSeparator = c; }

private:
    // In the platform's letters, not Qt's: minutes are "nn", so varAsTypeOf translates the format
    // before Qt parses with it.
    QString m_shortDateFormat = QStringLiteral("dd/MM/yyyy");
    QString m_longTimeFormat = QStringLiteral("hh:nn:ss");
    QChar m_dateSeparator = QLatin1Char('/');
    QChar m_timeSeparator = QLatin1Char(':');
    // With the comma, varToString writes 2.5 as "2,5" and textToDouble reads "1.234,5" as 1234.5.
    QChar m_decimalSeparator = QLatin1Char(',');
};

} // namespace rtl

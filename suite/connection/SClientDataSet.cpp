/*
 * Builds the statement for one company and sets it on the dataset. Opening goes through preparing,
 * and preparing through the statement builder, which checks each name before it enters the text. A
 * rejected name surfaces as rtl::DatabaseError.
 */
#include "SClientDataSet.h"

#include <rtl/Exceptions.h>
#include <rtl/Strings.h>

#include <QRegularExpression>

namespace {

void requireIdentifier(const QString &name, const char *what)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!plain.match(name).hasMatch())
        throw rtl::DatabaseError(
            QStringLiteral("'%1' no es un nombre de %2 válido").arg(name, QLatin1String(what)));
}

} // namespace

SClientDataSet::SClientDataSet(QObject *parent)
    : data::ClientDataSet(parent)
{
}

SClientDataSet::~SClientDataSet() = default;

QString SClientDataSet::companyStatement(const QString &keyField, int company) const
{
    requireIdentifier(keyField, "campo");
    // Joined with blanks, so words on neighbouring lines do not run together.
    QString base = rtl::trim(SQL.lines().join(QLatin1Char(' ')));
    if (base.isEmpty()) {
        requireIdentifier(SMainTable, "tabla");
        base = QStringLiteral("SELECT * FROM ") + SMainTable;
    }
    static const QRegularExpression where(QStringLiteral("\\bWHERE\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QString joiner =
        where.match(base).hasMatch() ? QStringLiteral(" AND ") : QStringLiteral(" WHERE ");
    // With SQL empty, table NM_ADESI, key field EMPR and company 3: SELECT * FROM NM_ADESI WHERE
    // EMPR = 3.
    return base + joiner + keyField + QStringLiteral(" = ") + QString::number(company);
}

void SClientDataSet::prepareForCompany(const QString &keyField, int company)
{
    // Made before closing: a rejected name throws while the dataset, Company and command text are
    // still untouched.
    const QString statement = companyStatement(keyField, company);
    close();
    Company = company;
    setCommandText(statement);
}

void SClientDataSet::openForCompany(const QString &keyField, int company)
{
    prepareForCompany(keyField, company);
    open();
}

#pragma once

#include <data/ClientDataSet.h>
#include <rtl/StringList.h>

#include <QString>

// The suite's client dataset: the platform's client dataset with the settings the master form
// reads to open a module's main dataset for the company chosen.
//
//   Company       the company the dataset was last opened for (0: none yet)
//   SMainTable    the table the dataset maintains ("NM_ADESI")
//   SAuditFields  the table carries the audit fields ACT_USUA, ACT_HORA and ACT_ESTA, which the
//                 master form shows in its audit panel
//   SQL           the statement the company filter is appended to; empty: SELECT * FROM SMainTable
//
// prepareForCompany() is the one place where the company statement is made: the master form calls
// it on every change of company instead of writing the statement itself.
class SClientDataSet : public data::ClientDataSet
{
    Q_OBJECT
public:
    explicit SClientDataSet(QObject *parent = nullptr);
    ~SClientDataSet() override;

    int Company = 0;
    QString SMainTable;
    bool SAuditFields = false;
    rtl::StringList SQL;

    // The statement for one company: SQL (or SELECT * FROM SMainTable) with "<keyField> =
    // <company>" appended after WHERE, or after AND when the statement already has its WHERE. The
    // key field and the table must be plain identifiers (they come from the program, but a typo
    // must not become a different statement); the company goes in as a bare decimal number.
    QString companyStatement(const QString &keyField, int company) const;
    // Closes the dataset (a pending edit is lost, as closing loses it) and sets Company and the
    // command text to companyStatement(); open() then reads that company's rows.
    void prepareForCompany(const QString &keyField, int company);
    // prepareForCompany(), then open().
    void openForCompany(const QString &keyField, int company);
};

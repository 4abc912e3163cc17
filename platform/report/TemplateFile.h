#pragma once

#include "ReportTemplate.h"

#include <QByteArray>
#include <QString>

namespace report {

// Templates on disk, files with the extension "fr3": a JSON document of the engine's own,
// described in README.md beside this file. Reading checks every value and throws rtl::Error for
// a file that is not a template of ours.
class TemplateFile
{
public:
    static constexpr const char *kExtension = "fr3";
    static constexpr int kVersion = 1;

    static QByteArray toJson(const ReportTemplate &reportTemplate);
    static ReportTemplate fromJson(const QByteArray &json);
    static void save(const ReportTemplate &reportTemplate, const QString &path);
    static ReportTemplate load(const QString &path);
};

} // namespace report

#pragma once

#include <report/Report.h>
#include <ui/MessageBox.h>

#include <QString>

#include <functional>

class QWidget;

// What a task host gives the modules it loads, beside a module's twelve C exports
// (ZUvOzuri/ZUvOzuriExports.h): where the message of a failed export goes, how another program of
// the suite is opened, how messages are answered, and how reports are shown and designed. It is
// the whole C++ contract between a host and a module. The host links libsuite, fills in the
// services it gives and installs the object once; a service left empty keeps its default.
struct HostServices
{
    struct ProgramRequest
    {
        QString program;  // the program's name, as the link names it
        QString path;     // where the server says the program lives
        QString keyField; // the field the program is to be opened on
        QString keyValue; // its value in the current record
    };

    // An export that may not throw into a C host failed: a load (it returns no window) or a resize
    // text that is no number. Default: "entryPoint: message" on stderr.
    std::function<void(const QString &entryPoint, const QString &message)> moduleError {};
    // Opens another program of the suite, as a form's information links ask; returns whether it
    // did. Default: none, and the user is told that the program is not available.
    std::function<bool(const ProgramRequest &request)> openProgram {};
    // Answers a message box: gets its kind, text and buttons, returns the button pressed.
    // Default: the platform's modal message boxes.
    ui::MessageSink showMessage {};
    // Shows a prepared report; opens the designer on a report. Default: the report windows.
    report::Report::PreviewSink showReport {};
    report::Report::PreviewSink designReport {};

    // Installs services for the whole process; returns the ones installed before. Installing an
    // empty object gives every default back.
    static HostServices install(HostServices services);
    static const HostServices &installed();

    // What the modules call. Never throws: a failing handler falls back to stderr.
    static void moduleFailed(const QString &entryPoint, const QString &message) noexcept;
    // Asks the host; when it opens nothing, tells the user noSuchProgramText(request).
    static bool launchProgram(const ProgramRequest &request, QWidget *parent = nullptr);
    static QString noSuchProgramText(const ProgramRequest &request);
    // The program a reported path names, whatever system the path was written for:
    // "C:\\Orvane\\ZArAradu.exe", "/opt/orvane/ZArAradu" and "/opt/suite/libZArAradu.so" all
    // name ZArAradu.
    static QString programName(const QString &path);
};

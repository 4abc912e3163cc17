#pragma once

#include <QString>

#include <functional>

class QWidget;

// How a module asks its task host to open another program of the suite, as the information links
// of a form do: the host installs a handler; without one, or when the handler has no such program,
// the user is told so in a message.
class ProgramLauncher
{
public:
    struct Request
    {
        QString program;  // the program's name, as the link names it
        QString path;     // where the server says the program lives
        QString keyField; // the field the program is to be opened on
        QString keyValue; // its value in the current record
    };

    // Returns whether the host opened the program.
    using Handler = std::function<bool(const Request &request)>;

    // Installs handler (an empty one restores the default); returns the previous one.
    static Handler setHandler(Handler handler);
    // Asks the host; when it opens nothing, shows noSuchProgramText(request).
    static bool open(const Request &request, QWidget *parent = nullptr);
    static QString noSuchProgramText(const Request &request);
    // The program a reported path names, whatever system the path was written for:
    // "C:\\Orvane\\ZArAradu.exe", "/opt/orvane/ZArAradu" and "/opt/suite/libZArAradu.so" all
    // name ZArAradu.
    static QString programName(const QString &path);
};

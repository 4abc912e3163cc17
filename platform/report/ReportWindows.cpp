#include "DesignerWindow.h"
#include "PreviewWindow.h"
#include "Report.h"

namespace report {
namespace {

void openPreview(Report &report, QWidget *parent)
{
    auto *window = new PreviewWindow(&report, parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (report.previewOptions().modal)
        window->exec();
    else
        window->show();
}

void openDesigner(Report &report, QWidget *parent)
{
    DesignerWindow designer(&report, parent);
    designer.exec();
}

// The widgets are linked into the same library as the core, so wherever a report can be prepared
// its windows are there to show it; the core only knows them through these openers.
[[maybe_unused]] const bool installed = [] {
    Report::setWindowOpeners(openPreview, openDesigner);
    return true;
}();

} // namespace
} // namespace report

#pragma once

#include "HostContext.h"

#include <QMainWindow>
#include <QPointer>

class ModuleLibrary;
class QLabel;

// The task host's main window: a container whose window the module receives, the module's form
// embedded in it, resizes forwarded to the module, and the unload when the window closes.
class HostWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit HostWindow(ModuleLibrary &module, QWidget *parent = nullptr);
    ~HostWindow() override;

    // Loads the module with the context into the container. On failure returns false with the
    // module's message; whatever the failed load created is unloaded again.
    bool loadModule(const HostContext &context, QString *error);
    void unloadModule();
    bool isLoaded() const { return m_loaded; }

    QWidget *container() const { return m_container; }
    // The module's form, while loaded.
    QWidget *moduleWindow() const { return m_form; }

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void forwardSize();
    void showContext();
    // Within the screen's free area, frame included, so that the status bar stays in sight.
    void fitToScreen(QSize wanted);

    ModuleLibrary &m_module;
    QWidget *m_container;
    QLabel *m_status;
    QPointer<QWidget> m_form;
    bool m_loaded = false;
    HostContext m_context;
    int m_tagObserver = 0;
};

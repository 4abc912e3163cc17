/*
 * Replaces only the message callback in a copy of the installed services; it reads the member
 * `answer` per message, so tests may change it.
 */
#include "MessageCapture.h"

MessageCapture::MessageCapture(unsigned answer)
    : answer(answer)
{
    HostServices services = HostServices::installed();
    services.showMessage = [this](ui::MessageKind kind, const QString &text, unsigned) {
        texts << text;
        kinds << kind;
        return this->answer;
    };
    m_before = HostServices::install(std::move(services));
}

MessageCapture::~MessageCapture()
{
    HostServices::install(std::move(m_before));
}

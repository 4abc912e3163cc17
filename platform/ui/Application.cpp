#include "Application.h"

namespace ui {

Application &Application::instance()
{
    static Application application;
    return application;
}

void Application::adopt(void *object, std::function<void()> deleter)
{
    m_owned.push_back({object, std::move(deleter)});
}

bool Application::owns(void *object) const
{
    for (const Owned &o : m_owned) {
        if (o.object == object)
            return true;
    }
    return false;
}

void Application::destroy(void *object)
{
    for (auto it = m_owned.begin(); it != m_owned.end(); ++it) {
        if (it->object == object) {
            auto deleter = std::move(it->deleter);
            m_owned.erase(it);
            deleter();
            return;
        }
    }
}

void Application::release(void *object)
{
    for (auto it = m_owned.begin(); it != m_owned.end(); ++it) {
        if (it->object == object) {
            m_owned.erase(it);
            return;
        }
    }
}

void Application::destroyAll()
{
    while (!m_owned.empty()) {
        auto deleter = std::move(m_owned.back().deleter);
        m_owned.pop_back();
        deleter();
    }
}

} // namespace ui

/*
 * Keeps the process-wide application object: the tag with its observers, and the list of objects
 * it must free. createForm adds each object with a deleter that knows its real type, since the
 * list itself holds only untyped pointers. An object leaves the list before its deleter runs, so a
 * destructor may call back into the list.
 */
#include "Application.h"

namespace ui {

Application &Application::instance()
{
    static Application application;
    return application;
}

void Application::setTag(qint32 tag)
{
    // Setting the same value again tells no observer.
    if (tag == m_tag)
        return;
    // Stored before the observers run, so one that asks tag() gets the new value.
    m_tag = tag;
    // A copy: an observer may remove itself.
    const auto observers = m_tagObservers;
    for (const auto &[id, observer] : observers)
        observer(tag);
}

int Application::addTagObserver(std::function<void(qint32)> observer)
{
    // Ids count upwards and are not given out again after a removal, so an old id cannot remove a
    // newer observer.
    const int id = m_nextObserver++;
    m_tagObservers.emplace_back(id, std::move(observer));
    return id;
}

void Application::removeTagObserver(int id)
{
    std::erase_if(m_tagObservers, [id](const auto &entry) { return entry.first == id; });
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
            // The deleter is moved out first because erase destroys the entry and ends the
            // iterator's validity. An object not in the list is left alone.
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
            // Drops the deleter without calling it; a later destroyAll would otherwise free the
            // object a second time.
            m_owned.erase(it);
            return;
        }
    }
}

void Application::destroyAll()
{
    // Looks at the list afresh each round, since a deleter may itself add or remove entries.
    while (!m_owned.empty()) {
        auto deleter = std::move(m_owned.back().deleter);
        m_owned.pop_back();
        deleter();
    }
}

} // namespace ui

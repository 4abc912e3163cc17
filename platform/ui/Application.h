#pragma once

#include <QObject>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

namespace ui {

// What the application object calls on the forms and data modules it creates, once the caller's
// reference already names the new object: the creation event of the form descriptions.
class Creatable
{
public:
    virtual ~Creatable() = default;
    virtual void doCreate() { }
};

// The platform's application object: the host's window handle, the tag that holds the current
// company, and the forms and data modules created through it, which it owns.
class Application
{
public:
    static Application &instance();

    WId handle() const { return m_handle; }
    void setHandle(WId handle) { m_handle = handle; }
    // The current company code, kept by the master form.
    qint32 tag() const { return m_tag; }
    void setTag(qint32 tag);
    // Told of every change of the tag, in the order added (a host's status bar follows the
    // company). An observer must not throw; it is removed by the id it was given.
    int addTagObserver(std::function<void(qint32)> observer);
    void removeTagObserver(int id);

    // Creates T, stores it in reference, then runs its creation event. The object stays owned
    // by the application object also when the creation event throws.
    template<class T>
    void createForm(T *&reference)
    {
        T *object = new T();
        reference = object;
        adopt(object, [object] { delete object; });
        if constexpr (std::is_base_of_v<Creatable, T>)
            static_cast<Creatable *>(object)->doCreate();
    }

    // Frees an object created through createForm ahead of the application object's end.
    void destroy(void *object);
    // Forgets an object that was freed some other way, without freeing it again.
    void release(void *object);
    bool owns(void *object) const;
    int ownedCount() const { return int(m_owned.size()); }
    // Frees everything still owned, newest first.
    void destroyAll();

private:
    struct Owned
    {
        void *object;
        std::function<void()> deleter;
    };
    void adopt(void *object, std::function<void()> deleter);

    WId m_handle = 0;
    qint32 m_tag = 0;
    std::vector<Owned> m_owned;
    std::vector<std::pair<int, std::function<void(qint32)>>> m_tagObservers;
    int m_nextObserver = 1;
};

} // namespace ui

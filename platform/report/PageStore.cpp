/*
 * Encodes each page and places it in memory or, when it would exceed the budget, at the end of a
 * temporary file. The returned location is the only key to a page, so the caller must keep it for
 * read().
 */
#include "PageStore.h"

#include <rtl/Exceptions.h>

#include <QDir>

namespace report {

PageStore::PageStore(qint64 memoryBudget)
    : m_memoryBudget(memoryBudget)
{
}

PageStore::~PageStore()
{
    // Closed before the members are destroyed, since some systems refuse to delete a folder that
    // holds an open file.
    m_file.close();
}

QString PageStore::spillFolder() const
{
    return m_folder ? m_folder->path() : QString();
}

bool PageStore::openSpillFile()
{
    auto folder =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zuv-report-XXXXXX"));
    if (!folder->isValid())
        return false;
    QFile::setPermissions(folder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_file.setFileName(folder->filePath(QStringLiteral("pages")));
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered,
                     QFile::ReadOwner | QFile::WriteOwner))
        return false;
    // Where the system allows it the file loses its name now and lives on as long as it is open.
    QFile::remove(m_file.fileName());
    // Taken over only on success: on an early return the local folder removes itself and
    // spillFolder() stays empty.
    m_folder = std::move(folder);
    return true;
}

PageStore::Location PageStore::add(const std::vector<PreparedItem> &items)
{
    QByteArray bytes = m_codec.encode(items);
    Location where;
    where.size = qint32(bytes.size());
    // Decided page by page: with a budget of 100 and 90 in use, a page of 20 goes to the file, yet
    // a following page of 8 still fits in memory.
    const bool overBudget = m_bytesInMemory + bytes.size() > m_memoryBudget;
    if (overBudget && !m_spillFailed && !m_file.isOpen() && !openSpillFile())
        m_spillFailed = true; // no private folder to be had: the pages stay in memory
    if (overBudget && m_file.isOpen()) {
        where.spilled = true;
        where.offset = m_fileEnd;
        if (!m_file.seek(m_fileEnd) || m_file.write(bytes) != bytes.size())
            throw rtl::Error(QStringLiteral("No se pudieron guardar las páginas del informe: %1")
                                 .arg(m_file.errorString()));
        // Moved only after a full write, so a later page overwrites whatever a failed one left.
        m_fileEnd += bytes.size();
        return where;
    }
    where.offset = qint64(m_inMemory.size());
    m_bytesInMemory += bytes.size();
    m_inMemory.push_back(std::move(bytes));
    return where;
}

std::vector<PreparedItem> PageStore::read(const Location &where) const
{
    if (!where.spilled)
        return m_codec.decode(m_inMemory.at(std::size_t(where.offset)));
    QByteArray bytes(where.size, Qt::Uninitialized);
    {
        // The lock covers the seek and the read alone; decoding runs outside it, in parallel.
        QMutexLocker lock(&m_fileMutex);
        if (!m_file.seek(where.offset) || m_file.read(bytes.data(), where.size) != where.size)
            throw rtl::Error(QStringLiteral("No se pudieron leer las páginas del informe: %1")
                                 .arg(m_file.errorString()));
    }
    return m_codec.decode(bytes);
}

} // namespace report

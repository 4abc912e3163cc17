#pragma once

#include "PageCodec.h"

#include <QFile>
#include <QMutex>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace report {

// Where the prepared pages are kept: each page encoded compactly, in memory up to a budget of
// bytes, then appended to a file of a private folder (0700) made for this store. The file has no
// name on disk while it is in use, so nothing of it outlives the process; the folder goes with the
// store. The store only grows: a page once added never changes, so copies of a report share it.
class PageStore
{
public:
    struct Location
    {
        qint64 offset = 0; // into the file when spilled, else the index of the page in memory
        qint32 size = 0;
        bool spilled = false;
    };

    explicit PageStore(qint64 memoryBudget);
    ~PageStore();
    PageStore(const PageStore &) = delete;
    PageStore &operator=(const PageStore &) = delete;

    // Throws rtl::Error when the file cannot be written.
    Location add(const std::vector<PreparedItem> &items);
    // Throws rtl::Error when the file cannot be read back. Pages may be read from several threads
    // at once while none is added.
    std::vector<PreparedItem> read(const Location &where) const;

    qint64 bytesInMemory() const { return m_bytesInMemory; }
    qint64 bytesSpilled() const { return m_fileEnd; }
    // The private folder once pages were spilled, else empty.
    QString spillFolder() const;

private:
    bool openSpillFile();

    PageCodec m_codec;
    qint64 m_memoryBudget;
    qint64 m_bytesInMemory = 0;
    std::vector<QByteArray> m_inMemory;
    std::unique_ptr<QTemporaryDir> m_folder;
    mutable QMutex m_fileMutex; // a read seeks the file, then reads
    mutable QFile m_file;
    qint64 m_fileEnd = 0;
    bool m_spillFailed = false;
};

} // namespace report

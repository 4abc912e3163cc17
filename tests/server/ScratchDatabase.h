#pragma once

#include "db/Database.h"

#include <filesystem>
#include <memory>
#include <string>

// A database of its own for the in-process tests of the database layer: a SQLite file in the
// temporary folder or, on PostgreSQL, a fresh schema of the cluster of $ZUV_PG_DSN. It is migrated
// on creation and gone, with its files or its schema, at its end.
class ScratchDatabase
{
public:
    // name tells the tests' databases apart in the temporary folder and the cluster.
    ScratchDatabase(bool postgres, const std::string &name);
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase &) = delete;
    ScratchDatabase &operator=(const ScratchDatabase &) = delete;

    srv::Database &db() { return *m_db; }
    // What openDatabase() takes for it, for a second connection.
    const std::string &url() const { return m_url; }

private:
    bool m_postgres;
    std::string m_cluster;
    std::string m_schema;
    std::filesystem::path m_path;
    std::string m_url;
    std::unique_ptr<srv::Database> m_db;
};

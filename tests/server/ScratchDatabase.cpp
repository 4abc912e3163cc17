/*
 * Creates, migrates and later removes a database for one test object. The constructor settles the
 * name and the connection text before it opens m_db, and the destructor goes the other way,
 * closing m_db before it deletes the storage.
 */
#include "ScratchDatabase.h"

#include "db/Schema.h"

#include <TestDatabase.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <stdexcept>

using namespace srv;

ScratchDatabase::ScratchDatabase(bool postgres, const std::string &name)
    : m_postgres(postgres)
{
    std::random_device rd;
    // The process id separates test programs running at once, and the random number separates
    // objects within one.
    const std::string tag = std::to_string(::getpid()) + "_" + std::to_string(rd() % 100000);
    std::string &url = m_url;
    if (m_postgres) {
        if (!postgresClusterGiven())
            throw std::runtime_error("ScratchDatabase: ZUV_PG_DSN is not set");
        m_cluster = std::getenv("ZUV_PG_DSN");
        m_schema = "zuv_" + name + "_" + tag;
        openDatabase(m_cluster)->executeScript("CREATE SCHEMA " + m_schema);
        // With the schema on the search path, unqualified table names resolve there, those of the
        // migration included.
        url = m_cluster + " options='-csearch_path=" + m_schema + "'";
    } else {
        m_path = std::filesystem::temp_directory_path() / ("zuv-" + name + "-" + tag + ".db");
        url = "sqlite:" + m_path.string();
    }
    m_db = openDatabase(url);
    schema::migrate(*m_db);
}

ScratchDatabase::~ScratchDatabase()
{
    // An open connection could hold locks that make DROP SCHEMA wait.
    m_db.reset();
    try {
        if (m_postgres) {
            openDatabase(m_cluster)->executeScript("DROP SCHEMA " + m_schema + " CASCADE");
        } else {
            // SQLite may keep these two files beside the database in WAL mode; removing one that
            // doesn't exist is no error.
            for (const char *suffix : {"", "-wal", "-shm"})
                std::filesystem::remove(m_path.string() + suffix);
        }
    } catch (const std::exception &) {
        // a leftover schema or file is the cluster's or the folder's to clean, not a failed test
    }
}

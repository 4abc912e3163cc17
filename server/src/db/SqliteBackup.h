#pragma once

#include <string>

namespace srv::sqlite {

// Online copy of a live database through SQLite's backup API: consistent while the server keeps
// writing. The copy is written beside target and renamed into place, so a failed backup never
// leaves a half-written file under the target's name.
void backup(const std::string &databasePath, const std::string &targetPath);
// Copies a backup into the database (after checking that it is a sound database of this server).
void restore(const std::string &backupPath, const std::string &databasePath);

} // namespace srv::sqlite

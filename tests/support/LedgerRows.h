#pragma once
// The rows of a records file as another program reads them: one text per row, its columns joined
// by "|" (NULL for a missing value), or one text saying the query could not be made.
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ravo::test {

inline std::vector<std::string> LedgerRows(const std::filesystem::path& file, const char* sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const unsigned char* text = sqlite3_column_text(statement, i);
        row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      rows.push_back(std::move(row));
    }
  } else {
    rows.push_back(std::string("cannot read: ") + sql);
  }
  sqlite3_finalize(statement);
  sqlite3_close_v2(db);
  return rows;
}

}  // namespace ravo::test

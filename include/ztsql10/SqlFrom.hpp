// ztsql10: the FROM-list iterator and editor of a query (C++ only).
#ifndef ZTSQL10_SQLFROM_HPP
#define ZTSQL10_SQLFROM_HPP

#include "ztsql10/zt_query.h"

// How a SqlFrom works on the FROM text.
enum SqlFromType : unsigned short {
  SqlFromReadOnly = 0,  // reads the query's text
  SqlFromCopy = 1,      // works on a copy
  SqlFromEditable = 2   // works on a copy and tracks each table name so it can be replaced
};

// Walks the tables of a query's FROM text: initialize, nextTable until the name is empty,
// optional edits, close. One walk per object; not shared between threads.
class ZT_EXPORT SqlFrom {
 public:
  SqlFrom();
  virtual ~SqlFrom();
  SqlFrom(const SqlFrom&) = delete;
  SqlFrom& operator=(const SqlFrom&) = delete;
  // 0 when both walk the same query's FROM text from the same place, else 1.
  virtual int compare(const SqlFrom& other) const;

  KyStatus initialize(const sql_qry* query, SqlFromType type);
  // Writes the next table's name into `name` and its alias (or "") into `alias` (may be
  // null); an empty name means there are no more tables. Both need room for 1,024 bytes.
  KyStatus nextTable(unsigned char* name, unsigned char* alias);
  // Replaces the name of the table read last (SqlFromEditable only).
  KyStatus changeTableName(const unsigned char* name);
  // Gives the table at 0-based `index` the alias and replaces the query's fromText at once.
  KyStatus addTableAlias(unsigned short index, const unsigned char* alias);
  // Writes a changed text back into the query (and its parse tree).
  KyStatus close();

 private:
  struct State;
  State* state_;
};

#endif

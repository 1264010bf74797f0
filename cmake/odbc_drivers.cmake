# Where the packaged ODBC drivers live: the multiarch library directory of this machine (found,
# never assumed), for the defaults of ky's demo data source and of the fault-injection driver.
find_path(ZTSQL_ODBC_DRIVER_DIR libsqlite3odbc.so
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/odbc /usr/lib64/odbc /usr/lib/odbc
        /usr/local/lib/odbc
  NO_DEFAULT_PATH
  DOC "Directory of the SQLite3 ODBC driver (libsqlite3odbc.so)")
if(ZTSQL_ODBC_DRIVER_DIR)
  set(ZTSQL_SQLITE_ODBC_DRIVER "${ZTSQL_ODBC_DRIVER_DIR}/libsqlite3odbc.so")
else()
  # Not installed: the driver manager then finds the module by its name alone.
  set(ZTSQL_SQLITE_ODBC_DRIVER "libsqlite3odbc.so")
endif()

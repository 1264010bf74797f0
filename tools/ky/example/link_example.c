/* Prints the first column of every row of a query: ./link_example DSN "SELECT ..." */
#include <stdio.h>
#include <ztsql10/ztsql10.h>

/* Opens and executes the query, fetches rows by number from 1 until a fetch gives none, then
   prints the queued errors before closing the query and the environment. */
int main(int argc, char** argv) {
  if (argc != 3) return fprintf(stderr, "usage: %s DSN SQL\n", argv[0]), 2;
  cmgInfo* env = cmgInit(0);
  cmg_capabilities* conn = env ? cmgLogon(env, argv[1], NULL, 0) : NULL;
  sql_qry* q = NULL;
  int failed = !conn || sqlOpen(conn, NULL, argv[2], 0, 0, 0, &q) || sqlXExecute(q, NULL);
  for (uint32_t row = 1; !failed && q->fieldCount > 0 && sqlXFetch(q, row) == 0 && q->curRow == row;
       ++row) {
    const sql_qry_fld* f = q->fields[0];
    /* Bounds the print precision: a negative length prints an empty line, and a length above
       valueSize is cut to the buffer. */
    int len = f->valueLen < 0 ? 0 : f->valueLen > f->valueSize ? f->valueSize : (int)f->valueLen;
    printf("%.*s\n", len, f->valueLen < 0 ? "" : (const char*)f->value);
  }
  if (kyErrorLastNumber() == ZT_MSG_END_OF_ROWS) kyErrorClearLast();
  KyErrorInfo e;
  for (uint32_t i = 0; kyErrorGet(i, &e) == 0; ++i)
    fprintf(stderr, "%d [%s] %s\n", e.number, e.sqlState, e.text);
  if (q) sqlClose(q);
  if (env) cmgTerm(env);
  return failed;
}

/* A tool library without Qt: CallMyDlg appends a line to the file named by FAKE_TOOL_LOG. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((visibility("default"))) void CallMyDlg(void) {
  const char* log = getenv("FAKE_TOOL_LOG");
  if (log == NULL) return;
  FILE* f = fopen(log, "a");
  if (f == NULL) return;
  fputs("called\n", f);
  fclose(f);
}

#include <stdio.h>
#include <bmptrace.h>

int main(void) {
  /* Paths are UTF-16 strings: u"" literals in C11 and C++. */
  BMPTrace(u"chelsea.bmp", u"chelsea-edges.bmp");
  FILE* edges = fopen("chelsea-edges.bmp", "rb"); /* none if not traced */
  if (edges == NULL) return 1;
  fclose(edges);
  return 0;
}

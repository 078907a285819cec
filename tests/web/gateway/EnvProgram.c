/* A CGI program for the server's tests: prints its environment, one
   variable a line, then its standard input in hexadecimal. */
#include <stdio.h>

extern char** environ;

int main(void) {
    printf("Content-Type: text/plain\r\n\r\n");
    for (char** e = environ; *e; ++e) printf("%s\n", *e);
    printf("STDIN:");
    int c;
    while ((c = getchar()) != EOF) printf("%02x", c);
    printf("\n");
    return 0;
}

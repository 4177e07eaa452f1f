/* A small C host of the installed library: it reads fields through the stream
 * library, takes the messages with its own sink and answers interrupt polls,
 * so that each of the four installed libraries is linked and used. */
#include <stdio.h>
#include <string.h>

#include "VyrKxutil.h"
#include "VyrPort.h"
#include "VyrSdFile.h"
#include "VyrUtil.h"

static char last_message[256];

static void VYR_CALL keep_message(const char *message, void *user) {
    (void)user;
    strncpy(last_message, message, sizeof last_message - 1);
}

static int VYR_CALL answer_stop(void *user) { return *(const int *)user; }

static int failed(const char *what) {
    fprintf(stderr, "host: %s\n", what);
    return 1;
}

int main(int argc, char **argv) {
    const char *path = argc > 1 ? argv[1] : "host.txt";
    FILE *fp = fopen(path, "wb");
    if (!fp) return failed("cannot write the input file");
    fputs("   42 abc\n", fp);
    fclose(fp);

    sfile *stream = sfopen(path, "rb");
    if (!stream) return failed("sfopen");
    int value = 0;
    int eol = 0;
    char text[5];
    textport_set_sink(keep_message, NULL);
    int ok = get_int_from_file(&value, 5, stream, &eol) && value == 42 && !eol &&
             get_string_from_file(text, 4, stream, &eol) && strcmp(text, " abc") == 0 &&
             get_eol(stream, &eol) && !get_int_from_file(&value, 3, stream, &eol) &&
             strcmp(last_message, "eof end-of-file found\n") == 0;
    sfclose(stream);
    remove(path);
    textport_set_sink(NULL, NULL);
    if (!ok) return failed("field reads through the installed library");

    int stop = 1;
    tqU_set_handlers(NULL, answer_stop, &stop);
    if (tqU_INT_RequestInterrupt() != 1) return failed("interrupt handler");
    tqU_set_handlers(NULL, NULL, NULL);

    puts("the installed library works");
    return 0;
}

/* A C host: includes only the exported header (and the tests' checks), reads
 * fields from a file. */
#include <stdio.h>
#include <string.h>

#include "VyrSdFile.h"
#include "c_check.h"

int main(int argc, char **argv) {
    const char *path = argc > 1 ? argv[1] : "c_api_test.mol";
    FILE *fp = fopen(path, "wb");
    sfile *stream;
    int number = -1, eol = -1;
    double real = -1.0;
    char text[8];
    if (!fp) return 1;
    fputs("  5 -12  1.2500\r\nrest of a line\nabc", fp);
    fclose(fp);

    stream = sfopen(path, "rb");
    CHECK(stream != NULL);
    if (!stream) return 1;
    /* The fields have no separators: widths 3, 4 and 8 cut the first line into "  5", " -12" and "
       1.2500". Each ends before the CR, so eol stays 0. */
    CHECK(get_int_from_file(&number, 3, stream, &eol) == 1 && number == 5 && eol == 0);
    CHECK(get_int_from_file(&number, 4, stream, &eol) == 1 && number == -12 && eol == 0);
    CHECK(get_real_from_file(&real, 8, stream, &eol) == 1 && real == 1.25 && eol == 0);
    /* CR LF counts as one line end; otherwise the next field would not begin with "rest". */
    CHECK(get_eol(stream, &eol) == 1 && eol == 1);
    CHECK(get_string_from_file(text, 4, stream, &eol) == 1 && strcmp(text, "rest") == 0);
    /* Drops the unread " of a line" along with the line end. */
    CHECK(get_eol(stream, &eol) == 1 && eol == 1);
    /* Seven characters and the terminator just fill text. The last line has no line end, so the
       short field leaves eol 0 and the following get_eol returns 0. */
    CHECK(get_string_from_file(text, 7, stream, &eol) == 1 && strcmp(text, "abc") == 0 && eol == 0);
    CHECK(get_eol(stream, &eol) == 0 && eol == 0);
    sfclose(stream);
    remove(path);
    if (failures == 0) printf("c_api_test: all checks passed\n");
    return failures == 0 ? 0 : 1;
}

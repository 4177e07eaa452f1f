/* The plain reader: the file in memory, one pass over its lines, each field
 * cut out by its columns and converted in place. It fills what the library's
 * readers fill (header block, counts line, every atom and bond field,
 * property lines, data items with their header, name, registry number and
 * value) into records that it reuses from one molecule to the next, and
 * folds every record into a checksum so that no conversion can be left out.
 * What it does not do, as the limit of reading: messages, the library's
 * stream protocol, allocation per record. */
#include "plain_reader.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ---- Lines and fields ---------------------------------------------------- */

/* A piece of the file: a line without its line end, or a field of one. */
typedef struct {
    const char *text;
    size_t length;
} piece;

typedef struct {
    const char *next;
    const char *end;
} cursor;

/* The next line, its LF or CR LF cut; 0 at the end of the file. */
static int next_line(cursor *at, piece *line) {
    if (at->next >= at->end) return 0;
    const char *start = at->next;
    const char *lf = memchr(start, '\n', (size_t)(at->end - start));
    const char *stop = lf ? lf : at->end;
    at->next = lf ? lf + 1 : at->end;
    if (stop > start && stop[-1] == '\r') --stop;
    line->text = start;
    line->length = (size_t)(stop - start);
    return 1;
}

/* Columns [column, column + width) of a line (from 0), cut at its end. */
static inline piece field(piece line, size_t column, size_t width) {
    piece f = {line.text + column, 0};
    if (column < line.length)
        f.length = line.length - column < width ? line.length - column : width;
    return f;
}

static int starts_with(piece line, const char *prefix) {
    size_t n = strlen(prefix);
    return line.length >= n && memcmp(line.text, prefix, n) == 0;
}

/* Copies a field into a text of capacity bytes, terminated. */
static void copy_text(char *text, size_t capacity, piece f) {
    size_t n = f.length < capacity - 1 ? f.length : capacity - 1;
    memcpy(text, f.text, n);
    text[n] = '\0';
}

/* ---- Numbers --------------------------------------------------------------
 * As the library takes them: a blank field is 0; leading blanks, a sign and
 * the digits that run to the field's end; anything after the number makes
 * the field fail. */

static inline int to_int(piece f, int *value) {
    size_t i = 0;
    while (i < f.length && f.text[i] == ' ') ++i;
    if (i == f.length) {
        *value = 0;
        return 1;
    }
    int negative = f.text[i] == '-';
    if (negative || f.text[i] == '+') ++i;
    if (i == f.length || f.length - i > 9) return 0;
    int n = 0;
    for (; i < f.length; ++i) {
        unsigned digit = (unsigned)(unsigned char)f.text[i] - '0';
        if (digit > 9) return 0;
        n = n * 10 + (int)digit;
    }
    *value = negative ? -n : n;
    return 1;
}

/* strtod for the forms the short path leaves: exponents, long mantissas. */
static int to_real_by_strtod(piece f, double *value) {
    char text[96];
    if (f.length >= sizeof text) return 0;
    memcpy(text, f.text, f.length);
    text[f.length] = '\0';
    char *stop = NULL;
    *value = strtod(text, &stop);
    return stop != text && *stop == '\0';
}

/* A mantissa of at most 15 digits is exact in a double, and so is the power
 * of ten it is divided by: the one rounding of the division gives the double
 * nearest to the decimal, as strtod does. */
static inline int to_real(piece f, double *value) {
    static const double powers_of_ten[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    size_t i = 0;
    while (i < f.length && f.text[i] == ' ') ++i;
    if (i == f.length) {
        *value = 0;
        return 1;
    }
    piece number = {f.text + i, f.length - i};
    int negative = f.text[i] == '-';
    if (negative || f.text[i] == '+') ++i;
    uint64_t mantissa = 0;
    int digits = 0, decimals = -1;
    for (; i < f.length; ++i) {
        char c = f.text[i];
        if (c == '.' && decimals < 0) {
            decimals = 0;
            continue;
        }
        unsigned digit = (unsigned)(unsigned char)c - '0';
        if (digit > 9) break;
        mantissa = mantissa * 10 + digit;
        ++digits;
        decimals += decimals >= 0;
    }
    if (i < f.length || digits == 0 || digits > 15) return to_real_by_strtod(number, value);
    double v = (double)mantissa / powers_of_ten[decimals < 0 ? 0 : decimals];
    *value = negative ? -v : v;
    return 1;
}

/* ---- Records --------------------------------------------------------------- */

typedef struct {
    char molname[81];
    char initials[3];
    char program[9];
    char date[11];
    char dimension[3];
    int scale1;
    double scale2;
    double energy;
    int registry;
    char comment[81];
} plain_header;

typedef struct {
    double x, y, z;
    char symbol[4];
    /* mass difference, charge code, stereo parity, hydrogen count, stereo
     * care, valence, H0, reaction component type and number, map number,
     * inversion, exact change */
    int numbers[12];
    float charge;
} plain_atom;

typedef struct {
    int numbers[6]; /* first and second atom, type, stereo, topology, reacting centre */
} plain_bond;

enum { kMaxEntries = 20 };

typedef struct {
    char line[81];
    char tag[7];
    int n_entries;
    int ids[kMaxEntries];
    int aal_atom;
    int values[kMaxEntries];
    char texts[kMaxEntries][4];
    char sdt_name[21];
    char sdt_units[21];
    char sgroup_text[81];
} plain_property;

typedef struct {
    char header[256];
    char field_name[81];
    char reg_num[81];
    char *value;
    size_t value_length;
    size_t value_capacity;
} plain_item;

/* A growing array whose room is kept from one record to the next. */
typedef struct {
    void *data;
    size_t count;
    size_t room;
} plain_array;

/* Room for one more element of size bytes; NULL when memory runs out. */
static void *array_add(plain_array *array, size_t size) {
    if (array->count == array->room) {
        size_t room = array->room ? array->room * 2 : 64;
        void *grown = realloc(array->data, room * size);
        if (!grown) return NULL;
        memset((char *)grown + array->room * size, 0, (room - array->room) * size);
        array->data = grown;
        array->room = room;
    }
    return (char *)array->data + array->count++ * size;
}

typedef struct {
    plain_header header;
    int counts[11]; /* atoms, bonds, atom lists, (dropped), chiral flag, stext
                       entries, reaction components, reactants, products,
                       intermediates, property lines */
    char version[7];
    plain_array atoms, bonds, properties, items;
} plain_record;

static void release_record(plain_record *record) {
    plain_item *items = record->items.data;
    for (size_t i = 0; i < record->items.room; ++i) free(items[i].value);
    free(record->atoms.data);
    free(record->bonds.data);
    free(record->properties.data);
    free(record->items.data);
}

/* ---- The blocks ------------------------------------------------------------
 * Each returns 1 when its lines read, 0 when the record fails. */

static int read_header(cursor *at, plain_header *header) {
    piece line;
    if (!next_line(at, &line)) return 0;
    copy_text(header->molname, sizeof header->molname, field(line, 0, 80));
    for (char *c = header->molname; *c; ++c) {
        if ((unsigned char)*c < 0x20 || *c == 0x7f) *c = ' ';
    }
    if (!next_line(at, &line)) return 0;
    copy_text(header->initials, sizeof header->initials, field(line, 0, 2));
    copy_text(header->program, sizeof header->program, field(line, 2, 8));
    copy_text(header->date, sizeof header->date, field(line, 10, 10));
    copy_text(header->dimension, sizeof header->dimension, field(line, 20, 2));
    if (!to_int(field(line, 22, 2), &header->scale1) ||
        !to_real(field(line, 24, 10), &header->scale2) ||
        !to_real(field(line, 34, 12), &header->energy) ||
        !to_int(field(line, 46, 6), &header->registry)) {
        return 0;
    }
    if (!next_line(at, &line)) return 0;
    copy_text(header->comment, sizeof header->comment, field(line, 0, 80));
    return 1;
}

static int read_counts(cursor *at, plain_record *record) {
    piece line;
    if (!next_line(at, &line)) return 0;
    for (size_t k = 0; k < 11; ++k) {
        if (!to_int(field(line, 3 * k, 3), &record->counts[k])) return 0;
    }
    copy_text(record->version, sizeof record->version, field(line, 33, 6));
    return strncmp(record->version, " V3000", 6) != 0 && strncmp(record->version, "V3000 ", 6) != 0;
}

/* The charge codes 1..7 of the atom block: +3, +2, +1, a doublet radical, -1, -2, -3. */
static float charge_of_code(int code) {
    static const float charges[] = {0, 3, 2, 1, 0, -1, -2, -3};
    return code >= 0 && code <= 7 ? charges[code] : 0;
}

static int read_atom(piece line, plain_atom *atom) {
    /* Columns of the twelve numbers after the symbol; the mass difference is
     * two wide, the others three. */
    static const unsigned char columns[12] = {34, 36, 39, 42, 45, 48, 51, 54, 57, 60, 63, 66};
    int dropped;
    if (!to_real(field(line, 0, 10), &atom->x) || !to_real(field(line, 10, 10), &atom->y) ||
        !to_real(field(line, 20, 10), &atom->z) || !to_int(field(line, 30, 1), &dropped)) {
        return 0;
    }
    copy_text(atom->symbol, sizeof atom->symbol, field(line, 31, 3));
    for (size_t k = 0; k < 12; ++k) {
        if (!to_int(field(line, columns[k], k == 0 ? 2 : 3), &atom->numbers[k])) return 0;
    }
    atom->charge = charge_of_code(atom->numbers[1]);
    return 1;
}

static int read_bond(piece line, plain_bond *bond) {
    int dropped;
    for (size_t k = 0; k < 4; ++k) {
        if (!to_int(field(line, 3 * k, 3), &bond->numbers[k])) return 0;
    }
    return to_int(field(line, 12, 3), &dropped) && to_int(field(line, 15, 3), &bond->numbers[4]) &&
           to_int(field(line, 18, 3), &bond->numbers[5]);
}

/* The layouts of the property lines that the library parses. */
typedef enum {
    pairs,        /* count, then atom and value of 4 columns each */
    atom_list,    /* "M  AAL": an atom before the count */
    text_pairs,   /* count, then Sgroup and a 3-column text */
    members,      /* Sgroup, count, members of 4 columns */
    crossings,    /* Sgroup, count, triples */
    logic,        /* "M  LOG" */
    sgroup_text,  /* "M  SMT": Sgroup and text from column 11 */
    sgroup_data,  /* "M  SED": Sgroup and text from column 12 */
    sgroup_field, /* "M  SDT" */
    unparsed      /* kept as the line only */
} layout;

static const struct {
    char tag[4];
    layout layout;
} layouts[] = {
    {"CHG", pairs},       {"RAD", pairs},       {"ISO", pairs},        {"RBD", pairs},
    {"SUB", pairs},       {"UNS", pairs},       {"APO", pairs},        {"RGP", pairs},
    {"SLB", pairs},       {"SPL", pairs},       {"SNC", pairs},        {"AAL", atom_list},
    {"STY", text_pairs},  {"SST", text_pairs},  {"SCN", text_pairs},   {"SAL", members},
    {"SBL", members},     {"SPA", members},     {"CRS", crossings},    {"LOG", logic},
    {"SMT", sgroup_text}, {"SED", sgroup_data}, {"SDT", sgroup_field},
};

static layout layout_of(piece tag) {
    if (tag.length < 6 || memcmp(tag.text, "M  ", 3) != 0) return unparsed;
    for (size_t i = 0; i < sizeof layouts / sizeof layouts[0]; ++i) {
        if (memcmp(tag.text + 3, layouts[i].tag, 3) == 0) return layouts[i].layout;
    }
    return unparsed;
}

/* Up to the record's room of entries; the rest of a longer count is dropped. */
static int entries(int count, int room) { return count < 0 ? 0 : count > room ? room : count; }

static int read_property(piece line, plain_property *p, plain_array *atoms) {
    copy_text(p->line, sizeof p->line, field(line, 0, 80));
    piece tag = field(line, 0, 6);
    layout kind = layout_of(tag);
    if (kind == unparsed) return 1;
    copy_text(p->tag, sizeof p->tag, tag);
    int dropped, n;
    switch (kind) {
        case pairs:
        case atom_list: {
            size_t at = 6;
            if (kind == atom_list) {
                if (!to_int(field(line, at, 3), &p->aal_atom)) return 0;
                at += 3;
            }
            if (!to_int(field(line, at, 3), &p->n_entries)) return 0;
            n = entries(p->n_entries, kMaxEntries);
            for (int k = 0; k < n; ++k) {
                if (!to_int(field(line, at + 3 + 8 * (size_t)k, 4), &p->ids[k]) ||
                    !to_int(field(line, at + 7 + 8 * (size_t)k, 4), &p->values[k])) {
                    return 0;
                }
            }
            if (memcmp(tag.text + 3, "CHG", 3) == 0) {
                plain_atom *atom = atoms->data;
                for (int k = 0; k < n; ++k) {
                    if (p->ids[k] >= 1 && (size_t)p->ids[k] <= atoms->count) {
                        atom[p->ids[k] - 1].charge = (float)p->values[k];
                    }
                }
            }
            return 1;
        }
        case text_pairs:
            if (!to_int(field(line, 6, 3), &p->n_entries)) return 0;
            n = entries(p->n_entries, kMaxEntries);
            for (int k = 0; k < n; ++k) {
                size_t at = 9 + 8 * (size_t)k;
                if (!to_int(field(line, at, 4), &p->ids[k]) ||
                    !to_int(field(line, at + 4, 1), &dropped)) {
                    return 0;
                }
                copy_text(p->texts[k], sizeof p->texts[k], field(line, at + 5, 3));
            }
            return 1;
        case members:
        case crossings: {
            if (!to_int(field(line, 6, 4), &p->ids[0]) ||
                !to_int(field(line, 10, 3), &p->n_entries)) {
                return 0;
            }
            int per_entry = kind == members ? 1 : 3;
            n = entries(p->n_entries, kMaxEntries / per_entry) * per_entry;
            for (int k = 0; k < n; ++k) {
                if (!to_int(field(line, 13 + 4 * (size_t)k, 4), &p->values[k])) return 0;
            }
            return 1;
        }
        case logic:
            if (!to_int(field(line, 6, 3), &p->n_entries) ||
                !to_int(field(line, 9, 4), &p->values[0]) ||
                !to_int(field(line, 13, 4), &p->values[1]) ||
                !to_int(field(line, 17, 4), &p->values[2]) ||
                !to_int(field(line, 21, 2), &dropped)) {
                return 0;
            }
            copy_text(p->texts[0], sizeof p->texts[0], field(line, 23, 3));
            return 1;
        case sgroup_text:
        case sgroup_data: {
            if (!to_int(field(line, 6, 4), &p->ids[0])) return 0;
            size_t at = 10;
            if (kind == sgroup_data) {
                if (!to_int(field(line, at, 1), &dropped)) return 0;
                ++at;
            }
            copy_text(p->sgroup_text, sizeof p->sgroup_text, field(line, at, 80));
            return 1;
        }
        case sgroup_field:
            if (!to_int(field(line, 6, 4), &p->ids[0]) || !to_int(field(line, 10, 1), &dropped)) {
                return 0;
            }
            copy_text(p->sdt_name, sizeof p->sdt_name, field(line, 11, 30));
            copy_text(p->texts[0], sizeof p->texts[0], field(line, 41, 2));
            copy_text(p->sdt_units, sizeof p->sdt_units, field(line, 43, 20));
            copy_text(p->texts[1], sizeof p->texts[1], field(line, 63, 2));
            return 1;
        case unparsed:
            break;
    }
    return 1;
}

/* Counts line, atoms, bonds, atom lists and stext passed over, property
 * lines through "M  END"; a "$" or ">" line ends them unread. */
static int read_ctab(cursor *at, plain_record *record) {
    if (!read_counts(at, record)) return 0;
    record->atoms.count = record->bonds.count = record->properties.count = 0;
    piece line;
    for (int i = 0; i < record->counts[0]; ++i) {
        plain_atom *atom = array_add(&record->atoms, sizeof *atom);
        if (!atom || !next_line(at, &line) || !read_atom(line, atom)) return 0;
    }
    for (int i = 0; i < record->counts[1]; ++i) {
        plain_bond *bond = array_add(&record->bonds, sizeof *bond);
        if (!bond || !next_line(at, &line) || !read_bond(line, bond)) return 0;
    }
    for (int i = record->counts[2] + 2 * record->counts[5]; i > 0; --i) next_line(at, &line);
    for (;;) {
        cursor before = *at;
        if (!next_line(at, &line)) return 1;
        if (starts_with(line, "M  END") || starts_with(line, "M END")) return 1;
        if (starts_with(line, "$") || starts_with(line, ">")) {
            *at = before;
            return 1;
        }
        if (!starts_with(line, "M")) continue;
        plain_property *property = array_add(&record->properties, sizeof *property);
        if (!property) return 0;
        memset(property, 0, sizeof *property);
        if (!read_property(line, property, &record->atoms)) return 0;
    }
}

/* Only blanks, tabs and CR, or nothing: the line after a data value. */
static int is_blank(piece line) {
    for (size_t i = 0; i < line.length; ++i) {
        char c = line.text[i];
        if (c != ' ' && c != '\t' && c != '\r') return 0;
    }
    return 1;
}

/* Field name between the last "<" and ">", registry number between the last
 * "(" and ")", both looked for from the second character. */
static void parse_data_header(piece line, plain_item *item) {
    size_t open_angle = 0, close_angle = 0, open_paren = 0, close_paren = 0;
    for (size_t i = 1; i < line.length; ++i) {
        switch (line.text[i]) {
            case '<':
                open_angle = i;
                break;
            case '>':
                close_angle = i;
                break;
            case '(':
                open_paren = i;
                break;
            case ')':
                close_paren = i;
                break;
            default:
                break;
        }
    }
    piece name = {line.text, 0}, reg = {line.text, 0};
    if (open_angle && close_angle > open_angle) {
        name = (piece){line.text + open_angle + 1, close_angle - open_angle - 1};
    }
    if (open_paren && close_paren > open_paren) {
        reg = (piece){line.text + open_paren + 1, close_paren - open_paren - 1};
    }
    copy_text(item->field_name, sizeof item->field_name, name);
    copy_text(item->reg_num, sizeof item->reg_num, reg);
}

/* Adds a value line: the first as it stands, each later one after "\n". */
static int add_value_line(plain_item *item, piece line) {
    size_t needed = item->value_length + (item->value_length > 0) + line.length + 1;
    if (needed > item->value_capacity) {
        size_t capacity = needed < 1024 ? 1024 : needed * 2;
        char *grown = realloc(item->value, capacity);
        if (!grown) return 0;
        item->value = grown;
        item->value_capacity = capacity;
    }
    if (item->value_length > 0) item->value[item->value_length++] = '\n';
    memcpy(item->value + item->value_length, line.text, line.length);
    item->value_length += line.length;
    item->value[item->value_length] = '\0';
    return 1;
}

/* Data items up to and through the line that begins with "$". Only the first
 * 256 characters of a line count, as in the library. */
static int read_data(cursor *at, plain_record *record) {
    record->items.count = 0;
    piece line;
    while (next_line(at, &line)) {
        line = field(line, 0, 256);
        if (starts_with(line, "$")) return 1;
        if (!starts_with(line, ">")) continue;
        plain_item *item = array_add(&record->items, sizeof *item);
        if (!item) return 0;
        copy_text(item->header, sizeof item->header, line);
        parse_data_header(line, item);
        item->value_length = 0;
        if (item->value) item->value[0] = '\0';
        while (next_line(at, &line) && !is_blank(line)) {
            if (!add_value_line(item, field(line, 0, 256))) return 0;
        }
    }
    return 0;
}

/* ---- The checksum ------------------------------------------------------------ */

static uint64_t fold(uint64_t sum, uint64_t value) { return (sum ^ value) * 0x100000001b3ULL; }

static uint64_t fold_real(uint64_t sum, double value) {
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    return fold(sum, bits);
}

/* A text by its length and first character: enough to keep each copy. */
static uint64_t fold_text(uint64_t sum, const char *text) {
    return fold(sum, strlen(text) * 256 + (unsigned char)text[0]);
}

static uint64_t fold_ints(uint64_t sum, const int *values, size_t n) {
    uint64_t total = 0;
    for (size_t i = 0; i < n; ++i) total += (uint64_t)(unsigned)values[i] << (i % 32);
    return fold(sum, total);
}

static uint64_t fold_record(uint64_t sum, const plain_record *r) {
    const plain_header *h = &r->header;
    sum = fold_text(sum, h->molname);
    sum = fold_text(sum, h->initials);
    sum = fold_text(sum, h->program);
    sum = fold_text(sum, h->date);
    sum = fold_text(sum, h->dimension);
    sum = fold(sum, (uint64_t)(unsigned)h->scale1 ^ ((uint64_t)(unsigned)h->registry << 32));
    sum = fold_real(fold_real(sum, h->scale2), h->energy);
    sum = fold_text(sum, h->comment);
    sum = fold_ints(sum, r->counts, 11);
    sum = fold_text(sum, r->version);
    const plain_atom *atoms = r->atoms.data;
    for (size_t i = 0; i < r->atoms.count; ++i) {
        const plain_atom *a = &atoms[i];
        sum = fold_real(fold_real(fold_real(sum, a->x), a->y), a->z);
        sum = fold_text(sum, a->symbol);
        sum = fold_ints(sum, a->numbers, 12);
        sum = fold_real(sum, a->charge);
    }
    const plain_bond *bonds = r->bonds.data;
    for (size_t i = 0; i < r->bonds.count; ++i) sum = fold_ints(sum, bonds[i].numbers, 6);
    const plain_property *properties = r->properties.data;
    for (size_t i = 0; i < r->properties.count; ++i) {
        const plain_property *p = &properties[i];
        sum = fold_text(fold_text(sum, p->line), p->tag);
        sum = fold(sum, (uint64_t)(unsigned)p->n_entries ^ ((uint64_t)(unsigned)p->aal_atom << 32));
        sum = fold_ints(fold_ints(sum, p->ids, kMaxEntries), p->values, kMaxEntries);
        for (int k = 0; k < kMaxEntries; ++k) sum = fold_text(sum, p->texts[k]);
        sum = fold_text(fold_text(fold_text(sum, p->sdt_name), p->sdt_units), p->sgroup_text);
    }
    const plain_item *items = r->items.data;
    for (size_t i = 0; i < r->items.count; ++i) {
        const plain_item *item = &items[i];
        sum = fold_text(fold_text(fold_text(sum, item->header), item->field_name), item->reg_num);
        sum = fold(sum, item->value_length);
        if (item->value_length) sum = fold(sum, (unsigned char)item->value[item->value_length - 1]);
    }
    return sum;
}

/* ---- The file ------------------------------------------------------------------ */

/* The whole file in a page-aligned block: the kernel copies into one at full
 * speed. */
static char *load(const char *path, size_t *size) {
    FILE *fp = fopen(path, "rb");
    if (!fp) return NULL;
    char *data = NULL;
    long length = fseek(fp, 0, SEEK_END) == 0 ? ftell(fp) : -1;
    if (length >= 0 && fseek(fp, 0, SEEK_SET) == 0) {
        size_t room = ((size_t)length + 4096) / 4096 * 4096;
        data = aligned_alloc(4096, room);
        if (data && fread(data, 1, (size_t)length, fp) != (size_t)length) {
            free(data);
            data = NULL;
        }
        *size = (size_t)length;
    }
    fclose(fp);
    return data;
}

/* Moves to the line after the next one that begins with "$". */
static void skip_record(cursor *at) {
    piece line;
    while (next_line(at, &line) && !starts_with(line, "$")) {
    }
}

int plain_read_sd_file(const char *path, plain_read_totals *totals) {
    memset(totals, 0, sizeof *totals);
    size_t size = 0;
    char *data = load(path, &size);
    if (!data) return 0;
    totals->bytes = size;
    plain_record record;
    memset(&record, 0, sizeof record);
    cursor at = {data, data + size};
    uint64_t sum = 0xcbf29ce484222325ULL;
    while (at.next < at.end) {
        cursor start = at;
        if (read_header(&at, &record.header) && read_ctab(&at, &record) &&
            read_data(&at, &record)) {
            ++totals->molecules;
            totals->items += record.items.count;
            sum = fold_record(sum, &record);
        } else {
            ++totals->failures;
            at = start;
            skip_record(&at);
        }
    }
    totals->checksum = sum;
    release_record(&record);
    free(data);
    return 1;
}

// Opening inputs, cutting their text into blocks, and the C interface of
// inputs and blocks.
#include "input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vyrb {
namespace {

// The searches for delimiter lines read this much at a time; the search
// back from a block's end starts with kFirstWindow, which holds the last
// records' delimiter lines in all but long records.
constexpr std::int64_t kSearchWindow = 1 << 20;
constexpr std::int64_t kFirstWindow = 64 << 10;
constexpr std::int64_t kMiB = 1 << 20;

// The delimiter line as the library knows it: a line whose first character
// is "$". A position is a line start when it is the origin of the search (a
// block always begins at one) or follows a line feed.

// The last delimiter line start in [origin, end), or -1.
std::int64_t last_delimiter_start(Text &text, std::int64_t origin, std::int64_t end) {
    for (std::int64_t hi = end, window = kFirstWindow; hi > origin; window = kSearchWindow) {
        std::int64_t lo = std::max(origin, hi - window);
        std::int64_t from = lo > origin ? lo - 1 : origin;
        size_t n = static_cast<size_t>(hi - from);
        const char *w = text.window(from, n);
        // A line feed at w[i] with "$" after it inside the window.
        for (size_t limit = n - 1; limit > 0;) {
            const void *found = memrchr(w, '\n', limit);
            if (!found) break;
            size_t i = static_cast<size_t>(static_cast<const char *>(found) - w);
            if (w[i + 1] == '$') return from + static_cast<std::int64_t>(i) + 1;
            limit = i;
        }
        if (from == origin && w[0] == '$') return origin;
        hi = lo;
    }
    return -1;
}

// The first delimiter line start in [from, limit) (limit -1: to the end of the
// text), or -1; *text_end is set when the text ended first. With release the
// text before the window is given up as the search goes.
std::int64_t first_delimiter_start(Text &text, std::int64_t origin, std::int64_t from,
                                   std::int64_t limit, bool release, std::int64_t *text_end) {
    for (std::int64_t lo = from; limit < 0 || lo < limit;) {
        std::int64_t want = limit < 0 ? kSearchWindow : std::min(kSearchWindow, limit - lo);
        std::int64_t begin = lo > origin ? lo - 1 : lo;
        std::int64_t asked = want + (lo - begin);
        std::int64_t n = text.available(begin, asked);
        if (n <= lo - begin) {
            if (text_end) *text_end = begin + n;
            return -1;
        }
        const char *w = text.window(begin, static_cast<size_t>(n));
        if (begin == lo && w[0] == '$') return lo;
        for (size_t i = 0; i + 1 < static_cast<size_t>(n);) {
            const void *found = std::memchr(w + i, '\n', static_cast<size_t>(n) - 1 - i);
            if (!found) break;
            size_t j = static_cast<size_t>(static_cast<const char *>(found) - w);
            if (w[j + 1] == '$') return begin + static_cast<std::int64_t>(j) + 1;
            i = j + 1;
        }
        lo = begin + n;
        if (n < asked) {
            if (text_end) *text_end = lo;
            return -1;
        }
        if (release) text.release_before(lo - 1);
    }
    return -1;
}

// The end of the line that starts at start: after its line feed, or the end
// of the text.
std::int64_t line_end(Text &text, std::int64_t start) {
    for (std::int64_t lo = start;;) {
        std::int64_t n = text.available(lo, kSearchWindow);
        if (n == 0) return lo;
        const char *w = text.window(lo, static_cast<size_t>(n));
        if (const void *found = std::memchr(w, '\n', static_cast<size_t>(n))) {
            return lo + (static_cast<const char *>(found) - w) + 1;
        }
        lo += n;
    }
}

}  // namespace

Block::~Block() {
    stream.reset();
    std::free(memory);
}

}  // namespace vyrb

using namespace vyrb;

Reading vyrb_input::open_reading(std::int64_t start_text, Checkpoints *list,
                                 std::int64_t end_text) {
    Reading r;
    if (!gzip && fd >= 0) {
        r.text = std::make_unique<FileText>(
            fd, end_text < 0 ? stored_size : std::min(stored_size, end_text));
        r.next = start_text;
        return r;
    }
    ByteSource *source = nullptr;
    if (fd >= 0) {
        r.source = std::make_unique<FdSource>(fd);
        source = r.source.get();
    } else {
        // The two bytes read to tell gzip from plain text come first.
        r.source = std::make_unique<StreamSource>(host, head);
        source = r.source.get();
    }
    std::int64_t base = 0;
    std::function<std::int64_t()> stored = [source] { return source->position(); };
    MemoryText::Reader reader;
    if (gzip) {
        r.inflater = std::make_unique<Inflater>(*source, list);
        if (const Checkpoint *point = list ? list->before(start_text) : nullptr) {
            r.inflater->start_at(*point);
            base = point->text;
        }
        Inflater *inflater = r.inflater.get();
        reader = [inflater](char *to, size_t n) { return inflater->read(to, n); };
    } else {
        reader = [source](char *to, size_t n) {
            return source->read(reinterpret_cast<unsigned char *>(to), n);
        };
    }
    if (end_text >= 0) {
        reader = [whole = std::move(reader), reached = base, end_text](char *to, size_t n) mutable {
            auto room = static_cast<size_t>(std::max<std::int64_t>(0, end_text - reached));
            size_t got = room == 0 ? 0 : whole(to, std::min(n, room));
            reached += static_cast<std::int64_t>(got);
            return got;
        };
    }
    r.text = std::make_unique<MemoryText>(std::move(reader), std::move(stored), base);
    // Up to start_text the text is read and dropped.
    auto &memory = static_cast<MemoryText &>(*r.text);
    while (memory.base() < start_text) {
        std::int64_t step = std::min(start_text - memory.base(), kSearchWindow);
        std::int64_t got = memory.available(memory.base(), step);
        if (got == 0) break;
        memory.release_before(memory.base() + got);
    }
    r.next = memory.base();
    return r;
}

bool vyrb_input::next_cut(Reading &r, Cut &cut) const {
    if (r.finished) return false;
    Text &text = *r.text;
    const std::int64_t p = r.next;
    auto finish = [&](std::int64_t end, bool oversized) {
        r.finished = true;
        cut = Cut{p, end, false, r.blocks == 0 && !oversized, oversized};
        ++r.blocks;
        return true;
    };
    std::int64_t avail = text.available(p, block_size);
    if (avail == 0) {
        // An empty input is one empty block, which the library counts as it
        // counts an empty file.
        if (r.blocks > 0) {
            r.finished = true;
            return false;
        }
        return finish(p, false);
    }
    std::int64_t start = last_delimiter_start(text, p, p + avail);
    if (start < 0 && avail < block_size) return finish(p + avail, false);
    if (start < 0) {
        // A record longer than a block: the block grows to its end.
        std::int64_t text_end = -1;
        start = first_delimiter_start(text, p, p + avail, p + record_cap, false, &text_end);
        if (start < 0 && text_end >= 0) return finish(text_end, false);
        if (start < 0) {
            // Longer than the cap: passed over, up to its delimiter line.
            start = first_delimiter_start(text, p, p + record_cap, -1, true, &text_end);
            if (start < 0) {
                if (r.blocks == 0) {
                    throw Failure("no delimiter line (\"$$$$\") in the first " +
                                  std::to_string(record_cap / kMiB) +
                                  " MB: a file without delimiter lines is read whole only up to " +
                                  "that size");
                }
                return finish(text_end, true);
            }
        }
    }
    std::int64_t end = line_end(text, start);
    cut = Cut{p, end, true, false, end - p > record_cap};
    r.next = end;
    ++r.blocks;
    return true;
}

Block *vyrb_input::make_block(Reading &r, const Cut &cut) const {
    auto block = std::make_unique<Block>();
    std::int64_t length = cut.end - cut.start;
    if (cut.oversized) {
        r.text->release_before(cut.end);
    } else if (auto *memory = dynamic_cast<MemoryText *>(r.text.get())) {
        block->memory = memory->take(cut.end);
        block->bytes.memory = block->memory;
    } else {
        block->bytes.fd = fd;
        block->bytes.start = cut.start;
    }
    if (!cut.oversized) block->stream = std::make_unique<BlockStream>(block->bytes, length);
    block->record_cap = record_cap;
    vyrb_block &view = block->view;
    view.start = cut.start;
    view.length = length;
    view.number = r.blocks - 1;
    view.delimited = cut.delimited;
    view.lone = cut.lone;
    view.oversized = cut.oversized;
    view.stream = block->stream ? block->stream->stream() : nullptr;
    view.file = block->stream ? block->stream->file() : nullptr;
    view.owner = block.get();
    return block.release();
}

Reading vyrb_input::open_range(std::int64_t start, std::int64_t end) {
    if (fd < 0) throw Failure("standard input and pipes are read only once");
    if (end < start) throw Failure("a range needs an end at or after its start");
    Reading r = open_reading(start, &points, end);
    r.reached = start;
    return r;
}

namespace {

// Runs the body and turns what it throws into the input's error text.
template <class Body, class Result>
Result guarded(vyrb_input *input, Result failed, Body &&body) {
    try {
        input->error.clear();
        return body();
    } catch (const Failure &failure) {
        input->error = failure.what();
    } catch (const std::bad_alloc &) {
        input->error = "out of memory";
    } catch (...) {
        input->error = "unexpected failure";
    }
    return failed;
}

std::int64_t setting(std::int64_t value, std::int64_t fallback) {
    return value > 0 ? std::min(value, VYRB_MAX_BLOCK) : fallback;
}

vyrb_input *new_input(const vyrb_settings *settings) {
    auto *input = new (std::nothrow) vyrb_input();
    if (!input) return nullptr;
    input->block_size = setting(settings ? settings->block_size : 0, VYRB_DEFAULT_BLOCK_SIZE);
    input->record_cap = setting(settings ? settings->record_cap : 0, VYRB_DEFAULT_RECORD_CAP);
    input->record_cap = std::max(input->record_cap, input->block_size);
    return input;
}

thread_local std::string t_open_error;

bool is_gzip_head(const unsigned char *head, size_t n) {
    return n >= 2 && head[0] == 0x1f && head[1] == 0x8b;
}

}  // namespace

extern "C" {

vyrb_input *VYR_CALL vyrb_open_path(const char *path, const vyrb_settings *settings,
                                    const char **error) {
    auto fail = [error](const std::string &why) -> vyrb_input * {
        t_open_error = why;
        if (error) *error = t_open_error.c_str();
        return nullptr;
    };
    if (!path) return fail(std::strerror(EINVAL));
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(std::strerror(errno));
    struct stat info {};
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        int saved = S_ISDIR(info.st_mode) ? EISDIR : errno;
        close(fd);
        return fail(std::strerror(saved));
    }
    vyrb_input *input = new_input(settings);
    if (!input) {
        close(fd);
        return fail(std::strerror(ENOMEM));
    }
    if (!S_ISREG(info.st_mode)) {
        // A FIFO or a device is read as a stream, once.
        input->host = fdopen(fd, "rb");
        if (!input->host) {
            int saved = errno;
            close(fd);
            delete input;
            return fail(std::strerror(saved));
        }
        input->owns_host = true;
        return input;
    }
    unsigned char head[2];
    ssize_t got = pread(fd, head, sizeof head, 0);
    if (got < 0) {
        int saved = errno;
        close(fd);
        delete input;
        return fail(std::strerror(saved));
    }
    input->fd = fd;
    input->gzip = is_gzip_head(head, static_cast<size_t>(got));
    input->stored_size = static_cast<std::int64_t>(info.st_size);
    return input;
}

vyrb_input *VYR_CALL vyrb_open_stream(FILE *fp, const vyrb_settings *settings) {
    if (!fp) return nullptr;
    vyrb_input *input = new_input(settings);
    if (!input) return nullptr;
    input->host = fp;
    return input;
}

void VYR_CALL vyrb_close(vyrb_input *input) {
    if (!input) return;
    input->reading = Reading();
    if (input->fd >= 0) close(input->fd);
    // A FIFO opened by path is the input's; a stream of the host is not.
    if (input->owns_host) std::fclose(input->host);
    delete input;
}

int VYR_CALL vyrb_is_gzip(const vyrb_input *input) { return input && input->gzip ? 1 : 0; }

int VYR_CALL vyrb_can_rewind(const vyrb_input *input) { return input && input->fd >= 0 ? 1 : 0; }

const char *VYR_CALL vyrb_error(const vyrb_input *input) {
    return input ? input->error.c_str() : "";
}

void VYR_CALL vyrb_get_progress(const vyrb_input *input, vyrb_progress *progress) {
    const Reading &r = input->reading;
    progress->offset = r.next;
    progress->stored_done = r.text ? r.text->stored_done(r.next) : 0;
    progress->stored_size = input->stored_size;
}

int VYR_CALL vyrb_rewind(vyrb_input *input) {
    return guarded(input, 0, [&] {
        if (input->fd < 0) {
            if (!input->started) return 1;
            throw Failure("standard input and pipes are read only once");
        }
        input->reading = Reading();
        return 1;
    });
}

int VYR_CALL vyrb_next_block(vyrb_input *input, vyrb_block **block) {
    *block = nullptr;
    return guarded(input, -1, [&] {
        Reading &r = input->reading;
        if (!r.text) {
            if (input->fd < 0 && input->started) {
                throw Failure("standard input and pipes are read only once");
            }
            input->started = true;
            if (input->fd < 0) {
                // Tell gzip from plain text by the first two bytes, which
                // the reading then gets first.
                unsigned char head[2];
                size_t got = std::fread(head, 1, sizeof head, input->host);
                input->gzip = is_gzip_head(head, got);
                input->head.assign(reinterpret_cast<char *>(head), got);
                r = input->open_reading(0, nullptr);
            } else {
                r = input->open_reading(0, &input->points);
            }
        }
        Cut cut;
        if (!input->next_cut(r, cut)) return 0;
        *block = &input->make_block(r, cut)->view;
        return 1;
    });
}

vyrb_block *VYR_CALL vyrb_read_range(vyrb_input *input, int64_t start, int64_t end) {
    return guarded(input, static_cast<vyrb_block *>(nullptr), [&]() -> vyrb_block * {
        if (input->fd < 0) throw Failure("standard input and pipes are read only once");
        Reading r = input->open_reading(start, &input->points);
        std::int64_t text_end = -1;
        if (end < 0) {
            std::int64_t line = first_delimiter_start(*r.text, start, start,
                                                      start + input->record_cap, false, &text_end);
            end = line >= 0 ? line_end(*r.text, line) : text_end;
            if (end < 0) throw Failure("the record is longer than the cap");
        }
        if (r.text->available(start, end - start) < end - start) {
            throw Failure("the range runs past the end of the input");
        }
        // As a reader of the block sees it: the line that begins last in
        // it, cut or not, begins with "$".
        std::int64_t last = last_delimiter_start(*r.text, start, end);
        bool delimited = last >= 0 && line_end(*r.text, last) >= end;
        Cut cut{start, end, delimited, false, false};
        r.blocks = 1;
        return &input->make_block(r, cut)->view;
    });
}

int vyrb_input::next_range_block(Reading &range, std::int64_t end, vyrb_block **block) {
    *block = nullptr;
    return guarded(this, -1, [&] {
        Cut cut;
        if (!next_cut(range, cut)) {
            if (range.reached < end) throw Failure("the range runs past the end of the input");
            return 0;
        }
        // Whether a text holds no delimiter line at all only a whole reading knows.
        cut.lone = false;
        range.reached = cut.end;
        *block = &make_block(range, cut)->view;
        return 1;
    });
}

void VYR_CALL vyrb_free_block(vyrb_block *block) {
    if (block) delete static_cast<Block *>(block->owner);
}

}  // extern "C"

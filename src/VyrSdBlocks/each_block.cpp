// The work over every block: the calling thread reads the blocks one after
// the other and hands them to the workers, then takes their results back in
// file order for done. A few blocks more than there are workers are read
// ahead, so that memory stays bounded (a block of a gzip file or a stream is
// held in memory).
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "input.hpp"

namespace vyrb {
namespace {

struct Slot {
    vyrb_block *block;
    void *result = nullptr;
    bool taken = false;
    bool ready = false;
};

class Pool {
   public:
    Pool(vyrb_work_fn work, void *user) : work_(work), user_(user) {}
    ~Pool() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            closing_ = true;
        }
        wanted_.notify_all();
        for (std::thread &worker : workers_) worker.join();
    }
    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;

    // Starts up to n workers; false when none could start.
    bool start(int n) {
        for (int i = 0; i < n; ++i) {
            try {
                workers_.emplace_back([this] { serve(); });
            } catch (const std::system_error &) {
                break;
            }
        }
        return !workers_.empty();
    }

    size_t in_flight() {
        std::lock_guard<std::mutex> guard(lock_);
        return slots_.size();
    }

    void add(vyrb_block *block) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            slots_.push_back(Slot{block});
        }
        wanted_.notify_one();
    }

    // The oldest block with its result, once its work is done.
    Slot next() {
        std::unique_lock<std::mutex> guard(lock_);
        finished_.wait(guard, [this] { return slots_.front().ready; });
        Slot slot = slots_.front();
        slots_.pop_front();
        return slot;
    }

    bool empty() {
        std::lock_guard<std::mutex> guard(lock_);
        return slots_.empty();
    }

   private:
    void serve() {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            Slot *slot = nullptr;
            wanted_.wait(guard, [&] {
                for (Slot &s : slots_) {
                    if (!s.taken) {
                        slot = &s;
                        return true;
                    }
                }
                return closing_;
            });
            if (!slot) return;
            slot->taken = true;
            vyrb_block *block = slot->block;
            guard.unlock();
            void *result = work_(block, user_);
            guard.lock();
            // The deque only grows at the back and shrinks at the front while
            // a slot is being worked on, so the slot is found again by block.
            for (Slot &s : slots_) {
                if (s.block == block) {
                    s.result = result;
                    s.ready = true;
                }
            }
            finished_.notify_all();
        }
    }

    vyrb_work_fn work_;
    void *user_;
    std::mutex lock_;
    std::condition_variable wanted_;
    std::condition_variable finished_;
    std::deque<Slot> slots_;
    std::vector<std::thread> workers_;
    bool closing_ = false;
};

int jobs_for(int jobs) {
    if (jobs >= 1) return jobs;
    unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

int one_at_a_time(const NextBlock &next, vyrb_work_fn work, vyrb_done_fn done, void *user) {
    for (;;) {
        vyrb_block *block = nullptr;
        int got = next(&block);
        if (got <= 0) return got == 0 ? 1 : -1;
        void *result = work(block, user);
        int go_on = done(block, result, user);
        vyrb_free_block(block);
        if (!go_on) return 0;
    }
}

}  // namespace

int each_block(const NextBlock &next, int jobs, vyrb_work_fn work, vyrb_done_fn done,
               vyrb_discard_fn discard, void *user) {
    int workers = jobs_for(jobs);
    if (workers == 1) return one_at_a_time(next, work, done, user);
    std::unique_ptr<Pool> pool;
    try {
        pool = std::make_unique<Pool>(work, user);
    } catch (...) {
        return one_at_a_time(next, work, done, user);
    }
    if (!pool->start(workers)) return one_at_a_time(next, work, done, user);
    const size_t ahead = static_cast<size_t>(workers) + 2;
    int outcome = 1;
    bool reading = true;
    bool failed = false;
    for (;;) {
        while (reading && pool->in_flight() < ahead) {
            vyrb_block *block = nullptr;
            int got = next(&block);
            if (got == 1) {
                pool->add(block);
            } else {
                reading = false;
                failed = got < 0;
            }
        }
        if (pool->empty()) break;
        // After a failure to read, the blocks before it still get their done.
        Slot slot = pool->next();
        int go_on = done(slot.block, slot.result, user);
        vyrb_free_block(slot.block);
        if (!go_on) {
            outcome = 0;
            break;
        }
    }
    // Stopped by done: the results read ahead are given up.
    while (!pool->empty()) {
        Slot slot = pool->next();
        if (discard) discard(slot.result, user);
        vyrb_free_block(slot.block);
    }
    if (outcome == 1 && failed) outcome = -1;
    return outcome;
}

}  // namespace vyrb

extern "C" int VYR_CALL vyrb_each_block(vyrb_input *input, int jobs, vyrb_work_fn work,
                                        vyrb_done_fn done, vyrb_discard_fn discard, void *user) {
    if (!vyrb_rewind(input)) return -1;
    return vyrb::each_block([input](vyrb_block **block) { return vyrb_next_block(input, block); },
                            jobs, work, done, discard, user);
}

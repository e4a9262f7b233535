// workers.cpp - the library's few threads of its own, for the scan of
// /proc that runs beside an exchange (line_claim.cpp, line_holders.cpp).
//
// Starting a thread for each open costs 50 to 200 us, more than the rest
// of the open together, so the threads are started once, on first use,
// and kept: kWorkers of them, taking jobs from one queue.  They run with
// every signal blocked, so the program's signal handlers never run on
// them, and they never touch the program's data.  A child forked from the
// process has none of them (fork copies one thread): the child starts its
// own on first use.  This is the library's one piece of process-wide
// state besides the handle table, the quiet times and the lock files held.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "tolvsdk-private.h"

namespace tolv {
namespace {

constexpr int kWorkers = 4;
constexpr int kWorkerNice = 19;

// The queue of jobs is a vector taken from the front and emptied when all
// of it is taken: it keeps its storage, where a deque would free and make
// a block every few jobs, each time in another thread.
struct Pool {
    std::mutex lock;
    std::condition_variable work;
    std::vector<std::function<void()>> jobs;
    std::size_t next = 0;  // the first job not yet taken
    int started = 0;
    Pool* previous = nullptr;

    // The workers run at the lowest nice value: the scan is wanted soon,
    // but never before the line's far end or the calling thread, which
    // wake at the moments a reply is due.  (Not SCHED_IDLE: on a machine
    // that is never idle the scan must still end within a call.)
    void Serve() {
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kWorkerNice);
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> guard(lock);
                work.wait(guard, [this] { return next < jobs.size(); });
                job = std::move(jobs[next++]);
                if (next == jobs.size()) {
                    jobs.clear();
                    next = 0;
                }
            }
            job();
        }
    }

    // Threads inherit the mask of the thread that starts them.
    void StartThreads() {
        sigset_t all, saved;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &saved);
        for (int i = 0; i < kWorkers; ++i) {
            try {
                std::thread(&Pool::Serve, this).detach();
                ++started;
            } catch (const std::system_error&) {
                break;
            }
        }
        pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    }
};

// The pool of this process, made on first use.  A forked child has none
// of its parent's threads, and the owner's lock may have been held by one
// of them at the fork: the child gets a fresh lock and makes a pool of its
// own.  Pools are never destroyed (their threads live as long as the
// process); a parent's pool stays listed in the child, unused.
struct PoolOwner {
    std::mutex lock;
    Pool* pool = nullptr;
    Pool* forgotten = nullptr;  // the pools of the parents, linked by `previous`
};

PoolOwner& Owner() {
    static PoolOwner* owner = new PoolOwner;
    return *owner;
}

void ForgetPoolInChild() {
    PoolOwner& owner = Owner();
    new (&owner.lock) std::mutex;
    if (owner.pool != nullptr) {
        owner.pool->previous = owner.forgotten;
        owner.forgotten = owner.pool;
        owner.pool = nullptr;
    }
}

Pool* ThisProcessPool() {
    static std::once_flag registered;
    std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, ForgetPoolInChild); });
    PoolOwner& owner = Owner();
    std::lock_guard<std::mutex> guard(owner.lock);
    if (owner.pool == nullptr) {
        owner.pool = new Pool;
        owner.pool->StartThreads();
    }
    return owner.pool;
}

}  // namespace

bool RunOnWorker(std::function<void()> job) {
    Pool* pool = ThisProcessPool();
    if (pool->started == 0) return false;
    {
        std::lock_guard<std::mutex> guard(pool->lock);
        pool->jobs.push_back(std::move(job));
    }
    pool->work.notify_one();
    return true;
}

}  // namespace tolv

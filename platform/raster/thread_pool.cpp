// The engine's persistent worker threads.
#include "platform/raster/internal/thread_pool.h"

#include <algorithm>
#include <utility>

namespace platform::raster::detail {

ThreadPool::ThreadPool(int threads, const ThreadStart& start) {
    workers_.reserve(static_cast<std::size_t>(std::max(0, threads - 1)));
    for (int t = 1; t < threads; ++t) {
        std::function<void()> body = [this, t] { workerLoop(t); };
        try {
            workers_.push_back(start ? start(std::move(body)) : std::thread(std::move(body)));
        } catch (...) {
            // Out of threads (or memory for one): the workers started so far
            // and the caller still do every job.
            break;
        }
    }
}

ThreadPool::~ThreadPool() {
    // A job still in the background ends before its workers do; nobody is
    // left to hear of its failure.
    if (started_) {
        drain(0);
        close();
    }
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_)
        if (worker.joinable()) worker.join();
}

std::uint64_t ThreadPool::workerJoins() const {
    std::lock_guard lock(mutex_);
    return joins_;
}

void ThreadPool::drain(int thread) {
    for (;;) {
        const int item = next_.fetch_add(1, std::memory_order_relaxed);
        if (item >= count_) return;
        try {
            (*work_)(item, thread);
        } catch (...) {
            // Items not yet started are dropped: each thread takes at most one
            // more index, which is now past the end.
            next_.store(count_, std::memory_order_relaxed);
            std::lock_guard lock(mutex_);
            if (!failure_) failure_ = std::current_exception();
            return;
        }
    }
}

void ThreadPool::workerLoop(int thread) {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || places_ > 0; });
            if (stop_) return;
            --places_;
            ++active_;
            ++joins_;
        }
        drain(thread);
        {
            std::lock_guard lock(mutex_);
            if (--active_ == 0) done_.notify_one();
        }
    }
}

void ThreadPool::open(int count, const std::function<void(int, int)>* work, int helpers) {
    {
        std::lock_guard lock(mutex_);
        work_ = work;
        count_ = count;
        next_.store(0, std::memory_order_relaxed);
        failure_ = nullptr;
        places_ = helpers;
    }
    // Each notification wakes a sleeping worker, which takes a place if one is
    // left; a worker on its way back to sleep takes one without a notification.
    for (int i = 0; i < helpers; ++i) wake_.notify_one();
}

std::exception_ptr ThreadPool::close() {
    std::unique_lock lock(mutex_);
    // Places not taken by now are not needed: every item has been handed out.
    places_ = 0;
    done_.wait(lock, [&] { return active_ == 0; });
    work_ = nullptr;
    return std::exchange(failure_, nullptr);
}

void ThreadPool::run(int count, const std::function<void(int, int)>& work) {
    if (started_) wait();
    if (count <= 0) return;
    const int helpers = std::min(count - 1, static_cast<int>(workers_.size()));
    if (helpers == 0) {
        for (int i = 0; i < count; ++i) work(i, 0);
        return;
    }
    open(count, &work, helpers);
    drain(0);
    if (std::exception_ptr failure = close()) std::rethrow_exception(failure);
}

void ThreadPool::start(int count, std::function<void(int, int)> work) {
    if (started_) wait();
    if (count <= 0) return;
    if (workers_.empty()) {
        // Delivered by wait(), as a worker's would be.
        try {
            for (int i = 0; i < count; ++i) work(i, 0);
        } catch (...) {
            startedFailure_ = std::current_exception();
        }
        return;
    }
    startedWork_ = std::move(work);
    started_ = true;
    open(count, &startedWork_, std::min(count, static_cast<int>(workers_.size())));
}

void ThreadPool::wait() {
    std::exception_ptr failure = std::exchange(startedFailure_, nullptr);
    if (started_) {
        drain(0);
        failure = close();
        started_ = false;
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace platform::raster::detail

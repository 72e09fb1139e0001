// A fixed set of worker threads that run the items of one job at a time; the
// calling thread works too. Items are handed out one by one, so which thread
// runs an item varies, never what the item does.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::raster::detail {

class ThreadPool {
public:
    // How the pool starts a worker; tests pass one that fails. Empty: std::thread.
    using ThreadStart = std::function<std::thread(std::function<void()> body)>;

    // threads in all, the caller included. A worker that cannot be started
    // leaves a smaller pool, down to the caller alone.
    explicit ThreadPool(int threads, const ThreadStart& start = {});
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return static_cast<int>(workers_.size()) + 1; }
    // Runs work(item, thread) for item 0..count-1; thread is 0..size()-1.
    // Only as many workers as there are items beyond the caller's own join
    // in. If an item throws, no new items start; once every thread has left
    // the job the first exception is rethrown here, and the pool stays usable.
    void run(int count, const std::function<void(int item, int thread)>& work);

    // How many times a worker has joined a job, over the pool's life (for tests).
    std::uint64_t workerJoins() const;

private:
    void workerLoop(int thread);
    void drain(int thread);

    std::vector<std::thread> workers_;
    mutable std::mutex mutex_;
    std::condition_variable wake_, done_;
    // Set by run before it hands out places, read by the workers that take one.
    const std::function<void(int, int)>* work_ = nullptr;
    int count_ = 0;
    std::atomic<int> next_{0};
    int places_ = 0;  // workers still wanted by the current job
    int active_ = 0;  // workers inside the current job
    std::uint64_t joins_ = 0;
    std::exception_ptr failure_;
    bool stop_ = false;
};

}  // namespace platform::raster::detail
